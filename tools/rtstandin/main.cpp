// rtstandin: stands in for RealTraffic (see --help).
#include "tools/rtstandin/options.h"
#include "tools/rtstandin/standIn.h"
#include "tools/toolsupport/toolMain.h"

#include <fmt/format.h>

int main(int argc, char** argv)
{
    return toolsupport::gf_runTool("rtstandin", argc, argv, [](std::span<const std::string_view> args) {
        const auto options = rtstandin::gf_parseOptions(args);
        // The whole line is parsed before this test, so a bad argument elsewhere still throws with
        // --help present; with help, no stop signals are set up.
        if (options.help) {
            fmt::print("{}", rtstandin::gf_usageText());
            return 0;
        }
        return rtstandin::gf_runStandIn(options, toolsupport::gf_stopOnSignals());
    });
}
