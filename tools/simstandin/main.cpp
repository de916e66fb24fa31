// simstandin: stands in for the flight simulator's SimConnect side (see --help).
#include "tools/simstandin/options.h"
#include "tools/simstandin/scenario.h"
#include "tools/simstandin/standIn.h"
#include "tools/toolsupport/toolMain.h"

#include <fmt/format.h>

int main(int argc, char** argv)
{
    return toolsupport::gf_runTool("simstandin", argc, argv, [](std::span<const std::string_view> args) {
        const auto options = simstandin::gf_parseOptions(args);
        // Checked before the scenario is loaded, so the help appears even when the scenario file
        // is unusable.
        if (options.help) {
            fmt::print("{}", simstandin::gf_usageText());
            return 0;
        }
        const auto scenario = options.scenarioPath.empty()
                                  ? simstandin::gf_defaultScenario()
                                  : simstandin::gf_loadScenario(options.scenarioPath, options.standsDir);
        const auto& stop = toolsupport::gf_stopOnSignals();
        simstandin::StandIn standIn(options, scenario);
        toolsupport::gf_runUntilStopped(stop, options.durationS, [&] { return standIn.finished(); });
        return 0;
    });
}
