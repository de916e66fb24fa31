// Enter in the install-path, callsign and destination boxes. Runs on the GUI
// thread; what the worker must act on goes through a request or a slot.
#include "app/editBoxes.h"

#include "app/shellPort.h"
#include "app/shellState.h"
#include "app/windowState.h"
#include "core/controlPort.h"
#include "core/log.h"
#include "core/parameterStore.h"
#include "core/parameters.h"
#include "core/stopState.h"
#include "core/textConvert.h"
#include "core/textUtil.h"
#include "core/version.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <system_error>

namespace {

// Passed to the restart request and to the ordinary stop alike, so the user has the same three
// seconds to read the message either way.
constexpr int PATH_RESTART_SECONDS = 3;
// Both bounds are inclusive and count bytes: a callsign of 3 is refused, 4 and 8 pass, 9 is
// refused.
constexpr std::size_t CALLSIGN_MIN_LENGTH = 4;
constexpr std::size_t CALLSIGN_MAX_LENGTH = 8;
constexpr std::size_t AIRPORT_CODE_LENGTH = 4;

// Callsigns and ICAO codes are ASCII; other bytes pass unchanged.
std::string lf_upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), gf_toUpper);
    return text;
}

bool lf_equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The sizes must be compared first: std::equal reads as many characters from b as a holds and
    // would run past the end of a shorter b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return gf_toLower(x) == gf_toLower(y); });
}

// ---- Install path ----------------------------------------------------------

// After the "no install path" error the worker has ended and waits for the
// window to close: then the typed path turns that error into a restart.
void lf_communityPathFound()
{
    const std::string text = fmt::format("Community path found, {} will restart ...", PRODUCT_NAME);
    gf_showMessage(text, false);
    // Logged directly: after an error the run counts as stopping, and the
    // usual message logging would drop the line.
    gf_logLine(text);
    // The restart is tried first; only when it returns false is a normal stop with NewSettings
    // requested, so one Enter leads to one of the two.
    if (!gf_requestRestartAfterError(PATH_RESTART_SECONDS)) {
        gf_requestStop(ExitReason::NewSettings, PATH_RESTART_SECONDS);
    }
}

// Works on whichever simulator's parameter the caller passes in. A refused path leaves the stored
// one as it was, so a typing mistake does not lose a working setting.
void lf_newSimPath(StringParameter& installPath, const std::string& typed)
{
    // The error line hides every note, and the user is acting on it.
    g_mainWindowState.clearError();
    gf_clearMessage();
    // An emptied box forgets the stored path, saves only if there was one, and asks for no
    // restart.
    if (typed.empty()) {
        if (!installPath.value().empty()) {
            installPath.setAndSave("");
        }
        return;
    }
    std::error_code ec;
    // With the error_code overload a file system failure yields false instead of an exception, so
    // an unreadable path gets the same message as a missing one.
    if (!std::filesystem::exists(gf_pathFromUtf8(typed), ec)) {
        gf_showMessage(fmt::format("This install path does not exist: {}", typed), true);
        return;
    }
    const auto accepted = gf_acceptInstallPath(typed);
    if (!accepted) {
        gf_showMessage("This path exists but is not a path to Community ...", true);
        return;
    }
    // The accepted folder is stored, not the typed text, and it is saved before the restart is
    // requested.
    installPath.setAndSave(gf_pathToUtf8(*accepted));
    lf_communityPathFound();
}

// ---- Blocked callsign ------------------------------------------------------

void lf_blockCallsign()
{
    const std::string typed = gf_shellPort().controlText(BLOCK_CALLSIGN.controlId());
    // Enter in an emptied box lifts an existing block.
    if (typed.empty()) {
        if (!BLOCK_CALLSIGN.value().empty()) {
            gf_unblockCallsign();
        }
        return;
    }
    if (typed.size() < CALLSIGN_MIN_LENGTH || typed.size() > CALLSIGN_MAX_LENGTH) {
        gf_showMessage(fmt::format("callsign '{}' is not valid", typed), true);
        return;
    }
    // Upper case comes before both comparisons, so typing abc123 is recognised as the stored
    // ABC123.
    const std::string callsign = lf_upper(typed);
    if (callsign == BLOCK_CALLSIGN.value()) {
        gf_showMessage(fmt::format("callsign '{}' was already set ...", callsign), true);
        // The value has not changed, but the box may still show the spelling that was typed.
        gf_refreshEditControl(BLOCK_CALLSIGN);
        return;
    }
    // An aircraft cannot be both the chosen callsign and the blocked one, so the choice is dropped
    // before the block is stored.
    if (callsign == CALLSIGN_2_OBJECTID.value()) {
        gf_resetCallsignChoice();
    }
    gf_applyBlockCallsign(callsign);
}

// ---- Destination -----------------------------------------------------------

void lf_setDestination()
{
    const std::string typed = gf_shellPort().controlText(DESTINATION.controlId());
    if (typed.empty()) {
        DESTINATION.set("");
        gf_shellPort().enableControl(REREAD_BUTTON.controlId(), true);
        gf_showMessage("destination set to empty", true);
        return;
    }
    // Exactly four bytes are required. Unlike a bad callsign, which stays in the box, a refused
    // destination is replaced by the stored one.
    if (typed.size() != AIRPORT_CODE_LENGTH) {
        gf_showMessage(fmt::format("destination '{}' is not valid", typed), true);
        gf_refreshEditControl(DESTINATION);
        return;
    }
    const std::string code = lf_upper(typed);
    if (code == DESTINATION.value()) {
        gf_showMessage(fmt::format("destination '{}' was already set ...", code), true);
        gf_refreshEditControl(DESTINATION);
        return;
    }
    // The lookup supplies the position along with the code; the worker gets both. An unknown code
    // leaves the stored destination untouched.
    const auto airport = gf_subsystems().refData->findAirport(code);
    if (!airport) {
        gf_showMessage(fmt::format("destination '{}' is unknown ...", code), true);
        gf_refreshEditControl(DESTINATION);
        return;
    }
    gf_applyDestination(*airport);
}

} // namespace

// Sends Enter to the handler of the box it came from; an id that matches none of the three only
// clears the message. Standard exceptions end here as a log entry and do not reach the caller.
void gf_onEditEnter(std::uint16_t controlId)
{
    try {
        gf_clearMessage();
        if (controlId == BLOCK_CALLSIGN.controlId()) {
            lf_blockCallsign();
        } else if (controlId == DESTINATION.controlId()) {
            lf_setDestination();
        } else if (controlId == ALL_INSTALL_PATH.controlId()) {
            // One edit box serves both simulators: g_msfs2020 decides at the moment of Enter which
            // of the two settings is checked and written.
            lf_newSimPath(g_msfs2020.load() ? MSFS_INSTALL_PATH : MSFS_2024_INSTALL_PATH,
                          gf_shellPort().controlText(controlId));
        }
    } catch (const std::exception& e) {
        gf_logAlert(gf_formatWhereWhat("{} exception {}", "gf_onEditEnter", e.what()));
    }
}

// The user may type the simulator's package folder or its Community folder,
// in any case and with trailing separators.
std::optional<std::filesystem::path> gf_acceptInstallPath(std::string_view typed)
{
    std::filesystem::path path = gf_pathFromUtf8(typed);
    while (path.has_relative_path() && !path.has_filename()) {
        std::filesystem::path parent = path.parent_path();
        if (parent == path) {
            break;
        }
        path = std::move(parent);
    }
    const bool namesCommunity = lf_equalsIgnoringCase(gf_pathToUtf8(path.filename()), gf_pathToUtf8(g_communityName));
    const std::filesystem::path candidate = namesCommunity ? path.parent_path() : path;
    const std::filesystem::path community = namesCommunity ? path : path / g_communityName;
    std::error_code ec;
    // The candidate is empty for empty input and also for a bare Community, which has no parent
    // folder to return.
    if (candidate.empty() || !std::filesystem::is_directory(community, ec)) {
        return std::nullopt;
    }
    return candidate;
}

void gf_applyBlockCallsign(const std::string& callsign)
{
    BLOCK_CALLSIGN.setAndSave(callsign);
    gf_refreshEditControl(BLOCK_CALLSIGN);
    gf_shellPort().enableControl(UNBLOCK_BUTTON.controlId(), true);
    // The flag carries no callsign, it only tells that the block changed. It is raised last, so
    // that BLOCK_CALLSIGN already holds the new value when the request is seen.
    g_windowRequests.block.store(true);
}

void gf_unblockCallsign()
{
    // Copied before the parameter is emptied, because the message below still names the callsign.
    const std::string blocked = BLOCK_CALLSIGN.value();
    if (blocked.empty()) {
        return;
    }
    BLOCK_CALLSIGN.setAndSave("");
    gf_refreshEditControl(BLOCK_CALLSIGN);
    gf_shellPort().enableControl(UNBLOCK_BUTTON.controlId(), false);
    gf_showMessage(fmt::format("no more blocking of live aircraft '{}'", blocked), true);
    // The same request as for a new block; here the parameter is already empty.
    g_windowRequests.block.store(true);
}

// The park-airport list belongs to the worker: the airport goes into a slot
// that the worker empties.
void gf_applyDestination(const AirportRef& airport)
{
    DESTINATION.setAndSave(airport.code);
    gf_refreshEditControl(DESTINATION);
    gf_showMessage(fmt::format("New destination: {}", airport.code), true);
    g_windowRequests.destination.put(airport);
    // Emptying the destination box enables this button again.
    gf_shellPort().enableControl(REREAD_BUTTON.controlId(), false);
}

void gf_resetCallsignChoice()
{
    g_mainWindowState.update(Band::OptionPanel, [](WindowFields& f) { f.callsignAircraftText.clear(); });
    // One empty entry replaces the choices. List and setting are both emptied before the combo box
    // is filled again, so that the old callsign does not return to it.
    g_callsignChoices->replace({""});
    CALLSIGN_2_OBJECTID.set("");
    gf_fillCallsignObjectIdCombo();
    ShellPort& port = gf_shellPort();
    // With no callsign chosen there is nothing to pick or to block, so the combo box and the block
    // button are both disabled.
    port.enableControl(CALLSIGN_2_OBJECTID.controlId(), false);
    port.enableControl(BLOCK_BUTTON.controlId(), false);
}
