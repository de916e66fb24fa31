// Clicks and selections in the option panel. Everything here runs on the GUI
// thread: it saves the setting, writes a note, and hands anything that touches
// the worker's aircraft, liveries or scans to the worker through a request.
#include "app/commands.h"

#include "app/editBoxes.h"
#include "app/radius.h"
#include "app/schedule.h"
#include "app/seams.h"
#include "app/shellPort.h"
#include "app/shellState.h"
#include "app/snap.h"
#include "app/windowState.h"
#include "core/controlPort.h"
#include "core/log.h"
#include "core/parameterStore.h"
#include "core/parameters.h"
#include "core/stopState.h"
#include "core/textUtil.h"
#include "core/version.h"

#include <fmt/format.h>

#include <array>
#include <exception>

namespace {

// Carries the value of the Windows code CBN_SELCHANGE. A combo box event with another notification
// is refused before any rule is looked up.
constexpr std::uint16_t CBN_SELECTION_CHANGED = 1;
// Passed to gf_requestStop together with ExitReason::NewSettings, a reason that lf_decide in the
// close-down answers with a restart unless the user is closing the window.
constexpr int SCAN_RESTART_SECONDS = 2;
constexpr int SWITCH_RESTART_SECONDS = 3;

// The text is a format string chosen at run time, hence fmt::runtime. A text without "{}" comes
// out unchanged because fmt ignores a spare argument, but an unmatched brace would throw, and by
// then the click has already been saved.
void lf_note(const char* text)
{
    gf_showMessage(fmt::format(fmt::runtime(text), PRODUCT_NAME), false);
}

void lf_repaintOptions()
{
    gf_shellPort().invalidate(Band::OptionPanel);
}

bool lf_airportFileLoaded()
{
    return gf_subsystems().traffic->airportFileLoaded();
}

void lf_markAirportFileDirty()
{
    gf_subsystems().traffic->markAirportFileDirty();
}

// ---- Check boxes -----------------------------------------------------------

// What a toggle writes on the message line for one state.
enum class NoteKind { Keep, Clear, Show };
// The text is only pointed to, not copied, so it has to outlive the static rule table. String
// literals do.
struct Note {
    NoteKind kind;
    const char* text; // may hold one "{}" for the product name
};
// KEEP leaves the message line alone. It suits rules without a message and rules whose handler
// writes its own, while CLEAR wipes a warning left by the opposite state.
constexpr Note KEEP{NoteKind::Keep, ""};
constexpr Note CLEAR{NoteKind::Clear, ""};
constexpr Note show(const char* text)
{
    return {NoteKind::Show, text};
}

void lf_apply(const Note& note)
{
    switch (note.kind) {
    case NoteKind::Keep: return;
    case NoteKind::Clear: gf_clearMessage(); return;
    case NoteKind::Show: lf_note(note.text); return;
    }
}

// A rescan only takes effect before the scans of a run are over, that is
// while RealTraffic has not connected yet: then the run restarts at once.
// The worker clears the tables itself, never this thread.
void lf_scanRequested(bool on, const char* restartNote, const char* laterNote, bool clearLiveries)
{
    // Switching a scan off never restarts the run, even while RealTraffic is still awaited; only
    // the message goes.
    if (!on) {
        gf_clearMessage();
        return;
    }
    if (!gf_subsystems().realTraffic->awaitingRealTraffic()) {
        lf_note(laterNote);
        return;
    }
    // Stored before the stop is requested, so a worker that reacts to the stop at once already
    // finds the request.
    if (clearLiveries) {
        g_windowRequests.liveryClear.store(true);
    }
    // Unlike laterNote, restartNote is shown as it stands and not formatted, so a "{}" in it would
    // appear literally on the message line.
    gf_showMessage(restartNote, true);
    gf_requestStop(ExitReason::NewSettings, SCAN_RESTART_SECONDS);
}

void lf_scanLiveries(bool on)
{
    lf_scanRequested(on, "Your liveries will be scanned",
                     "Your liveries will be scanned at the next start of {}, recommended after you have "
                     "add/removed AI aircraft models/liveries",
                     true);
}

void lf_scanAirports(bool on)
{
    // The last argument is false because an airport scan has no need to drop the livery tables.
    lf_scanRequested(on, "Your airports will be scanned",
                     "Your airports will be scanned at the next start of {}, recommended after you have "
                     "add/removed airports",
                     false);
}

// The package selector is usable only while the automatic choice is on, so its enabled state
// follows the box.
void lf_ligAutomatic(bool on)
{
    gf_shellPort().enableControl(AI_PACKAGE_SELECTOR.controlId(), on);
}

void lf_alwaysOnTop(bool on)
{
    gf_shellPort().setTopmost(on);
}

// The new state is not passed on: lf_handleCheckboxes has already stored it in the parameter when
// this runs, so the request only signals that something changed.
void lf_navLights(bool /*on*/)
{
    g_windowRequests.navLights.store(true);
}

void lf_dirtyWhenFileLoaded(bool /*on*/)
{
    if (lf_airportFileLoaded()) {
        lf_markAirportFileDirty();
    }
}

void lf_responseDelay(bool /*on*/)
{
    announceResponseDelay();
}

// The automatic radius reads the user aircraft and the park airports, which
// belong to the worker: switching on only asks the worker to compute it.
void lf_autoRange(bool on)
{
    lf_markAirportFileDirty();
    ShellPort& port = gf_shellPort();
    // Exactly one of the two selectors is usable: the radius while the range is manual, the height
    // while it is automatic.
    port.enableControl(RANGE.controlId(), !on);
    port.enableControl(AR_ABOVE_HEIGHT.controlId(), on);
    if (on) {
        // The hand-picked radius is put aside before the worker is asked for an automatic one. If
        // 40 was chosen, switching on stores 40 in g_manualRange, and switching off later puts 40
        // back into RANGE, the radius and the control.
        g_manualRange.store(RANGE.value());
        g_windowRequests.autoRange.store(true);
        return;
    }
    const std::int32_t manual = g_manualRange.load();
    RANGE.set(manual);
    gf_setRadius(manual);
    gf_refreshIntControl(RANGE);
    gf_clearMessage();
}

// One row describes a whole check box. The handler in then runs last but for the repaint, after
// the parameter is set and saved and the note is applied, so it may read the new value and
// overwrite the note.
struct CheckboxRule {
    CheckboxParameter* parameter;
    Note whenOn;
    Note whenOff;
    void (*then)(bool on); // nullptr: nothing more
    bool repaintLabels;    // the label's colour follows the state
};

// The table is built on the first call and then kept. Its size must match the number of rows: a
// row too many does not compile, while a row too few leaves a null parameter that
// lf_handleCheckboxes would dereference. Adding a check box therefore means raising 24 in both
// places.
const std::array<CheckboxRule, 24>& lf_checkboxRules()
{
    static const std::array<CheckboxRule, 24> rules{{
        {&SCAN_LIVERIES, KEEP, KEEP, lf_scanLiveries, true},
        {&LIG_AUTOMATIC, CLEAR, show("The liveries defined by your lfolder parameters will be scanned"),
         lf_ligAutomatic, false},
        {&LIG_PRIORITIZE,
         show("Liveries, for airl+model, in lower lfolders that are already available will be skipped"), CLEAR, nullptr,
         false},
        {&SUPPRESS_STUB, show("Exclude FSLTL-liveries titles ending with _STUB from scan"), CLEAR, nullptr, false},
        {&LOG, KEEP, KEEP, nullptr, false},
        {&ALWAYS_ON_TOP, show("{}'s window will remain visible"), CLEAR, lf_alwaysOnTop, true},
        {&SCAN_AIRPORTS, KEEP, KEEP, lf_scanAirports, true},
        {&NAV_LIGHTS_WHILE_PARKED, KEEP, KEEP, lf_navLights, false},
        {&LEARN_SOFT, KEEP, KEEP, lf_dirtyWhenFileLoaded, false},
        {&LIGHT_AIRCRAFT, KEEP, KEEP, nullptr, false},
        {&HELICOPTERS, KEEP, KEEP, nullptr, false},
        {&HIGH_PERF_AIRCRAFT, KEEP, KEEP, nullptr, false},
        {&AEROWINX, show("Aerowinx mode is only for users of the Aerowinx simulator: restart {} to apply it"), CLEAR,
         nullptr, false},
        {&GUID_CHANGES, CLEAR,
         show("Be aware, no more livery updates: you miss correct data for Learn, LittleNavMap, etc!"), nullptr, true},
        {&AUTO_RANGE, KEEP, KEEP, lf_autoRange, false},
        {&AIRBORNE_ONLY, show("Be aware, airborne live traffic only!  (greater than 300 ft above ground ...)"), CLEAR,
         nullptr, true},
        {&COLLISION_USER_AIR, CLEAR, show("Be aware, no collision avoidance with user aircraft in the air"), nullptr,
         false},
        {&COLLISION_USER_GND, CLEAR, show("Be aware, no collision avoidance with user aircraft on the ground"), nullptr,
         false},
        {&COLLISION_LIVE_PARKED_GND, CLEAR,
         show("Be aware, no collision avoidance with live aircraft vs parked static on the ground"), nullptr, false},
        {&STRAIGHT_PBS_ONLY, KEEP, KEEP, nullptr, false},
        {&PARK_FAKE, KEEP, KEEP, lf_responseDelay, false},
        {&WEEK, KEEP, KEEP, lf_responseDelay, false},
        {&PARK_SOFT, KEEP, KEEP, lf_responseDelay, false},
        {&INITIAL_LOAD_ONLY,
         show("Initial Load Only: static parked aircraft are generated once, no renewal every 20 minutes"), CLEAR,
         lf_dirtyWhenFileLoaded, true},
    }};
    return rules;
}

// The boxes are plain check boxes: the click toggles nothing by itself.
bool lf_handleCheckboxes(std::uint16_t controlId)
{
    for (const CheckboxRule& rule : lf_checkboxRules()) {
        if (rule.parameter->controlId() != controlId) {
            continue;
        }
        ShellPort& port = gf_shellPort();
        // The new state is the opposite of what the control shows, not of the parameter. A box
        // that is unchecked when the click arrives gives on = true, and the control is then set to
        // match.
        const bool on = !port.isChecked(controlId);
        port.setChecked(controlId, on);
        rule.parameter->set(on);
        gf_saveBoolParameter(*rule.parameter);
        // The note goes out before the handler so that a message from the handler, such as the
        // delay told by announceResponseDelay, is the one that stays.
        lf_apply(on ? rule.whenOn : rule.whenOff);
        if (rule.then != nullptr) {
            rule.then(on);
        }
        // gf_currentDisplayInputs reads label colours from the parameters, so the panel has to be
        // painted again once the parameter has changed.
        if (rule.repaintLabels) {
            lf_repaintOptions();
        }
        return true;
    }
    return false;
}

// ---- Push buttons ----------------------------------------------------------

bool lf_handleButtons(std::uint16_t controlId)
{
    ShellPort& port = gf_shellPort();
    if (controlId == UNBLOCK_BUTTON.controlId()) {
        if (BLOCK_CALLSIGN.value().empty()) {
            gf_showMessage("Nothing to block or unblock...", false);
        } else {
            gf_unblockCallsign();
        }
        // Evaluated after the unblocking: blocking becomes possible again only if a callsign is
        // still chosen in the list.
        port.enableControl(BLOCK_BUTTON.controlId(), !CALLSIGN_2_OBJECTID.value().empty());
        return true;
    }
    if (controlId == CS_OID_BUTTON.controlId()) {
        g_windowRequests.callsignList.store(true);
        port.enableControl(BLOCK_BUTTON.controlId(), false);
        return true;
    }
    if (controlId == BLOCK_BUTTON.controlId()) {
        // A copy, so the text stays usable for blocking whatever happens to the parameter. The
        // choice itself is reset only after the block has been applied.
        const std::string chosen = CALLSIGN_2_OBJECTID.value();
        if (chosen.empty()) {
            gf_showMessage("Nothing to block or unblock...", false);
        } else {
            gf_applyBlockCallsign(chosen);
            gf_resetCallsignChoice();
        }
        // Greyed on both paths: either there was nothing to block, or the choice has just been
        // used up.
        port.enableControl(BLOCK_BUTTON.controlId(), false);
        return true;
    }
    if (controlId == REREAD_BUTTON.controlId()) {
        // The button and the destination box are greyed as soon as the request is stored, which
        // keeps a second click or a changed destination from mixing with the pending reread.
        g_windowRequests.reread.store(true);
        port.enableControl(REREAD_BUTTON.controlId(), false);
        port.enableControl(DESTINATION.controlId(), false);
        return true;
    }
    if (controlId == FLUSH_STATIC_BUTTON.controlId()) {
        gf_showMessage("All static parked aircraft will be removed ...", false);
        g_windowRequests.flushStatic.store(true);
        port.enableControl(FLUSH_STATIC_BUTTON.controlId(), false);
        return true;
    }
    return false;
}

// ---- Combo boxes -----------------------------------------------------------

// The simulator's liveries, scans and install path all change with it. Only
// the settings are touched here; the worker drops the livery cache and the
// scan state in its close-down, after the restart was requested.
void lf_switchSimulator()
{
    const bool msfs2020 = g_msfs2020.load();
    // Both scans are forced on, saved and shown as checked, because the results belong to the
    // simulator being left. They survive the restart: lf_decide switches them off only when the
    // reason is something other than NewSettings.
    for (CheckboxParameter* scan : {&SCAN_AIRPORTS, &SCAN_LIVERIES}) {
        scan->set(true);
        gf_saveBoolParameter(*scan);
        gf_setCheckbox(*scan);
    }
    gf_showMessage(fmt::format("Switching Simulator to {}", msfs2020 ? "MSFS 2020" : "MSFS 2024"), true);
    ALL_INSTALL_PATH.set("");
    gf_refreshEditControl(ALL_INSTALL_PATH);
    if (!msfs2020) {
        MYSIMADDON24_VERSION.setAndSave("");
    }
    // Must be set before the stop is requested. The close-down takes this flag with an exchange in
    // lf_forgetSimulatorState, and a flag raised after that point would leave the old liveries and
    // scan state in place for the next run.
    g_windowRequests.simulatorSwitched.store(true);
    gf_requestStop(ExitReason::NewSettings, SWITCH_RESTART_SECONDS);
}

void lf_simChoice(const std::string& text)
{
    // The mode is stored first because lf_switchSimulator reads it back for its message and for
    // the version reset. Any text other than "MSFS 2020" selects the 2024 mode.
    g_msfs2020.store(text == "MSFS 2020");
    lf_switchSimulator();
}

void lf_callsignChosen(const std::string& /*text*/)
{
    // The aircraft text of the previous callsign is cleared at once, so it is not shown beside the
    // new choice while the worker looks it up.
    g_mainWindowState.update(Band::OptionPanel, [](WindowFields& f) { f.callsignAircraftText.clear(); });
    g_windowRequests.callsignLookup.store(true);
    ShellPort& port = gf_shellPort();
    // Blocking is offered only while unblocking is not, so the two buttons are not both usable
    // after a choice.
    port.enableControl(BLOCK_BUTTON.controlId(), !port.isControlEnabled(UNBLOCK_BUTTON.controlId()));
}

struct TextComboRule {
    EditParameter* parameter;
    bool saved; // a setting of parameters.xml
    void (*then)(const std::string& text);
};

// The callsign choice comes from the live feed and lasts for this run only,
// so it is not written to parameters.xml.
const std::array<TextComboRule, 3>& lf_textComboRules()
{
    static const std::array<TextComboRule, 3> rules{{
        {&SIM_CHOICE, true, lf_simChoice},
        {&AI_PACKAGE_SELECTOR, true, nullptr},
        {&CALLSIGN_2_OBJECTID, false, lf_callsignChosen},
    }};
    return rules;
}

void lf_rangeChosen(std::int32_t value)
{
    gf_setRadius(value);
    lf_markAirportFileDirty();
}

void lf_maxLiveChosen(std::int32_t value)
{
    // With an airport file loaded the new maximum counts as a change to that file; without one it
    // is kept in g_userMaxLive. The worker is asked to apply it in both cases.
    if (lf_airportFileLoaded()) {
        lf_markAirportFileDirty();
    } else {
        g_userMaxLive.store(value);
    }
    g_windowRequests.liveMaximum.store(true);
}

void lf_parkingChosen(std::int32_t /*value*/)
{
    announceResponseDelay();
}

// The handler gets the value read back from the parameter after clamping, which may differ from
// the selected entry.
struct IntComboRule {
    IntComboParameter* parameter;
    void (*then)(std::int32_t value); // nullptr: nothing more
};

const std::array<IntComboRule, 8>& lf_intComboRules()
{
    // MAX_FIT_FL is not in this table because its choices are floats; lf_handleComboBoxes deals
    // with it separately. The size must match the rows, as a missing one would leave a null
    // parameter.
    static const std::array<IntComboRule, 8> rules{{
        {&MATCHING_DEPTH, nullptr},
        {&MAX_PARK_SEL, lf_parkingChosen},
        {&parking_percentage, lf_parkingChosen},
        {&RANGE, lf_rangeChosen},
        {&AIRP_RANGE, nullptr},
        {&AR_ABOVE_HEIGHT, nullptr},
        {&AIRP_HEIGHT, nullptr},
        {&MAX_LIVE_SEL, lf_maxLiveChosen},
    }};
    return rules;
}

// The choice at a combo box's selected index; the index comes from the
// window, so it is checked against the list.
template <class T>
const T* lf_choiceAt(const std::vector<T>& choices, const CommandEvent& event)
{
    // The tests run in this order so that the index is known to exist and not to be negative
    // before it is cast to an unsigned type. With five choices, 0 to 4 are accepted, while -1, 5
    // and a missing index give nullptr.
    if (!event.selectedIndex || *event.selectedIndex < 0 ||
        static_cast<std::size_t>(*event.selectedIndex) >= choices.size()) {
        return nullptr;
    }
    return &choices[static_cast<std::size_t>(*event.selectedIndex)];
}

bool lf_handleTextCombo(const TextComboRule& rule, const CommandEvent& event)
{
    if (!event.selectedText) {
        return false;
    }
    const std::string& text = *event.selectedText;
    // Selecting the current text again counts as handled but does nothing. For the simulator
    // choice this avoids a needless switch and restart.
    if (text == rule.parameter->value()) {
        return true;
    }
    rule.parameter->set(text);
    if (rule.saved) {
        gf_saveStringParameter(*rule.parameter);
    }
    if (rule.then != nullptr) {
        rule.then(text);
    }
    return true;
}

bool lf_handleIntCombo(const IntComboRule& rule, const CommandEvent& event)
{
    const std::int32_t* choice = lf_choiceAt(rule.parameter->choices(), event);
    if (choice == nullptr) {
        return false;
    }
    // There is no test for an unchanged value here, so picking the same entry again saves it and
    // runs the handler once more.
    rule.parameter->setClamped(*choice);
    gf_saveIntParameter(*rule.parameter);
    if (rule.then != nullptr) {
        rule.then(rule.parameter->value());
    }
    return true;
}

// MAX_FIT_FL is the hours view of MAX_FIT: only MAX_FIT is stored.
bool lf_handleMaxFitHours(const CommandEvent& event)
{
    const float* hours = lf_choiceAt(MAX_FIT_FL.choices(), event);
    if (hours == nullptr) {
        return false;
    }
    MAX_FIT_FL.set(*hours);
    // The hours are converted to the integer scale of MAX_FIT before saving, so the two parameters
    // have to be set together to stay in step.
    MAX_FIT.set(gf_maxFitFloat2Int(*hours));
    gf_saveIntParameter(MAX_FIT);
    if (lf_airportFileLoaded()) {
        announceResponseDelay();
    }
    return true;
}

bool lf_handleComboBoxes(const CommandEvent& event)
{
    if (event.notification != CBN_SELECTION_CHANGED) {
        return false;
    }
    for (const TextComboRule& rule : lf_textComboRules()) {
        if (rule.parameter->controlId() == event.controlId) {
            // The first rule with a matching control ends the search, even when its handler
            // returns false for lack of a selection.
            return lf_handleTextCombo(rule, event);
        }
    }
    for (const IntComboRule& rule : lf_intComboRules()) {
        if (rule.parameter->controlId() == event.controlId) {
            return lf_handleIntCombo(rule, event);
        }
    }
    if (MAX_FIT_FL.controlId() == event.controlId) {
        return lf_handleMaxFitHours(event);
    }
    return false;
}

} // namespace

bool gf_HandleWMCOMMAND(const CommandEvent& event)
{
    try {
        // The handlers are tried in turn and the first true ends the chain. Only the combo box
        // handler looks at the notification code.
        if (lf_handleButtons(event.controlId) || lf_handleCheckboxes(event.controlId) || lf_handleComboBoxes(event)) {
            return true;
        }
    } catch (const std::exception& e) {
        // The exception is logged and goes no further. Control then falls through to the repaint
        // and the false result, the same way as for a command nobody handled.
        gf_logAlert(gf_formatWhereWhat("{} exception {}", "gf_HandleWMCOMMAND", e.what()));
    }
    lf_repaintOptions();
    return false;
}

// A parking option takes effect at the worker's next 15-second step, when the
// static parking is computed again.
void announceResponseDelay()
{
    if (!lf_airportFileLoaded()) {
        return;
    }
    lf_markAirportFileDirty();
    // With Initial Load Only there is no renewal to announce or request. The file is still marked
    // dirty above, so the changed option is not lost.
    if (INITIAL_LOAD_ONLY.value()) {
        gf_clearMessage();
        return;
    }
    const int seconds = gf_secondsToNextFifteen(g_secondsCounter.load());
    gf_showMessage(
        fmt::format("{} will respond in {} second{} ...", PRODUCT_NAME, seconds, gf_pluralSuffixInt(seconds)), false);
    g_windowRequests.parkingRenewal.store(true);
}
