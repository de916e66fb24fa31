#include "options.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace rtstandin {
namespace {

[[noreturn]] void lf_bad(std::string_view option, std::string_view value, std::string_view why)
{
    throw std::invalid_argument(fmt::format("{} {}: {}", option, value, why));
}

std::uint16_t lf_port(std::string_view option, std::string_view text)
{
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value == 0 || value > 65535) {
        lf_bad(option, text, "not a port number (1 to 65535)");
    }
    return static_cast<std::uint16_t>(value);
}

double lf_positive(std::string_view option, std::string_view text)
{
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) || value <= 0.0) {
        lf_bad(option, text, "not a number above 0");
    }
    return value;
}

HostileMode lf_hostileMode(std::string_view text)
{
    if (text == "oversized") {
        return HostileMode::Oversized;
    }
    if (text == "exact16384") {
        return HostileMode::Exact16384;
    }
    if (text == "malformed") {
        return HostileMode::Malformed;
    }
    lf_bad("--hostile", text, "not oversized, exact16384 or malformed");
}

} // namespace

std::string gf_usageText()
{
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
  --hostile MODE        sends once, before the replay: oversized (20000 bytes),
                        exact16384 (16384 bytes) or malformed (a short record,
                        "nan" coordinates, a 13-character registration, binary
                        bytes); may be given more than once

Ending:
  --duration SECONDS    ends after this time; otherwise on Ctrl+C (SIGINT) or SIGTERM
  --help                this text
)";
}

Options gf_parseOptions(std::span<const std::string_view> args)
{
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view option = args[i];
        auto value = [&]() -> std::string_view {
            if (i + 1 >= args.size()) {
                throw std::invalid_argument(fmt::format("{}: a value is missing", option));
            }
            return args[++i];
        };
        if (option == "--help" || option == "-h") {
            options.help = true;
        } else if (option == "--program") {
            options.programHost = value();
        } else if (option == "--tcp-port") {
            options.tcpPort = lf_port(option, value());
        } else if (option == "--traffic-port") {
            options.trafficPort = lf_port(option, value());
        } else if (option == "--qnh-port") {
            options.qnhPort = lf_port(option, value());
        } else if (option == "--no-tcp") {
            options.tcp = false;
        } else if (option == "--edition") {
            const auto text = value();
            if (text == "standard") {
                options.edition = Edition::Standard;
            } else if (text == "professional") {
                options.edition = Edition::Professional;
            } else {
                lf_bad(option, text, "not standard or professional");
            }
        } else if (option == "--version") {
            options.versionText = value();
        } else if (option == "--log") {
            options.logPath = value();
        } else if (option == "--once") {
            options.once = true;
        } else if (option == "--qnh") {
            options.qnhValue = std::string(value());
        } else if (option == "--replay") {
            options.replayPath = value();
        } else if (option == "--speed") {
            options.speed = lf_positive(option, value());
        } else if (option == "--loop") {
            options.loop = true;
        } else if (option == "--hostile") {
            options.hostile.push_back(lf_hostileMode(value()));
        } else if (option == "--duration") {
            options.durationS = lf_positive(option, value());
        } else {
            throw std::invalid_argument(fmt::format("unknown option {} (see --help)", option));
        }
    }
    return options;
}

} // namespace rtstandin
