#pragma once
// Loading the park airport's parking file: the archived file (a local file
// below "airports" or an archive path fetched from the server) with the
// airport's learned file merged on top. Two phases: everything is read and
// checked from bytes into plain records, then applied in one step to the
// engine's stands, the parking state, the settings and the window. A file that
// fails the checks changes nothing; no failure leaves by exception.
#include "parking/apfMerge.h"
#include "parking/parkingPort.h"
#include "parking/parkingRecords.h"
#include "parking/parkingState.h"
#include "refdata/referenceData.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The downloaded bytes of an archive path, or why there are none.
struct ApfFetchResult {
    std::string bytes;
    std::string error; // not empty: the download failed, this is its text
};

// Parts of the load that live elsewhere. An empty member is skipped: no
// archive fetch (an archive path then fails), the file's own quality factors
// kept, no fakes.
struct ApfLoadSeams {
    std::function<ApfFetchResult(const std::string& archivePath)> fetch;
    std::function<QualityFactorPair(const std::vector<ParkPos>& stands)> calcQualityFactors;
    // Adds fake registrations to the stands of the airport with this code.
    std::function<void(const std::string& airportCode, std::vector<ParkPos>& stands)> makeFakes;
};

// What a load writes: the engine's stand list, its park airport (the
// elevation) and its parking state.
struct ApfLoadTarget {
    std::vector<ParkPos>& stands;
    Airport& parkAirport;
    ParkingState& state;
};

// The archived file as read.
struct ArchivedApf {
    ApfHeader header;
    std::int32_t week = 0; // RT_traffic_week; 0 when absent
    QualityFactorPair qualityFactors;
    std::vector<ParkPos> stands; // file order, options with origin 1
};

enum class LearnedOutcome : std::uint8_t {
    Absent,   // no learned file (or no safe place for one)
    Merged,   // its stands merged, its settings to apply
    SetAside, // present but not merged: copied to the "0" name
};

// Phase 1's result: everything phase 2 applies.
struct ParkAirportLoad {
    std::string path;     // as given
    ArchivedApf archived; // stands merged with the learned file
    std::filesystem::path learnedPath;
    LearnedOutcome learned = LearnedOutcome::Absent;
    LearnedSettings settings; // Merged only
    bool handmade = false;
};

// Reads and checks an archived file's bytes; "" or the error text, in which
// case out holds nothing to use. path names the file in the texts.
std::string gf_parseArchivedApf(ArchivedApf& out, std::string_view bytes, const std::string& path,
                                const ReferenceData& data);

// The learned file's copy for a file that cannot be merged: "0" before the
// extension (LSZH.xml gives LSZH0.xml).
std::filesystem::path gf_setAsidePathOf(const std::filesystem::path& learnedPath);

// Phase 1: the archived file (local or fetched), then the learned file found
// through gf_learnedPathOf. A learned file that cannot be merged is copied
// aside with a log line naming the reason, and the archived stands stay.
// Returns "" or the archived file's error text.
std::string gf_prepareParkAirport(ParkAirportLoad& out, const std::string& path, const std::string& airportCode,
                                  const ApfLoadSeams& seams, const ReferenceData& data);

// Phase 2: moves the stands into the target, applies the learned settings in
// memory (never saved), recomputes the quality factors and adds fakes when a
// learned file exists, numbers and links the stands, writes the summary to the
// log and the window, publishes the elevation, and sets the loaded flag last.
// Returns "" or "no stands found".
std::string gf_applyParkAirport(ParkAirportLoad& load, ApfLoadTarget target, ParkingPort& port,
                                const ApfLoadSeams& seams);

// Both phases. On an error text the target's stands are empty and its loaded
// flag false; nothing else is changed.
std::string gf_readApf(const std::string& path, ApfLoadTarget target, ParkingPort& port, const ApfLoadSeams& seams,
                       const ReferenceData& data);
