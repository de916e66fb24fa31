#pragma once
// Flight plan files for the live AI aircraft: the simulator shows an
// aircraft's route from a plan file, so each gets one in a folder of its own
// below the application-data folder, created at start-up and removed at exit.
#include "realtraffic/feedRecord.h"
#include "refdata/sizeCategory.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// Sets g_flightPlanFolder (application data / "orig_dest") and creates it with
// its parent when missing; true when it exists afterwards. Throws
// std::filesystem::filesystem_error when a folder cannot be created.
bool gf_createFlightPlanFolder();
// "<id>.pln", to be joined with the folder.
std::filesystem::path gf_flightPlanFile(std::uint32_t id);
// Writes (replaces) the plan: IFR for business jets, large and heavy types,
// VFR for the others. Origin and destination are written only when they look
// like airport codes (3 or 4 of A-Z and 0-9); otherwise the element stays
// empty. True when the file was opened and completely written.
bool gf_writeFlightPlan(const std::filesystem::path& path, const AcIdentity& identity, SizeCategory category);
// Removes the folder with its files; an error is logged. True when it is gone.
bool gf_removeFlightPlanFolder();
// The plan's path as the simulator reads it: in the ANSI code page, at most
// 259 bytes. A path with a character outside the code page, or too long,
// goes as its short (8.3) form where that fits. Empty when neither does; the
// first such failure for a folder is logged with the path.
std::optional<std::string> gf_flightPlanPathForSim(const std::filesystem::path& plan);
// Hands the plan file to the SimClient thread, which assigns it to the object.
// False when its path cannot reach the simulator: nothing is queued.
bool gf_queueFlightPlan(std::uint32_t objectId, const std::filesystem::path& plan);
