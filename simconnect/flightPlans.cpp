#include "simconnect/flightPlans.h"

#include "core/log.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "simconnect/simQueues.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string_view>
#include <system_error>

namespace {

constexpr std::string_view LINE_END = "\r\n"; // the simulator's own plans end lines so

// The codes come from the network feed and go into XML unescaped: anything but
// an airport code ("A&B", "<", quotes) would make the simulator reject the plan.
std::string_view lf_airportCodeOrEmpty(std::string_view code)
{
    const bool plausible = code.size() >= 3 && code.size() <= 4 && std::all_of(code.begin(), code.end(), [](char c) {
                               return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                           });
    return plausible ? code : std::string_view();
}

std::string_view lf_planType(SizeCategory category)
{
    switch (category) {
    case SizeCategory::Buzjets:
    case SizeCategory::Large:
    case SizeCategory::Heavy: return "IFR";
    case SizeCategory::Light:
    case SizeCategory::HighPerf:
    case SizeCategory::Rotorcraft: return "VFR";
    }
    return "VFR";
}

} // namespace

bool gf_createFlightPlanFolder()
{
    g_flightPlanFolder = g_appDataFolder / "orig_dest";
    std::filesystem::create_directories(g_flightPlanFolder);
    return std::filesystem::is_directory(g_flightPlanFolder);
}

std::filesystem::path gf_flightPlanFile(std::uint32_t id)
{
    return fmt::format("{}.pln", id);
}

bool gf_writeFlightPlan(const std::filesystem::path& path, const AcIdentity& identity, SizeCategory category)
{
    // Binary, so that the line ends are CR LF on every platform.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        return false;
    }
    const std::string text = fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>{0}"
                                         "<SimBase.Document Type=\"AceXML\" version=\"4,3\">{0}"
                                         "<FlightPlan.FlightPlan>{0}"
                                         "<FPType>{1}</FPType>{0}"
                                         "<DepartureID>{2}</DepartureID>{0}"
                                         "<DestinationID>{3}</DestinationID>{0}"
                                         "</FlightPlan.FlightPlan>{0}"
                                         "</SimBase.Document>{0}",
                                         LINE_END, lf_planType(category), lf_airportCodeOrEmpty(identity.origin),
                                         lf_airportCodeOrEmpty(identity.destination));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    return out.good();
}

bool gf_removeFlightPlanFolder()
{
    if (g_flightPlanFolder.empty()) {
        return true;
    }
    std::error_code ec;
    std::filesystem::remove_all(g_flightPlanFolder, ec);
    if (ec) {
        gf_logLine(fmt::format("gf_removeFlightPlanFolder: {}", ec.message()));
    }
    std::error_code existsEc;
    return !std::filesystem::exists(g_flightPlanFolder, existsEc) && !existsEc;
}

void gf_queueFlightPlan(std::uint32_t objectId, const std::filesystem::path& plan)
{
    // The client layer takes UTF-8 paths, so folder names outside the ANSI
    // code page survive.
    FlightPlanRequest request{objectId, gf_pathToUtf8(plan)};
    g_simCommands.lock()->flightPlans.push_back(std::move(request));
}
