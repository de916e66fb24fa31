#include "options.h"

#include "argReader.h"

#include <fmt/format.h>

namespace simstandin {
namespace {

double lf_number(toolsupport::ArgReader& args, double low, double high)
{
    return args.number<double>([&](double v) { return v >= low && v <= high; },
                               fmt::format("not a number from {} to {}", low, high));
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

Options gf_parseOptions(std::span<const std::string_view> argList)
{
    Options options;
    toolsupport::ArgReader args(argList);
    while (args.next()) {
        const std::string_view option = args.option();
        if (option == "--help" || option == "-h") {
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
            options.frameRate = lf_number(args, 1.0, 1000.0);
        } else if (option == "--refuse-opens") {
            options.refuseOpens = args.number<int>([](int v) { return v >= 0; }, "not a whole number of 0 or more");
        } else if (option == "--refuse-title") {
            options.refusedTitles.emplace_back(args.value());
        } else if (option == "--scenario") {
            options.scenarioPath = args.value();
        } else if (option == "--inspect-port") {
            options.inspectPort = args.port();
        } else if (option == "--svg") {
            options.svgPath = args.value();
        } else if (option == "--record") {
            options.recordPath = args.value();
        } else if (option == "--duration") {
            options.durationS = lf_number(args, 0.001, 1.0e9);
        } else {
            args.unknown();
        }
    }
    return options;
}

} // namespace simstandin
