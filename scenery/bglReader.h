#pragma once
// The airports and stands of a compiled scenery (BGL) file.
#include "scenery/sceneryTypes.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

// The cheap test the walk makes before it hands a file to a task: a header
// and a section table that names an airport section. False for a file that
// cannot be opened.
bool bglHasAirportSection(const std::filesystem::path& file);

// Reads every airport record of the file into the sink, in file order. Throws
// BglFormatError (scenery/bglCursor.h), naming the file and the offset, for a
// malformed file; the airports handed on before the fault stay handed on.
void gf_readBglAirports(const std::filesystem::path& file, bool msfs2020, AirportSink& airports, ReportSink& report);
// The same over bytes in memory; fileName names them in errors and reports.
void gf_readBglAirports(std::span<const std::uint8_t> bytes, const std::string& fileName, bool msfs2020,
                        AirportSink& airports, ReportSink& report);
