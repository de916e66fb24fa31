/*
 * Turns the command line into an Options value and holds the help text that describes it.
 * gf_parseOptions walks the arguments once through an ArgReader, checks each value as it is read
 * and reports bad ones through the reader, which knows the option at hand. Paths are mostly just
 * stored for later use; the title list is the exception, read during parsing by gf_readTitleList.
 * The help text repeats defaults and accepted words by hand, so a change to the parser needs the
 * same change there.
 */
#include "tools/simstandin/options.h"

#include "core/textConvert.h"
#include "tools/toolsupport/argReader.h"

#include <fmt/format.h>

#include <fstream>
#include <stdexcept>

namespace simstandin {
namespace {

// Reads the current option's value as a number, both bounds included. The test is written so that
// NaN fails it, since each comparison with NaN is false.
double lf_number(toolsupport::ArgReader& args, double low, double high)
{
    return args.number<double>([&](double v) { return v >= low && v <= high; },
                               fmt::format("not a number from {} to {}", low, high));
}

} // namespace

// Plain text for the caller to print, ending in a line feed. Defaults named in it are not taken
// from Options, so they have to be kept in step by hand.
std::string gf_usageText()
{
    // A raw string: line breaks and quotes go out as typed, and the text starts right after the
    // opening parenthesis. A closing parenthesis directly followed by a double quote would end it
    // early, so new help text must not contain that pair.
    return R"(simstandin: stands in for the flight simulator's SimConnect side, for tests and the demo.

Usage: simstandin [options]

  --port N              listens on 127.0.0.1:N (default 30501); a client
                        reaches it through a SimConnect.cfg section with
                        Protocol=IPv4, Address=127.0.0.1 and Port=N
  --pipe NAME|none      also serves this named pipe (Windows build only);
                        default: the simulator's own, which a client opens
                        with nothing configured
  --sim 2020|2024       answers the open as MSFS 2020 ("KittyHawk",
                        11.0.282174.999) or MSFS 2024 ("SunRise",
                        12.1.282174.999); default 2020
  --frame-rate N        Frame events per second while the flight runs (default
                        30; 20, 60 or more for a slow or fast simulator)
  --frame-jitter N      each frame's rate is drawn evenly from rate - N to
                        rate + N and reported in its Frame event (default 3;
                        0 for a steady rate)
  --seed N              seed of the frame jitter (default 1): a run repeats
  --refuse-opens N      drops the first N opens unanswered (the client retries)
  --mismatch-opens N    answers the first N opens with a version-mismatch
                        exception and ends the connection, as a simulator
                        refuses a client it does not serve (counted before
                        --refuse-opens)
  --open-delay SECONDS  answers each open this long after it came, as a
                        simulator that is still loading (default 0)
  --raw-calls           the call log gives each call's packet ("bytes", hex)
  --refuse-title TITLE  AI creations with this title fail with exception 22;
                        may be given more than once
  --installed-titles FILE
                        only the titles of FILE (UTF-8, one a line) are
                        installed: creating any other fails with exception
                        22, as the simulator refuses an unknown title;
                        default: every title is installed
  --scenario FILE       the world (JSON, see README); default: the user on the
                        ground at Zurich, the time now
  --stands-dir DIR      reads the scenario's "standsFile", when relative, from
                        DIR instead of the scenario's folder: each build makes
                        the converted airport files in its own tree (LSZH.xml
                        in build/native/refdata/server/downloads/MSFS/archive/stock)
  --inspect-port N      inspection and control channel: one JSON command a
                        line, one JSON answer a line (see README)
  --svg FILE            a picture of the scene, written on the "svg" command
                        and at the end
  --record FILE         every call of the client, one JSON object a line
  --trace FILE          records the trace from the start and writes it at the
                        end: CSV, or JSON when FILE ends in .json (below)
  --duration SECONDS    ends after this time; otherwise on "quit", Ctrl+C
                        (SIGINT) or SIGTERM
  --stringv-padding none|4|8
                        a STRINGV datum is its text and NUL (none, the
                        default), zero-padded to a multiple of 4 or of 8 bytes
  --open-bytes 300|308  the OPEN record with the two reserved fields at its end
                        (308, the default) or without them (300)
  --empty-by-type reply|none
                        a by-type request that finds nothing gets one reply of
                        no data block (entry 0 of 0, no datum; the default) or
                        none at all
  --help                this text

One client at a time: a second connection waits until the first has ended.

Stands: a scenario's "standsFile" names a converted airport parking file.
Then "list" gives each object the stand whose centre lies within 2 m of it
("stand", "standOffsetM", "standHeadingDiffDeg"; null when none), and the
picture draws the stands, marks the one under the user aircraft, and draws
the client's aircraft whose tail number ends in "*" apart, as statics.

Terrain: the ground is at the elevation of the nearest airport within 10 nm
(the scenario's "airports", and those of its "airportsFile"), else at 0 ft.
An AI aircraft is on the ground when its height above the ground is at most
its static CG height plus 0.5 ft. The static CG height (1-35 ft) and pitch
of a title come from the scenario's "models", else from a table of type
keywords (A320, 737, 747, ...), else 6 ft and -0.02 rad. Created with
OnGround 1, an aircraft stands on its wheels at ground + CG height; with 0,
at the altitude asked. An aircraft whose altitude is frozen takes exactly
the positions it is sent; one not frozen is kept from sinking below its
wheels.

Trace (inspection commands "trace-start", "trace-stop", "trace-dump" with
"format": "csv" or "json", and "path" for a file, else the answer's "text";
trace-start drops what was recorded before; with "stillEveryS": S an object
that has not moved since its last row gets a frame row only every S
seconds, which keeps hours of parked objects small): one row per object and
frame, and per creation, removal, client event and written spoiler/throttle
datum. CSV columns:
  time_s,kind,object_id,tail,lat_deg,lon_deg,alt_ft,ground_ft,agl_ft,
  on_ground,heading_deg,pitch_deg,bank_deg,title,name,value
time_s is stand-in time in seconds; kind is frame, create, remove, event or
data. A create row holds the requested position, on_ground its OnGround flag
and the title; an event row the event's name and data; a data row the
datum's name and value. JSON: an array of objects with these keys.
)";
}

// Returns the titles in file order, with inner spaces, letter case and duplicates kept; an empty
// file gives an empty list. Failures are thrown without the path, because the caller adds it when
// it reports them.
std::vector<std::string> gf_readTitleList(const std::string& path)
{
    // The path is converted from UTF-8 because Windows would read a narrow string in its own code
    // page. Binary mode leaves carriage returns in the lines, and the trimming below takes them
    // off.
    std::ifstream in(gf_pathFromUtf8(path), std::ios::binary);
    if (!in) {
        throw std::invalid_argument("cannot be read");
    }
    std::vector<std::string> titles;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        // Some editors put a three-byte UTF-8 mark at the start of a file. Left in place it would
        // become part of the first title, which would then match nothing. Later lines are not
        // touched.
        if (first && line.starts_with("\xEF\xBB\xBF")) {
            line.erase(0, 3);
        }
        // Set before the blank-line check, so that an empty first line also counts as the first.
        first = false;
        const auto begin = line.find_first_not_of(" \t\r");
        if (begin == std::string::npos) {
            continue;
        }
        // For "\tAB C \r", begin is 1 and end is 4, so 4 characters are kept: "AB C". A line of
        // blanks only was skipped above, so end is always found here.
        const auto end = line.find_last_not_of(" \t\r");
        titles.push_back(line.substr(begin, end - begin + 1));
    }
    // getline stops in the same way at the end of the file and on a read error. Only bad() tells
    // them apart; without it a partly read list would pass as complete.
    if (in.bad()) {
        throw std::invalid_argument("cannot be read");
    }
    return titles;
}

// Options may come in any order. Where one that holds a single value is repeated, the last one
// counts. An option that is not given keeps the value that Options starts with, apart from the
// jitter set below.
Options gf_parseOptions(std::span<const std::string_view> argList)
{
    Options options;
    // Set before the loop, so that --frame-jitter can still replace it, also with 0 for a steady
    // rate.
    options.frameJitterFps = FRAME_JITTER_FPS;
    toolsupport::ArgReader args(argList);
    while (args.next()) {
        const std::string_view option = args.option();
        if (option == "--help" || option == "-h") {
            // Parsing goes on after this, so a mistake in a later option is still reported instead
            // of the help being shown.
            options.help = true;
        } else if (option == "--port") {
            options.port = args.port();
        } else if (option == "--sim") {
            const auto text = args.value();
            if (text == "2020") {
                options.sim = SimVersion::Msfs2020;
            } else if (text == "2024") {
                options.sim = SimVersion::Msfs2024;
            } else {
                args.bad(text, "not 2020 or 2024");
            }
        } else if (option == "--frame-rate") {
            // The lower bound of 1 keeps a rate of zero out.
            options.frameRate = lf_number(args, 1.0, 1000.0);
        } else if (option == "--frame-jitter") {
            options.frameJitterFps = lf_number(args, 0.0, 100.0);
        } else if (option == "--seed") {
            // Each value that fits into 32 bits is a valid seed, 0 included, so the test accepts
            // all of them and only the conversion can fail.
            options.seed = args.number<std::uint32_t>([](std::uint32_t) { return true; }, "not a whole number");
        } else if (option == "--trace") {
            options.tracePath = args.value();
        } else if (option == "--pipe") {
            options.pipeName = args.value();
            // The word "none" is stored as an empty name, so later code has to read empty as no
            // pipe. Leaving the option out is different: it keeps the default name.
            if (options.pipeName == "none") {
                options.pipeName.clear();
            }
        } else if (option == "--raw-calls") {
            options.rawCalls = true;
        } else if (option == "--refuse-opens") {
            // Zero is accepted and means the same as asking for no refusals.
            options.refuseOpens = args.number<int>([](int v) { return v >= 0; }, "not a whole number of 0 or more");
        } else if (option == "--mismatch-opens") {
            options.mismatchOpens = args.number<int>([](int v) { return v >= 0; }, "not a whole number of 0 or more");
        } else if (option == "--open-delay") {
            options.openDelayS = lf_number(args, 0.0, 3600.0);
        } else if (option == "--refuse-title") {
            // Adds to the list, unlike the options that overwrite, so each use refuses one more
            // title.
            options.refusedTitles.emplace_back(args.value());
        } else if (option == "--installed-titles") {
            const auto path = args.value();
            // The reader's error is caught here so that the message can name the option's value
            // along with the reason. A second use replaces the earlier list instead of extending
            // it.
            try {
                options.installedTitles = gf_readTitleList(std::string(path));
            } catch (const std::invalid_argument& e) {
                args.bad(path, e.what());
            }
        } else if (option == "--scenario") {
            options.scenarioPath = args.value();
        } else if (option == "--stands-dir") {
            // Only stored here; main loads the scenario after parsing, so this may stand before or
            // after --scenario.
            options.standsDir = args.value();
        } else if (option == "--inspect-port") {
            options.inspectPort = args.port();
        } else if (option == "--svg") {
            options.svgPath = args.value();
        } else if (option == "--record") {
            options.recordPath = args.value();
        } else if (option == "--duration") {
            // Zero is refused. A run without a time limit is asked for by leaving the option out.
            options.durationS = lf_number(args, 0.001, 1.0e9);
        } else if (option == "--stringv-padding") {
            const auto text = args.value();
            if (text == "none") {
                // A multiple of 1 adds no padding, so no special case is needed for "none". A text
                // of 9 bytes with its NUL stays at 9, grows to 12 with 4 and to 16 with 8.
                options.stringVMultiple = 1;
            } else if (text == "4" || text == "8") {
                options.stringVMultiple = text == "4" ? 4 : 8;
            } else {
                args.bad(text, "not none, 4 or 8");
            }
        } else if (option == "--open-bytes") {
            const auto text = args.value();
            // The outer test lets just these two words through, so the choice below can treat
            // whatever is not "300" as "308". A third size would need a change in both places.
            if (text == "300" || text == "308") {
                options.openBytes = text == "300" ? records::OPEN_BYTES_SHORT : records::OPEN_BYTES_FULL;
            } else {
                args.bad(text, "not 300 or 308");
            }
        } else if (option == "--empty-by-type") {
            const auto text = args.value();
            if (text == "reply" || text == "none") {
                // After the test above, false can only mean "none".
                options.emptyByTypeReply = text == "reply";
            } else {
                args.bad(text, "not reply or none");
            }
        } else {
            args.unknown();
        }
    }
    return options;
}

} // namespace simstandin
