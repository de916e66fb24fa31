#pragma once
// LiveriesScanned.xml: the liveries of the last completed scan, from which the
// livery database is built at every start.
#include "liveries/livery.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Writes the list (sorted, without duplicates) with the meta block and logs
// "{} liveries in {}". False when nothing was saved: an empty list writes no
// file, and a failed save leaves the old state (the caller keeps the scan
// due).
bool gf_writeLiveriesScanned(const std::vector<Livery>& liveries, const std::filesystem::path& path);

// The file's records sorted by airline, type and title, folder index 0;
// logs "{} liveries read from {}". Throws qrv::UserErrorException 51 (missing
// or not well-formed), 52 (no <liveries>), 999 (a liv without airl, type or
// title) or 533 (no liv at all).
std::vector<Livery> gf_readLiveriesScanned(const std::filesystem::path& path);
// The same for the file's bytes in memory; pathText names it in the errors
// and the log line.
std::vector<Livery> gf_readLiveriesScannedText(std::string_view bytes, const std::string& pathText);

// "<cache>.bad", where a damaged cache is set aside.
std::filesystem::path gf_damagedCachePath(const std::filesystem::path& path);

// Reads the cache. A file that is there but cannot be read is logged with
// its error, moved to the .bad name and gives an empty optional: the caller
// turns the scan on and scans in the same start. A missing file still throws
// 51.
std::optional<std::vector<Livery>> gf_readLiveriesScannedOrSetAside(const std::filesystem::path& path);
