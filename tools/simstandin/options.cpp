#include "options.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace simstandin {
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

double lf_number(std::string_view option, std::string_view text, double low, double high)
{
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) || value < low ||
        value > high) {
        lf_bad(option, text, fmt::format("not a number from {} to {}", low, high));
    }
    return value;
}

int lf_count(std::string_view option, std::string_view text)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value < 0) {
        lf_bad(option, text, "not a whole number of 0 or more");
    }
    return value;
}

} // namespace

std::string gf_usageText()
{
    return R"(simstandin: stands in for the flight simulator's SimConnect side, for tests and the demo.

Usage: simstandin [options]

  --port N              listens on 127.0.0.1:N (default 30501); the program
                        finds it there, or at BRINDLEWAX_SIMCONNECT=host:port
  --sim 2020|2024       answers the open as MSFS 2020 ("KittyHawk",
                        11.0.282174.999) or MSFS 2024 ("SunRise",
                        12.1.282174.999); default 2020
  --frame-rate N        Frame events per second while the flight runs (default 30)
  --refuse-opens N      refuses the first N opens (the client retries)
  --refuse-title TITLE  AI creations with this title fail with exception 22;
                        may be given more than once
  --scenario FILE       the world (JSON, see README); default: the user on the
                        ground at Zurich, the time now
  --inspect-port N      inspection and control channel: one JSON command a
                        line, one JSON answer a line (see README)
  --svg FILE            a picture of the scene, written on the "svg" command
                        and at the end
  --record FILE         every call of the client, one JSON object a line
  --duration SECONDS    ends after this time; otherwise on "quit", Ctrl+C
                        (SIGINT) or SIGTERM
  --help                this text

One client at a time: a second connection waits until the first has ended.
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
        } else if (option == "--port") {
            options.port = lf_port(option, value());
        } else if (option == "--sim") {
            const auto text = value();
            if (text == "2020") {
                options.sim = SimVersion::Msfs2020;
            } else if (text == "2024") {
                options.sim = SimVersion::Msfs2024;
            } else {
                lf_bad(option, text, "not 2020 or 2024");
            }
        } else if (option == "--frame-rate") {
            options.frameRate = lf_number(option, value(), 1.0, 1000.0);
        } else if (option == "--refuse-opens") {
            options.refuseOpens = lf_count(option, value());
        } else if (option == "--refuse-title") {
            options.refusedTitles.emplace_back(value());
        } else if (option == "--scenario") {
            options.scenarioPath = value();
        } else if (option == "--inspect-port") {
            options.inspectPort = lf_port(option, value());
        } else if (option == "--svg") {
            options.svgPath = value();
        } else if (option == "--record") {
            options.recordPath = value();
        } else if (option == "--duration") {
            options.durationS = lf_number(option, value(), 0.001, 1.0e9);
        } else {
            throw std::invalid_argument(fmt::format("unknown option {} (see --help)", option));
        }
    }
    return options;
}

} // namespace simstandin
