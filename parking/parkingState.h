#pragma once
// What the engine keeps of the park airport's parking file beside its stands:
// the file's header and quality factors, the week, whether a handmade file
// replaced the archived stands, the learned file the next save writes, and the
// two flags the window and the stand code read.
#include "parking/parkingRecords.h"

#include <atomic>
#include <cstdint>
#include <filesystem>

struct ParkingState {
    ApfHeader header;
    QualityFactorPair qualityFactors;
    std::int32_t week = 0; // RT_traffic_week of the file; 0 = none
    bool handmade = false;
    // Found at the load and kept for the save, so learning is written where
    // the next load looks. Empty: nowhere safe to keep it.
    std::filesystem::path learnedPath;
    // Set last by a complete load; read by the window and the stand code.
    std::atomic<bool> loaded{false};
    // Written by the window's handlers as well as the worker.
    std::atomic<bool> dirty{false};

    // As before any load: no header (altitude -1), nothing loaded.
    void reset()
    {
        header = ApfHeader{};
        qualityFactors = QualityFactorPair{};
        week = 0;
        handmade = false;
        learnedPath.clear();
        loaded.store(false);
        dirty.store(false);
    }
};
