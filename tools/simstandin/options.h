#pragma once
// The stand-in's command line.
#include "simconnect/api/SimConnect.h"
#include "simconnect/api/config.h"
#include "tools/simstandin/records.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace simstandin {

enum class SimVersion { Msfs2020, Msfs2024 };

constexpr double FRAME_JITTER_FPS = 3.0; // a simulator's rate is never steady

// Where the stand-in listens unless told otherwise (besides the simulator's
// own pipe, where a client finds it with nothing configured).
constexpr std::uint16_t DEFAULT_PORT = 30501;

struct Options {
    std::uint16_t port = DEFAULT_PORT;
    // Also served where the system has named pipes; empty: none.
    std::string pipeName = scwire::DEFAULT_PIPE_NAME;
    SimVersion sim = SimVersion::Msfs2020;
    double frameRate = 30.0; // EVENT_FRAME per second while the flight runs
    // Each frame's rate varies this much either way. None here, so that a
    // test gets a steady rate; the command line's default is FRAME_JITTER_FPS.
    double frameJitterFps = 0.0;
    std::uint32_t seed = 1;                 // of the frame jitter
    std::string tracePath;                  // empty: no trace from the start (see trace.h)
    int refuseOpens = 0;                    // the first N opens are refused
    int mismatchOpens = 0;                  // the first N opens get a version-mismatch exception
    double openDelayS = 0.0;                // each open is answered this long after it came
    bool rawCalls = false;                  // the call log gives each packet's bytes
    std::vector<std::string> refusedTitles; // AI creations with these titles fail
    // Set: only these titles are installed, creations with any other fail as
    // the simulator fails an unknown title. Unset: every title is installed.
    std::optional<std::vector<std::string>> installedTitles;
    std::string scenarioPath; // empty: the built-in scenario
    std::string standsDir;    // empty: a relative standsFile lies beside the scenario
    std::optional<std::uint16_t> inspectPort;
    std::string svgPath;             // empty: no picture
    std::string recordPath;          // empty: calls are not written to a file
    std::optional<double> durationS; // wall seconds until the stand-in ends
    // The forms servers differ in (see gf_usageText).
    std::size_t stringVMultiple = 1; // 1 (text and NUL), 4 or 8
    std::size_t openBytes = records::OPEN_BYTES_FULL;
    bool emptyByTypeReply = true;
    bool help = false;
};

// Throws std::invalid_argument naming the option and the bad value (for
// --installed-titles also a file that cannot be read).
Options gf_parseOptions(std::span<const std::string_view> args);
std::string gf_usageText();
// The titles of a list file: one a line, UTF-8 (a BOM and CR line ends are
// taken), blanks around a title dropped, empty lines skipped. Throws
// std::invalid_argument when the file cannot be read.
std::vector<std::string> gf_readTitleList(const std::string& path);

} // namespace simstandin
