/*
 * Lets the shell run the add-on airport scan without a failed scan ending the start: an error is
 * caught, logged and shown, and the window is told to repaint afterwards.
 */
#include "app/parts/sceneryPart.h"

#include "app/shellPort.h"
#include "app/windowState.h"
#include "core/log.h"
#include "scenery/airportScan.h"
#include "scenery/install.h"

#include <fmt/format.h>

#include <exception>
#include <optional>
#include <string>

std::filesystem::path SceneryPart::findPackagesDir()
{
    return gf_findPackagesDir();
}

void SceneryPart::scanAddonAirports()
{
    std::optional<std::string> failure;
    try {
        // Made inside the try, so an exception from m_makeOptions is reported like one from the
        // scan itself.
        AirportScanOptions options = m_makeOptions(m_data);
        options.showMessage = [](const std::string& text) { gf_showMessage(text, false); };
        options.clearMessage = [] { gf_clearMessage(); };
        (void)gf_scanAddonAirports(options);
    } catch (const std::exception& e) {
        // Copied into a string because the exception object may be gone once the handler ends.
        failure = e.what();
    } catch (...) {
        // Whatever it was, it must not end the start.
        failure = "unknown error";
    }
    if (failure) {
        const std::string text = fmt::format("Add-on airport scan failed: {}", *failure);
        gf_logAlert(text);
        gf_showMessage(text, false);
    }
    gf_shellPort().invalidate(Band::OptionPanel);
    gf_shellPort().invalidate(Band::Status);
}

void SceneryPart::resetScanState()
{
    gf_resetAirportScanState();
}

std::uint64_t SceneryPart::tbloAirportCount()
{
    return gf_tbloAirportCount();
}
