/*
 * Runs a command-line tool with two modes that work on one recording of flights. The reference
 * mode derives a table of touchdowns, lift-offs and stops from the recording; the check mode reads
 * that table back, compares a simulator trace with it and the recording, and turns the outcome
 * into an exit code. The modes share no state in memory: the table's text is what passes between
 * them, so a reference run comes first. Each mode reads its options before it loads a file, and
 * failures met here leave as exceptions for the caller to report.
 */
#include "tools/fidelity/cli.h"

#include "refdata/referenceData.h"
#include "tools/fidelity/checker.h"
#include "tools/fidelity/reference.h"
#include "tools/fidelity/stands.h"
#include "tools/fidelity/svg.h"
#include "tools/fidelity/trace.h"
#include "tools/rtstandin/options.h"
#include "tools/rtstandin/recording.h"
#include "tools/toolsupport/argReader.h"

#include <set>

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace fidelity {
namespace {

// Replaces whatever the file held. Binary mode keeps the line ends as they are in the text, on
// Windows too.
void lf_writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // One test covers all failures: a stream that failed to open or to write stays failed, so the
    // flush reports it as well. Without the flush a full disk could show only in the destructor,
    // which reports nothing.
    if (!out.flush()) {
        throw std::runtime_error(fmt::format("cannot write {}", path));
    }
}

// An option left out and one given an empty value look the same here, and both throw. Call it
// after the option loop, since an option may come anywhere on the command line.
std::string lf_required(const std::string& value, std::string_view option)
{
    if (value.empty()) {
        throw std::invalid_argument(fmt::format("{} is missing (see --help)", option));
    }
    return value;
}

// Returns 0 even when flights lack a touchdown: those are only named on stderr. The args must
// already stand on the mode word, so that the loop starts with the option after it.
int lf_reference(toolsupport::ArgReader& args)
{
    std::string recordingPath;
    std::string outPath;
    std::string airportsPath;
    std::string standsPath;
    double fieldFt = rtstandin::ZURICH_ELEVATION_FT;
    while (args.next()) {
        const auto option = args.option();
        if (option == "--recording") {
            recordingPath = args.value();
        } else if (option == "--out") {
            outPath = args.value();
        } else if (option == "--field-elevation") {
            // Both bounds are exclusive, and NaN fails the comparisons too.
            fieldFt = args.number<double>(
                [](double v) { return v > rtstandin::LOWEST_FIELD_FT && v < rtstandin::HIGHEST_FIELD_FT; },
                "not an elevation in feet");
        } else if (option == "--airports") {
            airportsPath = args.value();
        } else if (option == "--stands") {
            standsPath = args.value();
        } else {
            args.unknown();
        }
    }
    const auto points = rtstandin::gf_loadReplay(lf_required(recordingPath, "--recording"));
    // Stays empty without --airports, which leaves fieldFt as the only elevation to go by.
    rtstandin::AirportTable airports;
    if (!airportsPath.empty()) {
        airports = rtstandin::gf_loadAirportTable(airportsPath);
    }
    auto references = gf_deriveReferences(points, airports.airports, fieldFt);
    // Runs after the derivation because it adds to references that already exist. The stand set is
    // a temporary that is gone after this statement, so the references must not keep pointers into
    // it.
    if (!standsPath.empty()) {
        gf_addStopStands(references, points, gf_loadStands(standsPath, {}).stands);
    }
    // On stderr: without --out the table goes to stdout.
    for (const auto& skipped : airports.skipped) {
        fmt::print(stderr, "fidelity: airport left out: {}\n", skipped);
    }
    for (const auto& reference : references) {
        if (!reference.touchdown) {
            fmt::print(stderr, "fidelity: {}: no touchdown: {}\n", reference.flight, reference.whyNoTouchdown);
        }
    }
    // Cuts the folders off, so that the table's text does not depend on where the inputs lie:
    // "data/day.csv" becomes "day.csv". An option that was not given stays empty.
    const auto fileName = [](const std::string& path) {
        return path.empty() ? path : std::filesystem::path(path).filename().string();
    };
    const auto table = gf_formatReferences(
        references, {fileName(recordingPath), fieldFt, fileName(airportsPath), fileName(standsPath)});
    if (outPath.empty()) {
        fmt::print("{}", table);
    } else {
        lf_writeFile(outPath, table);
    }
    return 0;
}

// Returns 0 when the check passes and 1 on a violation. Input that cannot be used throws instead,
// so the caller can tell a failed check from one that never ran.
int lf_check(toolsupport::ArgReader& args)
{
    std::string recordingPath;
    std::string referencePath;
    std::string tracePath;
    std::string svgPath;
    std::string standsPath;
    std::string learnedPath;
    std::string dbasePath;
    // Carries the defaults for options left out, such as the 30 s delay. It only points at the
    // stands, the reference data and the created objects, so those locals must live until the last
    // use of setup.
    CheckSetup setup;
    // For an option that holds one value the last one given wins; --shift and --flight add to
    // their lists instead.
    while (args.next()) {
        const auto option = args.option();
        if (option == "--recording") {
            recordingPath = args.value();
        } else if (option == "--reference") {
            referencePath = args.value();
        } else if (option == "--trace") {
            tracePath = args.value();
        } else if (option == "--svg") {
            svgPath = args.value();
        } else if (option == "--replay-start") {
            setup.replayStartS = args.number<double>([](double) { return true; }, "not a number");
        } else if (option == "--shift") {
            const auto text = args.value();
            const auto shift = rtstandin::gf_shiftFromText(text);
            // The dereference below relies on args.bad not returning.
            if (!shift) {
                args.bad(text, "not FLIGHT=SECONDS");
            }
            setup.shifts.push_back(*shift);
        } else if (option == "--delay") {
            // Zero is allowed, and means the program shows each record at the moment it was sent.
            // NaN fails the comparison.
            setup.delayS = args.number<double>([](double v) { return v >= 0.0; }, "not a number of seconds");
        } else if (option == "--cg") {
            setup.cgFt = args.number<double>([](double v) { return v >= 0.0; }, "not a height in feet");
        } else if (option == "--flight") {
            setup.flights.emplace_back(args.value());
        } else if (option == "--stands") {
            standsPath = args.value();
        } else if (option == "--learned") {
            learnedPath = args.value();
        } else if (option == "--dbase") {
            dbasePath = args.value();
        } else {
            args.unknown();
        }
    }
    const auto recording = rtstandin::gf_loadReplay(lf_required(recordingPath, "--recording"));
    // The table has to come from this same recording: gf_check throws when the two do not name the
    // same flights.
    const auto path = lf_required(referencePath, "--reference");
    const auto references = gf_parseReferences(gf_readTextFile(path), path);
    std::set<std::uint32_t> created;
    const auto trace = gf_loadTrace(lf_required(tracePath, "--trace"), &created);
    // Set with or without --stands. An empty set still counts as given, and then no object passes
    // for a static, whatever its tail.
    setup.createdObjects = &created;
    // Without a stand set these two options would have no effect, so they are refused rather than
    // silently ignored.
    if (standsPath.empty() && (!learnedPath.empty() || !dbasePath.empty())) {
        throw std::invalid_argument("--learned and --dbase go with --stands (see --help)");
    }
    // Declared outside the block below because setup keeps a pointer to the value inside the
    // optional; resetting it before the drawing is done would leave that pointer dangling.
    std::optional<StandSet> stands;
    ReferenceData referenceData;
    if (!standsPath.empty()) {
        // The stand checks need half spans and categories, so --dbase becomes mandatory once
        // --stands is given.
        gf_readDbaseOf(lf_required(dbasePath, "--dbase"), referenceData);
        stands = gf_loadStands(standsPath, learnedPath);
        setup.stands = &*stands;
        setup.referenceData = &referenceData;
    }
    const auto result = gf_check(recording, references, trace, setup);
    fmt::print("{}", gf_formatReport(result));
    // Sends the report out before the drawing starts, which may throw, so the findings come ahead
    // of any later error message.
    std::fflush(stdout);
    if (!svgPath.empty()) {
        // Drawn for a failed check too. The stands pointer is null without --stands.
        lf_writeFile(svgPath, gf_drawTracks(recording, references, trace, result, setup.stands));
    }
    return result.passed() ? 0 : 1;
}

} // namespace

// The limits in this text are typed in, not taken from the constants in checker.h, so a change
// there needs one here. Some are sums or products: the 13 s before a jitter check starts are
// JITTER_TRIM_S + JITTER_LATE_S = 3 + 10, and the 60 m push-back gap is twice the 30 m track
// limit.
std::string gf_fidelityUsage()
{
    // A closing parenthesis directly followed by a double quote would end this raw string early,
    // so keep the two apart when editing the text.
    return R"(fidelity: holds the simulated flights of a simulator stand-in trace to the
recorded flights the RealTraffic stand-in replayed.

Usage:
  fidelity reference --recording FILE [--airports FILE] [--field-elevation FT]
                     [--stands FILE] [--out FILE]
      derives the reference table (recorded touchdown, lift-off and stop per
      flight) from the recording; the rules and the field are written into the
      table's first lines, and each flight without a touchdown is named on
      stderr with what it lacks. The field is --field-elevation (default 1416,
      Zurich), or with --airports (rows "ident,lat_deg,lon_deg,elevation_ft"
      after a header) each flight's destination (for the lift-off its origin),
      else the listed airport nearest its last (first) on-ground record within
      10 nm, else --field-elevation. With --stands (an airport parking file)
      each arrival (a flight with a stop that touched down or whose recording
      ends on the ground) gets its stop stand: the stand nearest its recorded
      stop within 30 m, heli stands for rotorcraft (category A7) only
  fidelity check --recording FILE --reference FILE --trace FILE [options]
      prints per flight the touchdown, lift-off and stop distances, the frames
      below the ground, hovering and moving while stopped (and how far the
      aircraft moved while standing after a push-back), and how far its ground
      frames stray from the recorded ground track; exits with 1 on a violation

check options:
  --replay-start S      stand-in time (the trace's clock, seconds) at which the
                        replay started (default 0)
  --shift FLIGHT=S      a flight's shift, as given to rtstandin
  --delay S             the program's playback delay (default 30)
  --cg FT               every object's CG height; otherwise the AGL of its
                        first on-ground frame
  --flight NAME         checks only this flight (name or callsign); repeatable
  --svg FILE            draws the recorded and simulated tracks (and stands)
  --stands FILE         the park airport's parking file: checks the stands
  --learned FILE        its learned file (radius changes, the statics' options)
  --dbase FOLDER        the folder holding the program's dbase.enc (half spans
                        and categories); needed with --stands

Violations: a recorded arrival touches down more than 150 m from its recorded
touchdown; a recorded departure lifts off more than 150 m from its recorded
lift-off; an aircraft stops more than 30 m from its recorded stop; a frame
below the ground; more than 15 ft above the CG height for more than 5 s while
the recording is on the ground; moving more than 1 m or turning more than 1 deg
while the recording stands still for 10 s or more (checked from 13 s after the
stand starts, since the program may reach a stand up to 10 s late, to 3 s
before it ends), or while it stands after a push-back, however its recorded
position jumps; a frame on the ground more than 30 m from the recorded ground
track (the on-ground records joined in time order, broken at the lift-off and
touchdown, whose runway ends reach 150 m on), but while a push-back is shown
whose recorded positions lie more than 60 m apart: the report names it.
A push-back: a flight that starts parked moves off, and within 250 m of where
it stood it stands again for 30 s or more.
The trace is the simulator stand-in's CSV trace (its "frame" rows: time_s,
object_id, tail, position, altitudes, on_ground and attitude), and flights are
matched to objects by callsign = tail number.
With --stands, per object: it rests on a stand when it stays within 2 m of
the centre for 10 s or more, from where it stops (0.05 m/s). Violations: an
arrival whose reference names a stop stand rests on no stand within 30 m of its
recorded stop; half span - radius above 1.8 m, unless the aircraft drove in and
the stand lay within 20 m of where it searched (its recorded stop; a spawn its
first record), when learning enlarges it and the learned file, if given, must
record radius_change, or the learned radius fits; a fixed-wing aircraft on a
heli stand or a rotorcraft on another; two objects resting on one stand at
once, or a static at rest on an overlapping stand within 1.1 x the two half
spans of another object at rest; a parked live aircraft moving more than 1 m
or 1 deg while at rest (but for the last 3 s before it leaves), and the jitter
check of the recorded stand that ends a taxi starts no earlier than it comes
to rest on its stand; a static (created by the program, a create row of the
trace, with a tail ending in "*"; its type from the option whose cs or cs2 +
"*" is its tail) off its stand's centre by more than 0.5 m
or its heading by more than 0.5 deg, moving, above its CG height or below the
ground, from creation to removal.
)";
}

// The first argument is the mode, read through the same reader as the options. The reader is then
// handed on, so the mode's loop carries on behind that word.
int gf_runFidelity(std::span<const std::string_view> argList)
{
    toolsupport::ArgReader args(argList);
    // No arguments at all count as a request for help and return 0. Help is recognised only in
    // first place: after a mode word, --help ends up in args.unknown().
    if (!args.next() || args.option() == "--help" || args.option() == "-h") {
        fmt::print("{}", gf_fidelityUsage());
        return 0;
    }
    if (args.option() == "reference") {
        return lf_reference(args);
    }
    if (args.option() == "check") {
        return lf_check(args);
    }
    throw std::invalid_argument(fmt::format("unknown mode {} (see --help)", args.option()));
}

} // namespace fidelity
