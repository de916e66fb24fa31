#include "simconnect/flightPlans.h"

#include "core/codePage.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "simconnect/api/wire.h"
#include "simconnect/simQueues.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string_view>
#include <system_error>

namespace {

constexpr std::string_view LINE_END = "\r\n"; // the simulator's own plans end lines so

// The folder whose plans were last found unsendable, so that it is logged
// once and not for every aircraft.
std::mutex g_unsentPlanFolderMutex;
std::filesystem::path g_unsentPlanFolder;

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

std::optional<std::string> gf_flightPlanPathForSim(const std::filesystem::path& plan)
{
    const auto fits = [](const std::optional<std::string>& text) { return text && text->size() < scwire::PATH_BYTES; };
    std::optional<std::string> text = gf_pathToAnsi(plan);
    if (fits(text)) {
        return text;
    }
    // A user folder such as C:\Users\Жанна: the short form is plain ASCII.
    // Without 8.3 names on the volume the system gives the path itself.
    std::optional<std::filesystem::path> shortPath = gf_shortPath(plan);
    if (shortPath && *shortPath == plan) {
        shortPath.reset();
    }
    std::optional<std::string> shortText = shortPath ? gf_pathToAnsi(*shortPath) : std::nullopt;
    if (fits(shortText)) {
        return shortText;
    }
    // Every plan of the folder fails alike: one line names it.
    {
        std::lock_guard lock(g_unsentPlanFolderMutex);
        if (g_unsentPlanFolder == plan.parent_path()) {
            return std::nullopt;
        }
        g_unsentPlanFolder = plan.parent_path();
    }
    const std::string why =
        text ? fmt::format("is {} bytes long, more than the simulator takes ({})", text->size(), scwire::PATH_BYTES - 1)
             : fmt::format("has characters outside the system's code page {}", gf_ansiCodePage());
    gf_logAlert(fmt::format("gf_flightPlanPathForSim: the flight plan path {} {}, and {}: the simulator gets no flight "
                            "plans from this folder",
                            gf_pathToUtf8(plan), why,
                            shortPath ? fmt::format("its short form {} does not fit either", gf_pathToUtf8(*shortPath))
                                      : std::string("it has no short form")));
    return std::nullopt;
}

bool gf_queueFlightPlan(std::uint32_t objectId, const std::filesystem::path& plan)
{
    std::optional<std::string> path = gf_flightPlanPathForSim(plan);
    if (!path) {
        return false;
    }
    g_simCommands.lock()->flightPlans.push_back({objectId, std::move(*path)});
    return true;
}
