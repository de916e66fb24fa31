/*
 * Turns a list of argument texts into one command run and an exit code. The first text picks a row
 * of a constant table, the row's bounds are checked against the number of texts left, and the
 * row's function then reads its arguments by position. These functions convert the texts into
 * typed values and hand them to the converter or the airport commands. An argument that cannot be
 * taken travels as a UsageError and is answered with its message and the usage; another standard
 * exception becomes a failed run.
 */
#include "tools/parking/commands.h"

#include "core/textConvert.h"
#include "parking/apfLimits.h"
#include "tools/parking/airportCommands.h"
#include "tools/parking/converter.h"
#include "tools/toolsupport/argReader.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

namespace parkingtool {
namespace {

// Thrown for arguments a command cannot take; the usage follows the message.
class UsageError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A row of the command table. The function may index args up to argCount - 1 without a check,
// since gf_runParking compares the count before the call; what lies beyond has to be tested
// against args.size().
struct Command {
    std::string_view name;
    std::size_t argCount; // after the command word
    std::string_view usage;
    int (*run)(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);
    std::size_t maxArgCount = 0; // with options; 0: argCount alone

    // The larger count wins, so a row that leaves maxArgCount at 0 takes exactly argCount:
    // groundnet gives max(8, 0) = 8, seed-week max(2, 4) = 4.
    std::size_t mostArgs() const { return std::max(argCount, maxArgCount); }
};

// A text that goes into an XML attribute: control characters would make the
// file unreadable.
std::string lf_attributeText(std::string_view text, std::string_view what)
{
    // The cast matters where char is signed: the bytes of a UTF-8 letter such as C3 BC would be
    // negative there and count as below 0x20.
    if (text.empty() ||
        std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
        throw UsageError(fmt::format("{} \"{}\" is empty or holds a control character", what, text));
    }
    return std::string(text);
}

// Parses the text as a T and lets fits decide on the range; both failures end in the same
// UsageError. The range text completes "is not ...", so it has to be worded to follow that.
template <typename T, typename Fits>
T lf_number(std::string_view text, std::string_view what, Fits fits, std::string_view range)
{
    const auto value = toolsupport::gf_fromText<T>(text);
    if (!value || !fits(*value)) {
        throw UsageError(fmt::format("{} \"{}\" is not {}", what, text, range));
    }
    return *value;
}

// groundnet <in> <out> <airport name> <altitude ft> <ref lat> <ref lon> <date> <copyright>
int lf_groundnet(std::span<const std::string_view> args, std::ostream& out, std::ostream& err)
{
    // The arguments are all parsed before the conversion starts, so a bad one throws before a file
    // is read or written.
    GroundnetConversion conversion;
    conversion.in = gf_pathFromUtf8(args[0]);
    conversion.out = gf_pathFromUtf8(args[1]);
    conversion.airportName = lf_attributeText(args[2], "airport name");
    conversion.altitudeFt = lf_number<std::int32_t>(
        args[3], "altitude", gf_apfAltitudeValid,
        fmt::format("whole feet from {} to {}", MIN_AIRPORT_ALTITUDE_FT, MAX_AIRPORT_ALTITUDE_FT));
    // Both comparisons must hold, so a NaN is refused as well.
    conversion.reference.lat = lf_number<double>(
        args[4], "latitude", [](double v) { return v >= -90.0 && v <= 90.0; }, "within -90..90");
    conversion.reference.lon = lf_number<double>(
        args[5], "longitude", [](double v) { return v >= -180.0 && v <= 180.0; }, "within -180..180");
    const auto date = gf_utcSecondsOfDate(args[6]);
    if (!date) {
        throw UsageError(fmt::format("date \"{}\" is not a date YYYY-MM-DD", args[6]));
    }
    conversion.dateUtcSeconds = *date;
    conversion.copyright = lf_attributeText(args[7], "copyright");

    // A refusal from here on is a failed run and not a usage error: the arguments were well
    // formed, so the usage is not printed.
    const ConversionResult result = gf_convertGroundnet(conversion);
    if (!result.ok()) {
        err << "parking groundnet: " << result.error << "\n";
        return EXIT_FAILED;
    }
    out << result.countsText << "\n";
    return EXIT_DONE;
}

int lf_load(std::span<const std::string_view> args, std::ostream& out, std::ostream& err)
{
    return gf_loadAirport(std::string(args[0]), out, err);
}

// nearest <ICAO> <lat> <lon>
int lf_nearest(std::span<const std::string_view> args, std::ostream& out, std::ostream& err)
{
    LatLon position;
    position.lat = lf_number<double>(
        args[1], "latitude", [](double v) { return v >= -90.0 && v <= 90.0; }, "within -90..90");
    position.lon = lf_number<double>(
        args[2], "longitude", [](double v) { return v >= -180.0 && v <= 180.0; }, "within -180..180");
    return gf_nearestStand(std::string(args[0]), position, out, err);
}

int lf_checkStock(std::span<const std::string_view> args, std::ostream& out, std::ostream& err)
{
    return gf_checkStock(std::string(args[0]), out, err);
}

int lf_roundtrip(std::span<const std::string_view> args, std::ostream& out, std::ostream& err)
{
    return gf_roundtripAirport(std::string(args[0]), out, err);
}

// seed-week <ICAO> <in.groundnet.xml> [--with-liveries <folder>]
int lf_seedWeek(std::span<const std::string_view> args, std::ostream& out, std::ostream& err)
{
    SeedWeekRequest request;
    request.icao = std::string(args[0]);
    request.groundnet = gf_pathFromUtf8(args[1]);
    // The table allows 2 to 4 arguments and so lets 3 through. The option is therefore checked as
    // a whole: exactly four arguments, with the flag in third place. A flag without its folder
    // ends in the message, and args[2] exists for it in either case.
    if (args.size() > 2) {
        if (args.size() != 4 || args[2] != "--with-liveries") {
            throw UsageError(fmt::format("seed-week: \"{}\" is not --with-liveries <folder>", args[2]));
        }
        request.liveries = gf_pathFromUtf8(args[3]);
    }
    return gf_seedWeekAirport(request, out, err);
}

// The count in a row has to cover the highest index its function reads unchecked: groundnet reads
// args[7], so it needs 8. A fifth value is given just where an option raises the maximum.
constexpr Command COMMANDS[] = {
    {"groundnet", 8,
     "groundnet <in.groundnet.xml> <out.xml> <airport name> <altitude ft> <ref lat> <ref lon> <date YYYY-MM-DD> "
     "<copyright>\n"
     "    converts the stands of a ground-network file (at most 5 km from the reference point) into a stock\n"
     "    airport file; the date and the copyright text (source and licence) go into its meta block",
     &lf_groundnet},
    {"load", 1,
     "load <ICAO>\n"
     "    loads the airport's parking file with its learned file and prints the stands with their numbers and\n"
     "    overlaps",
     &lf_load},
    {"nearest", 3,
     "nearest <ICAO> <lat> <lon>\n"
     "    prints the airport's stand nearest to the position and its distance in nm, or 100.0 when there is none",
     &lf_nearest},
    {"check-stock", 1,
     "check-stock <ICAO>\n"
     "    prints whether the airport's stock file is suitable for offline learning",
     &lf_checkStock},
    {"roundtrip", 1,
     "roundtrip <ICAO>\n"
     "    loads, adds one learned option per stand, saves the learned file, reloads and prints any difference",
     &lf_roundtrip},
    {"seed-week", 2,
     "seed-week <ICAO> <in.groundnet.xml> [--with-liveries <folder>]\n"
     "    writes a synthetic week of stays as the airport's learned file: 0-3 a day on each stand but helipads,\n"
     "    airlines from the ground-network file's stand codes (PVT on ramp stands), types that fit the stand;\n"
     "    with a folder of liveries, only airline/type pairs its aircraft.cfg files can match",
     &lf_seedWeek, 4},
};

// Built from the table, so a new row shows up by itself. Its text follows "  parking " and must
// start with the command word.
std::string lf_usage()
{
    std::string usage = "usage:\n";
    for (const Command& command : COMMANDS) {
        usage += fmt::format("  parking {}\n", command.usage);
    }
    return usage;
}

} // namespace

// Checks the form by position, then the digits, then the calendar. "2015-02-29" passes the first
// two and fails the third; "2016-02-29" gives 1456704000.
std::optional<std::int64_t> gf_utcSecondsOfDate(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    const auto part = [&](std::size_t from, std::size_t count) -> std::optional<unsigned> {
        const std::string_view digits = text.substr(from, count);
        // Digits are tested before the number reader sees them: "2015-+9-03" has the right length
        // and dashes, and ends here because of its sign.
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        return toolsupport::gf_fromText<unsigned>(digits);
    };
    const auto year = part(0, 4);
    const auto month = part(5, 2);
    const auto day = part(8, 2);
    if (!year || !month || !day || *year < 1970) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(*year)}, std::chrono::month{*month},
                                           std::chrono::day{*day}};
    // The constructor accepts numbers that form no date, such as month 13 or day 0; ok() is what
    // finds them.
    if (!date.ok()) {
        return std::nullopt;
    }
    // sys_days counts days from 1970-01-01: 2015-09-03 is day 16681, and 16681 * 86400 =
    // 1441238400.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::sys_days{date}.time_since_epoch()).count();
}

int gf_runParking(std::span<const std::string_view> args, std::ostream& out, std::ostream& err)
{
    // The code below, its handlers included, reads args.front(), so an empty list has to leave
    // here.
    if (args.empty()) {
        err << lf_usage();
        return EXIT_USAGE;
    }
    const auto command = std::find_if(std::begin(COMMANDS), std::end(COMMANDS),
                                      [&](const Command& c) { return c.name == args.front(); });
    try {
        // Thrown inside the try so that the handler below adds the usage; the end iterator must
        // not be dereferenced.
        if (command == std::end(COMMANDS)) {
            throw UsageError(fmt::format("unknown command \"{}\"", args.front()));
        }
        const std::size_t given = args.size() - 1;
        if (given < command->argCount || given > command->mostArgs()) {
            const std::string counts = command->mostArgs() == command->argCount
                                           ? fmt::format("{}", command->argCount)
                                           : fmt::format("{} to {}", command->argCount, command->mostArgs());
            throw UsageError(fmt::format("{} takes {} arguments, not {}", command->name, counts, given));
        }
        return command->run(args.subspan(1), out, err);
    } catch (const UsageError& e) {
        // UsageError must be caught before its base std::exception, or bad arguments would count
        // as failed runs and show no usage.
        err << "parking: " << e.what() << "\n" << lf_usage();
        return EXIT_USAGE;
    } catch (const std::exception& e) {
        err << "parking " << args.front() << ": " << e.what() << "\n";
        return EXIT_FAILED;
    }
}

} // namespace parkingtool
