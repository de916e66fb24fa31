/*
 * Turns the command line into an Options value and holds the help text that describes it.
 * gf_parseOptions walks the arguments once with an ArgReader, starting from the defaults in
 * Options, and small helpers read the values that need a range, a keyword or a split. Bad input
 * leaves by an exception from the reader, so the caller gets a complete Options or none.
 * gf_qnhToSend works on the finished Options, because its answer depends on two of them and they
 * may be typed in either order.
 */
#include "tools/rtstandin/options.h"

#include "tools/rtstandin/airportTable.h"
#include "tools/toolsupport/argReader.h"

namespace rtstandin {
namespace {

double lf_positive(toolsupport::ArgReader& args)
{
    // The comparison is also false for NaN, so a speed or duration that passes can be compared and
    // divided by.
    return args.number<double>([](double v) { return v > 0.0; }, "not a number above 0");
}

HostileMode lf_hostileMode(toolsupport::ArgReader& args)
{
    const auto text = args.value();
    if (text == "oversized") {
        return HostileMode::Oversized;
    }
    if (text == "exact16384") {
        return HostileMode::Exact16384;
    }
    if (text == "malformed") {
        return HostileMode::Malformed;
    }
    // bad() must leave by an exception: no return follows it, and running off the end of this
    // function would be undefined behaviour.
    args.bad(text, "not oversized, exact16384 or malformed");
}

FlightShift lf_shift(toolsupport::ArgReader& args)
{
    const auto text = args.value();
    const auto shift = gf_shiftFromText(text);
    if (!shift) {
        // This call has to throw as well, or the line below would dereference an empty optional.
        args.bad(text, "not FLIGHT=SECONDS");
    }
    return *shift;
}

} // namespace

std::optional<FlightShift> gf_shiftFromText(std::string_view text)
{
    // Splits at the last '=', so a flight name may itself contain one: "A=B=5" gives the flight
    // "A=B" and 5 seconds. An '=' in first place means an empty name and is refused, as "=5" is.
    const auto equals = text.rfind('=');
    if (equals == std::string_view::npos || equals == 0) {
        return std::nullopt;
    }
    const auto seconds = toolsupport::gf_fromText<double>(text.substr(equals + 1));
    if (!seconds) {
        return std::nullopt;
    }
    return FlightShift{std::string(text.substr(0, equals)), *seconds};
}

std::optional<std::string> gf_qnhToSend(const Options& options)
{
    // The typed value is tested first, so it wins over the fitted default: --fit-altitudes with
    // --qnh 2992 sends 2992, and --fit-altitudes alone sends 1013.
    if (options.qnhValue) {
        return options.qnhValue;
    }
    if (options.fitAltitudes) {
        return std::string("1013");
    }
    return std::nullopt;
}

std::string gf_usageText()
{
    // The defaults named in this text are typed by hand and must be changed together with those in
    // Options. The braces of the JSON examples are harmless only while the text is printed as an
    // argument of "{}", as main does, and not as a format string itself.
    return R"(rtstandin: stands in for RealTraffic, for tests and the demo.

Usage: rtstandin [options]

  --program HOST        the program's address, IPv4 (default 127.0.0.1)
  --tcp-port N          the program's TCP server port (default 10747)
  --traffic-port N      UDP port of the traffic records (default 49005)
  --qnh-port N          UDP port of the QNH (default 49004)
  --no-tcp              RealTraffic on another PC: send UDP only

TCP link (as RealTraffic on the same PC): connects to the program, retrying
every second until it accepts; answers each "Qs999=version" line with
{"version":"TEXT","level":1|2}; on "exit", or when the program closes the
connection, it connects again.
  --edition standard|professional   level 1 or 2 in the reply (default standard)
  --version TEXT        version text of the reply (default 10.0.1)
  --log FILE            writes every request line received, one per line after
                        its UTC receive time ("2026-01-02T10:11:12.345Z Qs999=version")
  --once                ends the stand-in when the first TCP session ends

UDP:
  --qnh VALUE           sends {"QNH": VALUE} once a second; VALUE is taken as
                        JSON when it reads as JSON (1013, 2992, 1012.6, "1020",
                        null), otherwise as a string
  --replay FILE         replays the recorded flights of FILE (the CSV of
                        tools/trajectories/convert.py) as traffic records; every
                        flight starts now, and each record carries the time it
                        is sent
  --speed X             replay speed: 1 real time, 10 ten times faster (default 1)
  --loop                starts the replay again when its last flight has ended
  --shift FLIGHT=SECONDS
                        starts the flight (its name in FILE, or its callsign)
                        that much later, so that chosen flights overlap; a
                        negative shift starts it that far into its recording;
                        may be given for several flights
  --fit-altitudes       the recording's altitudes are barometric at an unknown
                        QNH: offsets each flight's airborne altitudes by one
                        value, so that its approach meets the field elevation
                        at its recorded touchdown (for a departure, its climb
                        at its lift-off); prints the offsets, and why for each
                        flight it cannot fit, and sends QNH 1013 unless --qnh
                        is given
  --field-elevation FT  the field of --fit-altitudes (default 1416, Zurich)
  --airports FILE       fits each flight to its own field: FILE has a header
                        line, then "ident,lat_deg,lon_deg,elevation_ft" rows;
                        a flight lands at its destination and lifts off at its
                        origin when FILE lists them, else at the listed airport
                        nearest its last (first) on-ground record within 10 nm,
                        else at --field-elevation; rows it cannot read are
                        named and left out
  --hostile MODE        sends once, before the replay: oversized (20000 bytes),
                        exact16384 (16384 bytes) or malformed (a short record,
                        "nan" coordinates, a 13-character registration, binary
                        bytes); may be given more than once

Ending:
  --duration SECONDS    ends after this time; otherwise on Ctrl+C (SIGINT) or SIGTERM
  --help                this text
)";
}

Options gf_parseOptions(std::span<const std::string_view> argList)
{
    Options options;
    toolsupport::ArgReader args(argList);
    // next() moves on to an option, and the branch for it reads its value, if it takes one, from
    // the same reader. A branch that forgot to read its value would leave it to be taken for the
    // next option. A repeated option overwrites its earlier value, so "--speed 2 --speed 5" gives
    // 5; --shift and --hostile collect theirs instead.
    while (args.next()) {
        const std::string_view option = args.option();
        if (option == "--help" || option == "-h") {
            options.help = true;
        } else if (option == "--program") {
            options.programHost = args.value();
        } else if (option == "--tcp-port") {
            options.tcpPort = args.port();
        } else if (option == "--traffic-port") {
            options.trafficPort = args.port();
        } else if (option == "--qnh-port") {
            options.qnhPort = args.port();
        } else if (option == "--no-tcp") {
            options.tcp = false;
        } else if (option == "--edition") {
            const auto text = args.value();
            if (text == "standard") {
                options.edition = Edition::Standard;
            } else if (text == "professional") {
                options.edition = Edition::Professional;
            } else {
                args.bad(text, "not standard or professional");
            }
        } else if (option == "--version") {
            options.versionText = args.value();
        } else if (option == "--log") {
            options.logPath = args.value();
        } else if (option == "--once") {
            options.once = true;
        } else if (option == "--qnh") {
            options.qnhValue = std::string(args.value());
        } else if (option == "--replay") {
            options.replayPath = args.value();
        } else if (option == "--speed") {
            options.speed = lf_positive(args);
        } else if (option == "--loop") {
            options.loop = true;
        } else if (option == "--shift") {
            // Appended in the order typed; gf_shiftFromText leaves the name unchecked, since the
            // recording that holds the flights is not loaded here.
            options.shifts.push_back(lf_shift(args));
        } else if (option == "--fit-altitudes") {
            options.fitAltitudes = true;
        } else if (option == "--field-elevation") {
            // Both bounds are exclusive, and NaN fails both comparisons.
            options.fieldElevationFt = args.number<double>(
                [](double v) { return v > LOWEST_FIELD_FT && v < HIGHEST_FIELD_FT; }, "not an elevation in feet");
        } else if (option == "--airports") {
            options.airportsPath = args.value();
        } else if (option == "--hostile") {
            options.hostile.push_back(lf_hostileMode(args));
        } else if (option == "--duration") {
            options.durationS = lf_positive(args);
        } else {
            args.unknown();
        }
    }
    // Options are checked one by one, not against each other: --field-elevation without
    // --fit-altitudes, for instance, is accepted.
    return options;
}

} // namespace rtstandin
