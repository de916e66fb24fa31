// rtsnippet: cuts a stretch of one recorded flight into the record datagrams
// the stand-in would send for it with --fit-altitudes (QNH 1013), for the
// engine tests' fixtures. Each datagram carries the time it was recorded.
//
//   rtsnippet <replay.csv> <flight> <from s> <to s> [<airports.csv>]
//
// The seconds count from the flight's first point. With an airports table
// the flight is fitted to its own field, as --airports does; without, to
// Zurich's. Output: "#" comment lines
// naming the cut and the fit, then one line per point: the seconds since the
// snippet's first point, a tab, the datagram.
#include "tools/rtstandin/airportTable.h"
#include "tools/rtstandin/recording.h"
#include "tools/rtstandin/replay.h"
#include "tools/toolsupport/argReader.h"
#include "tools/toolsupport/toolMain.h"

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

double lf_seconds(std::string_view text)
{
    const auto value = toolsupport::gf_fromText<double>(text);
    if (!value) {
        throw std::invalid_argument(fmt::format("not a number of seconds: \"{}\"", text));
    }
    return *value;
}

int lf_run(std::span<const std::string_view> args)
{
    if (args.size() != 4 && args.size() != 5) {
        throw std::invalid_argument("usage: rtsnippet <replay.csv> <flight> <from s> <to s> [<airports.csv>]");
    }
    const std::string csvPath(args[0]);
    const std::string_view name = args[1];
    const double fromS = lf_seconds(args[2]);
    const double toS = lf_seconds(args[3]);

    auto points = rtstandin::gf_loadReplay(csvPath);
    const auto airports = args.size() == 5 ? rtstandin::gf_loadAirportTable(std::string(args[4])).airports
                                           : std::vector<rtstandin::ListedAirport>{};
    const auto fits = rtstandin::gf_fitAltitudes(points, airports, rtstandin::ZURICH_ELEVATION_FT);
    const auto flights = rtstandin::gf_flightsOf(points);
    auto flight = flights.end();
    for (auto it = flights.begin(); it != flights.end(); ++it) {
        if (it->first == name || it->second.front().callsign == name) {
            flight = it;
        }
    }
    if (flight == flights.end()) {
        throw std::invalid_argument(fmt::format("no flight {} in {}", name, csvPath));
    }

    fmt::print("# {}, {:.0f} s to {:.0f} s after its first point, from {}\n", flight->first, fromS, toS,
               std::filesystem::path(csvPath).filename().string());
    fmt::print("# {} (QNH 1013)\n", rtstandin::gf_describeFit(flight->first, fits.at(flight->first)));
    fmt::print("# made by: rtsnippet {} {} {} {}{}{}\n", args[0], name, args[2], args[3], args.size() == 5 ? " " : "",
               args.size() == 5 ? args[4] : "");
    std::optional<std::int64_t> firstMs;
    for (const auto& point : flight->second) {
        const double atS = static_cast<double>(point.offsetMs) / 1000.0;
        if (atS < fromS || atS > toS) {
            continue;
        }
        firstMs = firstMs.value_or(point.offsetMs);
        fmt::print("{:.3f}\t{}\n", static_cast<double>(point.offsetMs - *firstMs) / 1000.0,
                   rtstandin::gf_formatRecord(point, static_cast<double>(point.recordedMs) / 1000.0));
    }
    if (!firstMs) {
        throw std::invalid_argument(fmt::format("{} has no point between {} s and {} s", name, fromS, toS));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return toolsupport::gf_runTool("rtsnippet", argc, argv, lf_run);
}
