#pragma once
// Saving what the stands learned at the park airport into its learned file,
// the one the load found, so the next visit reads it back.
#include "parking/parkingRecords.h"

#include <cstdint>
#include <filesystem>

struct TrafficEngine;

enum class LearnedSaveResult : std::uint8_t {
    Saved,      // the learned file was written
    SavedAside, // it could not be; a fallback file holds the data
    NotSaved,   // neither could be written
    NotLoaded,  // no airport file is loaded: nothing to save
};

struct LearnedSaveReport {
    LearnedSaveResult result = LearnedSaveResult::NotLoaded;
    std::filesystem::path path;     // the learned file; empty when the load kept none
    std::filesystem::path fallback; // SavedAside: where the data went instead
};

// The file a save writes, built from the loaded stands without changing them.
// Of a learned file: only stands made by hand, with a learned option or with a
// change flag, and no option from the airport's own file (origin 1) or made up
// (fake); options the plan passes over (skip) are written. Of a handmade file:
// every stand with all its options, and the quality factors.
AirportFile gf_learnedFileOf(const TrafficEngine& engine);

// Writes the learned file through a temporary file and a rename. When that
// fails the data goes to "<code>.unsaved.xml" beside it, or in spareFolder
// when that folder cannot be written either; both places are reported. The
// update count and the dirty mark are reset only by a successful save. Never
// throws for a file-system error.
LearnedSaveReport saveAirportFile(TrafficEngine& engine, const std::filesystem::path& spareFolder);
