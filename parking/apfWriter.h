#pragma once
// Writing an airport parking file. Mode 1 writes a complete airport (the
// scenery scan's generated files); mode 0 writes the park airport's learned
// file: changed stands, learned options and the per-airport settings.
#include "parking/parkingRecords.h"

#include <pugixml.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

inline constexpr std::uint32_t APF_MODE_LEARNED = 0;
inline constexpr std::uint32_t APF_MODE_COMPLETE = 1;

// Everything the writer would otherwise take from globals, so that scan tasks
// can write files in parallel: the handmade flag of the loaded park-airport
// file and the ten per-airport settings of a learned file, named as in it.
struct ApfWriteSettings {
    bool handmade = false;
    std::int32_t LATERAL_RANGE = 0; // the RANGE setting, nm
    bool AUTO_RANGE = false;
    bool WEEK = false;
    bool PARK_FAKE = false;
    bool PARK_SOFT = false;
    std::int32_t parking_percentage = 0;
    bool INITIAL_LOAD_ONLY = false;
    std::int32_t MAX_FIT = 0;
    std::int32_t MAX_LIVE = 0; // the MAX_LIVE_SEL setting
    bool LEARN_SOFT = false;
};

// The current values of the ten settings, with the handmade flag given.
ApfWriteSettings gf_apfWriteSettingsNow(bool handmade);

// Appends the parameters block to a document or element; false for a node of
// another kind or one that takes no child.
bool writeAirportParameters(pugi::xml_node document, const AirportFile& file, std::uint32_t mode,
                            const ApfWriteSettings& settings);
// Writes the whole file through a temporary file and a rename, so a failed
// write leaves any earlier file as it was. Silent: returns whether the file
// was saved, and the caller logs. Options numbered 0 and fake options are
// never written. With the handmade flag every stand gets its full set, so a
// stand with a change flag survives a save and a reload of a handmade file.
bool gf_writeAirportFile(const AirportFile& file, const std::filesystem::path& path, std::uint32_t mode,
                         const ApfWriteSettings& settings);
// The text gf_writeAirportFile writes, for a caller that places the file
// itself; none when the parameters cannot be written.
std::optional<std::string> gf_renderAirportFile(const AirportFile& file, std::uint32_t mode,
                                                const ApfWriteSettings& settings);
