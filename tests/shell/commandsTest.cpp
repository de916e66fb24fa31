// Clicks and selections in the option panel: what is saved, what the user is
// told, and that the worker is only ever asked, never touched.
#include "app/commands.h"

#include "app/editBoxes.h"
#include "app/shellState.h"
#include "app/windowState.h"
#include "core/fileUtil.h"
#include "core/parameterStore.h"
#include "core/parameters.h"
#include "core/stopState.h"
#include "core/textConvert.h"
#include "tests/support/fakeShellPort.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tests/support/testSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// The query throws when throwOnQuery is set and otherwise answers fileLoaded, while dirtyMarks
// counts how often a handler marked the parking data for rework. Tests compare that count exactly,
// so a second mark for one click fails as well as a missing one.
class FakeTraffic : public TrafficSeam {
public:
    bool airportFileLoaded() override
    {
        // The throw comes before the answer, so fileLoaded has no effect while throwOnQuery is
        // set.
        if (throwOnQuery) {
            throw std::runtime_error("parking file state unreadable");
        }
        return fileLoaded;
    }
    void markAirportFileDirty() override { ++dirtyMarks; }
    bool fileLoaded = false;
    bool throwOnQuery = false;
    int dirtyMarks = 0;
};

// Its one flag decides how a rescan click is treated: while awaiting is true the shell restarts
// for it, otherwise the scan waits for the next start.
class FakeRealTraffic : public RealTrafficSeam {
public:
    bool awaitingRealTraffic() override { return awaiting; }
    bool awaiting = false;
};

// Only the worker may clear the livery tables.
class FakeLiveries : public LiverySeam {
public:
    // Counts calls so that tests can demand zero. A handler that wants the tables cleared has to
    // raise the liveryClear request instead.
    void clearLiveryDatabase() override { ++clears; }
    int clears = 0;
};

// The row order is also the order of names in pendingRequests, so expected lists with several
// names must follow it. The count must match the rows: a larger one would leave null pointers that
// the loops dereference. A flag without a row is neither cleared by resetAll nor noticed by the
// tests.
const std::array<std::pair<const char*, std::atomic<bool>*>, 11> REQUESTS{{
    {"reread", &g_windowRequests.reread},
    {"flushStatic", &g_windowRequests.flushStatic},
    {"callsignList", &g_windowRequests.callsignList},
    {"callsignLookup", &g_windowRequests.callsignLookup},
    {"block", &g_windowRequests.block},
    {"parkingRenewal", &g_windowRequests.parkingRenewal},
    {"navLights", &g_windowRequests.navLights},
    {"liveMaximum", &g_windowRequests.liveMaximum},
    {"autoRange", &g_windowRequests.autoRange},
    {"simulatorSwitched", &g_windowRequests.simulatorSwitched},
    {"liveryClear", &g_windowRequests.liveryClear},
}};

// Reads the flags without clearing them and returns an empty list when none is set. Comparing the
// whole list also catches a request that was raised but not expected.
std::vector<std::string> pendingRequests()
{
    std::vector<std::string> names;
    for (const auto& [name, flag] : REQUESTS) {
        if (flag->load()) {
            names.emplace_back(name);
        }
    }
    return names;
}

// The parameters are globals that outlive each fixture, so a value set by one test or table row
// would otherwise leak into the next.
void resetParameters()
{
    const ParameterGroups groups = gf_storedParameterGroups();
    for (auto* p : groups.bools) {
        p->set(p->defaultValue());
    }
    for (auto* p : groups.checkboxes) {
        p->set(p->defaultValue());
    }
    for (auto* p : groups.ints) {
        p->set(p->defaultValue());
    }
    for (auto* p : groups.intsWithControl) {
        p->set(p->defaultValue());
    }
    for (auto* p : groups.strings) {
        p->set(p->defaultValue());
    }
    for (auto* p : groups.stringsWithControl) {
        p->set(p->defaultValue());
    }
    // These are set by name, so their start values do not depend on membership in the stored
    // groups.
    ALL_INSTALL_PATH.set("");
    CALLSIGN_2_OBJECTID.set("");
    // A single empty entry is the empty state of the list, the same one that blocking a callsign
    // is expected to leave behind.
    g_callsignChoices->replace({""});
    MAX_FIT_FL.set(MAX_FIT_FL.defaultValue());
}

// A fresh window, settings file, request set and stop state per test, with
// the worker's parts replaced by fakes.
class Commands : public ::testing::Test {
protected:
    // The order matters: resetAll deletes whatever g_parametersFile names, so the path must
    // already point into the temporary directory by then.
    void SetUp() override
    {
        m_previousParametersFile = g_parametersFile;
        g_parametersFile = m_dir / "parameters.xml";
        m_previousParts = gf_subsystems();
        // The seams receive plain addresses of fixture members. A null slot means the test
        // supplies no fake for that part.
        gf_plugSubsystems({nullptr, nullptr, &liveries, nullptr, &realTraffic, &traffic});
        resetAll();
    }
    // Runs before the fixture's members are destroyed, so the global seams never point at dead
    // fakes. Resetting the stop state keeps a restart requested here from leaking into the next
    // test.
    void TearDown() override
    {
        gf_plugSubsystems(m_previousParts);
        g_parametersFile = m_previousParametersFile;
        gf_resetStopState();
    }

    // Also called at the top of each table row, so rows do not depend on their order. A row must
    // do its own setup after this call, or the setup is wiped.
    void resetAll()
    {
        resetParameters();
        for (const auto& [name, flag] : REQUESTS) {
            flag->store(false);
        }
        g_msfs2020.store(true);
        // The three range values agree with each other: 40 nautical miles are 40 * 1852 = 74080
        // metres. Tests for other controls rely on 40.0 staying untouched.
        g_manualRange.store(40);
        g_rangeNm.store(40.0);
        g_rangeMetres.store(40 * 1852);
        g_userMaxLive.store(500);
        g_secondsCounter.store(0);
        gf_resetStopState();
        g_mainWindowState.reset();
        // With an error code the removal does not throw, and a file that does not exist is not an
        // error. That is the usual case, since many rows save nothing.
        std::error_code ignored;
        std::filesystem::remove(g_parametersFile, ignored);
        // Assigns into the existing object, so the address handed to gf_plugSubsystems stays valid
        // while flags and counter go back to their start values.
        traffic = FakeTraffic{};
        realTraffic.awaiting = false;
        liveries.clears = 0;
        // Emptying these maps lets a test tell a control the handler set from one it left alone,
        // by looking for the key.
        fake.port.checks.clear();
        fake.port.enabled.clear();
        fake.port.controlTexts.clear();
        fake.port.invalidated.clear();
        fake.port.topmost = false;
    }

    // Yields std::nullopt when nothing is stored under the name, which differs from a stored empty
    // string. Some tests depend on that difference.
    static std::optional<std::string> saved(const std::string& name) { return testSettings::saved(name); }
    static std::string message() { return g_mainWindowState.snapshot().messageText; }
    // Sends notification code 0 with neither index nor text, so the handler has to find the box's
    // state through the port.
    static bool click(std::uint16_t controlId) { return gf_HandleWMCOMMAND({controlId, 0, {}, {}}); }
    // Sends notification code 1. Without a text argument the event still carries an empty string,
    // not a missing one; the missing case is built by hand in the test for ignored events.
    static bool select(std::uint16_t controlId, int index, std::string text = {})
    {
        return gf_HandleWMCOMMAND({controlId, 1, index, std::move(text)});
    }
    // A value that is not in the list gives choices.size(), an index the handler refuses, so a
    // wrong table entry fails the test instead of picking a neighbour. Exact comparison is fine
    // for the hours used here, as 24, 5 and 0.5 have exact float forms.
    static int indexOf(const std::vector<float>& choices, float value)
    {
        return static_cast<int>(std::find(choices.begin(), choices.end(), value) - choices.begin());
    }
    static int indexOf(const std::vector<std::int32_t>& choices, std::int32_t value)
    {
        return static_cast<int>(std::find(choices.begin(), choices.end(), value) - choices.begin());
    }

    TempDir m_dir{"bwx-commands"};
    ScopedFakeShellPort fake;
    FakeTraffic traffic;
    FakeRealTraffic realTraffic;
    FakeLiveries liveries;

private:
    std::filesystem::path m_previousParametersFile;
    Subsystems m_previousParts{};
};

// Shown before an event to separate two outcomes: if it is still there afterwards, the handler
// wrote no message; if the text is empty, the handler cleared it.
constexpr const char* KEPT = "before";

TEST_F(Commands, CheckboxClickTogglesSavesAndReports)
{
    // Each row describes one click from a known state. The enabled list names controls that must
    // have been set, without forbidding others, whereas requests must match completely.
    struct Case {
        const char* name;
        CheckboxParameter* parameter;
        bool checkedBefore;
        bool fileLoaded;
        const char* message; // KEPT: the earlier message stays
        std::vector<std::pair<std::uint16_t, bool>> enabled;
        std::vector<std::string> requests;
        int dirtyMarks;
        bool topmost;
    };
    // Pairs of rows show what decides a result. Stub suppression reports when switched on and
    // clears the message when switched off. Learn soft marks the parking data once with a file
    // loaded and not at all without one, while auto range marks it even without a file.
    const Case cases[] = {
        {"scan liveries off", &SCAN_LIVERIES, true, false, "", {}, {}, 0, false},
        {"scan liveries on after RealTraffic connected",
         &SCAN_LIVERIES,
         false,
         false,
         "Your liveries will be scanned at the next start of Brindlewax, recommended after you have add/removed AI "
         "aircraft models/liveries",
         {},
         {},
         0,
         false},
        {"livery groups by hand",
         &LIG_AUTOMATIC,
         true,
         false,
         "The liveries defined by your lfolder parameters will be scanned",
         {{AI_PACKAGE_SELECTOR.controlId(), false}},
         {},
         0,
         false},
        {"livery groups automatic",
         &LIG_AUTOMATIC,
         false,
         false,
         "",
         {{AI_PACKAGE_SELECTOR.controlId(), true}},
         {},
         0,
         false},
        {"prioritize on",
         &LIG_PRIORITIZE,
         false,
         false,
         "Liveries, for airl+model, in lower lfolders that are already available will be skipped",
         {},
         {},
         0,
         false},
        {"suppress stub on",
         &SUPPRESS_STUB,
         false,
         false,
         "Exclude FSLTL-liveries titles ending with _STUB from scan",
         {},
         {},
         0,
         false},
        {"suppress stub off", &SUPPRESS_STUB, true, false, "", {}, {}, 0, false},
        {"log off", &LOG, true, false, KEPT, {}, {}, 0, false},
        {"always on top", &ALWAYS_ON_TOP, false, false, "Brindlewax's window will remain visible", {}, {}, 0, true},
        {"not on top", &ALWAYS_ON_TOP, true, false, "", {}, {}, 0, false},
        {"nav lights off", &NAV_LIGHTS_WHILE_PARKED, true, false, KEPT, {}, {"navLights"}, 0, false},
        {"learn soft with parking file", &LEARN_SOFT, true, true, KEPT, {}, {}, 1, false},
        {"learn soft without parking file", &LEARN_SOFT, true, false, KEPT, {}, {}, 0, false},
        {"helicopters off", &HELICOPTERS, true, false, KEPT, {}, {}, 0, false},
        {"aerowinx on",
         &AEROWINX,
         false,
         false,
         "Aerowinx mode is only for users of the Aerowinx simulator: restart Brindlewax to apply it",
         {},
         {},
         0,
         false},
        {"aerowinx off", &AEROWINX, true, false, "", {}, {}, 0, false},
        {"guid changes off",
         &GUID_CHANGES,
         true,
         false,
         "Be aware, no more livery updates: you miss correct data for Learn, LittleNavMap, etc!",
         {},
         {},
         0,
         false},
        {"auto range on",
         &AUTO_RANGE,
         false,
         false,
         KEPT,
         {{RANGE.controlId(), false}, {AR_ABOVE_HEIGHT.controlId(), true}},
         {"autoRange"},
         1,
         false},
        {"airborne only",
         &AIRBORNE_ONLY,
         false,
         false,
         "Be aware, airborne live traffic only!  (greater than 300 ft above ground ...)",
         {},
         {},
         0,
         false},
        {"no avoidance in the air",
         &COLLISION_USER_AIR,
         true,
         false,
         "Be aware, no collision avoidance with user aircraft in the air",
         {},
         {},
         0,
         false},
        {"no avoidance on the ground",
         &COLLISION_USER_GND,
         true,
         false,
         "Be aware, no collision avoidance with user aircraft on the ground",
         {},
         {},
         0,
         false},
        {"avoidance on the ground", &COLLISION_USER_GND, false, false, "", {}, {}, 0, false},
        {"no live vs parked avoidance",
         &COLLISION_LIVE_PARKED_GND,
         true,
         false,
         "Be aware, no collision avoidance with live aircraft vs parked static on the ground",
         {},
         {},
         0,
         false},
        {"straight pushbacks", &STRAIGHT_PBS_ONLY, false, false, KEPT, {}, {}, 0, false},
        {"park fake without parking file", &PARK_FAKE, false, false, KEPT, {}, {}, 0, false},
        {"initial load only with parking file",
         &INITIAL_LOAD_ONLY,
         false,
         true,
         "Initial Load Only: static parked aircraft are generated once, no renewal every 20 minutes",
         {},
         {},
         1,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        traffic.fileLoaded = c.fileLoaded;
        // Box and parameter start out equal, as they would in a running window. The click carries
        // no new state, so the handler itself must flip the box.
        fake.port.checks[c.parameter->controlId()] = c.checkedBefore;
        c.parameter->set(c.checkedBefore);
        // Has to follow resetAll, which resets the window state that holds the message.
        gf_showMessage(KEPT, false);

        EXPECT_TRUE(click(c.parameter->controlId()));

        // For example, a box checked before must end up unchecked, with the parameter false and
        // the text "false" in the file.
        const bool on = !c.checkedBefore;
        EXPECT_EQ(fake.port.checks[c.parameter->controlId()], on);
        EXPECT_EQ(c.parameter->value(), on);
        EXPECT_EQ(saved(c.parameter->name()), on ? "true" : "false");
        EXPECT_EQ(message(), c.message);
        for (const auto& [id, enabled] : c.enabled) {
            // The map was emptied by resetAll, so a key here proves that this click set the
            // control, not just that its state happens to fit.
            EXPECT_EQ(fake.port.enabled.count(id), 1u) << id;
            EXPECT_EQ(fake.port.isControlEnabled(id), enabled) << id;
        }
        EXPECT_EQ(pendingRequests(), c.requests);
        EXPECT_EQ(traffic.dirtyMarks, c.dirtyMarks);
        EXPECT_EQ(fake.port.topmost, c.topmost);
        // No row may stop the program. Even the row that switches the livery scan on only waits
        // for the next start, because awaiting is false here.
        EXPECT_EQ(g_exitReason.load(), ExitReason::NotYetSet);
        EXPECT_EQ(liveries.clears, 0);
    }
}

TEST_F(Commands, RescanRestartsOnlyWhileRealTrafficIsAwaited)
{
    struct Case {
        const char* name;
        CheckboxParameter* parameter;
        bool awaiting;
        bool stopBefore;
        const char* message;
        ExitReason reason;
        int countdown;
        std::vector<std::string> requests;
    };
    // While RealTraffic is awaited, a rescan stops with NewSettings and a countdown of 2, and
    // liveries also raise liveryClear. In the last row a stop with SimWasClosed and countdown 0
    // came first, so both stay, though the message is still shown.
    const Case cases[] = {
        {"airports before RealTraffic",
         &SCAN_AIRPORTS,
         true,
         false,
         "Your airports will be scanned",
         ExitReason::NewSettings,
         2,
         {}},
        {"airports after RealTraffic",
         &SCAN_AIRPORTS,
         false,
         false,
         "Your airports will be scanned at the next start of Brindlewax, recommended after you have add/removed "
         "airports",
         ExitReason::NotYetSet,
         0,
         {}},
        {"liveries before RealTraffic",
         &SCAN_LIVERIES,
         true,
         false,
         "Your liveries will be scanned",
         ExitReason::NewSettings,
         2,
         {"liveryClear"}},
        {"a stop already under way keeps its reason",
         &SCAN_AIRPORTS,
         true,
         true,
         "Your airports will be scanned",
         ExitReason::SimWasClosed,
         0,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        realTraffic.awaiting = c.awaiting;
        fake.port.checks[c.parameter->controlId()] = false;
        c.parameter->set(false);
        if (c.stopBefore) {
            // Must come before the click, since the row tests that the first stop request wins
            // over a later one.
            gf_requestStop(ExitReason::SimWasClosed, 0);
        }

        EXPECT_TRUE(click(c.parameter->controlId()));

        EXPECT_EQ(saved(c.parameter->name()), "true");
        EXPECT_EQ(message(), c.message);
        EXPECT_EQ(g_exitReason.load(), c.reason);
        EXPECT_EQ(g_restartCountdown.load(), c.countdown);
        // The flag is derived from the expected reason: it is false only in the row that ends with
        // NotYetSet.
        EXPECT_EQ(g_stopRequested.load(), c.reason != ExitReason::NotYetSet);
        EXPECT_EQ(pendingRequests(), c.requests);
        EXPECT_EQ(liveries.clears, 0);
    }
}

TEST_F(Commands, AutoRangeOffRestoresTheManualRange)
{
    // Switching on must copy 30 from RANGE into g_manualRange. The 5 stored beforehand is a stale
    // value that would show up if the copy were missing.
    RANGE.set(30);
    g_manualRange.store(5);
    AUTO_RANGE.set(false);
    fake.port.checks[AUTO_RANGE.controlId()] = false;
    // An assertion, because the second half is meaningless unless this click switched the
    // automatic range on.
    ASSERT_TRUE(click(AUTO_RANGE.controlId()));
    EXPECT_EQ(g_manualRange.load(), 30);
    EXPECT_TRUE(g_windowRequests.autoRange.load());

    // The worker's automatic radius meanwhile.
    RANGE.set(10);
    // Both values now differ from the manual 30, so the checks below can pass only if the second
    // click restores it.
    g_rangeNm.store(10.0);
    gf_showMessage(KEPT, false);

    ASSERT_TRUE(click(AUTO_RANGE.controlId()));
    EXPECT_EQ(saved("AUTO_RANGE"), "false");
    // The 30 kept in g_manualRange returns to the parameter, to both radii (30 * 1852 = 55560
    // metres) and to the text in the control.
    EXPECT_EQ(RANGE.value(), 30);
    EXPECT_EQ(g_rangeNm.load(), 30.0);
    EXPECT_EQ(g_rangeMetres.load(), 30 * 1852);
    EXPECT_EQ(fake.port.controlTexts[RANGE.controlId()], u"30");
    // The reverse of switching on: the range box can be used again and the height limit for the
    // automatic range cannot.
    EXPECT_TRUE(fake.port.isControlEnabled(RANGE.controlId()));
    EXPECT_FALSE(fake.port.isControlEnabled(AR_ABOVE_HEIGHT.controlId()));
    EXPECT_EQ(message(), "");
}

TEST_F(Commands, MaxFitHoursChoiceStoresMaxFit)
{
    struct Case {
        const char* name;
        float hours;
        int maxFit;
    };
    // The stored number is twice the hours minus one: 24 hours give 47, 5 hours give 9, and half
    // an hour gives 0, the lowest.
    const Case cases[] = {{"longest", 24.0f, 47}, {"shortest", 0.5f, 0}, {"five hours", 5.0f, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        // 20 is none of the expected results, so an unchanged value cannot pass for a correct one.
        MAX_FIT.set(20);
        // Without a loaded parking file no response delay would be announced. With the counter at
        // 14, the next multiple of 15 is one second away.
        traffic.fileLoaded = true;
        g_secondsCounter.store(14);

        EXPECT_TRUE(select(MAX_FIT_FL.controlId(), indexOf(MAX_FIT_FL.choices(), c.hours)));

        EXPECT_EQ(MAX_FIT_FL.value(), c.hours);
        EXPECT_EQ(MAX_FIT.value(), c.maxFit);
        EXPECT_EQ(saved("MAX_FIT"), std::to_string(c.maxFit));
        // Only the derived MAX_FIT goes to the file; the hours are not saved under their own name.
        EXPECT_EQ(saved("MAX_FIT_FL"), std::nullopt);
        EXPECT_EQ(message(), "Brindlewax will respond in 1 second ...");
    }
}

TEST_F(Commands, ResponseDelayFollowsTheSecondsCounter)
{
    struct Case {
        const char* name;
        bool fileLoaded;
        bool initialLoadOnly;
        std::uint32_t counter;
        const char* message;
        bool renewal;
    };
    // The delay is 15 minus the counter modulo 15. At 44 the remainder is 14, which leaves 1 and
    // the singular "second"; at 0 and at 30 the remainder is 0, which gives a full 15 and not 0.
    const Case cases[] = {
        {"at a multiple of 15", true, false, 30, "Brindlewax will respond in 15 seconds ...", true},
        {"one second before", true, false, 44, "Brindlewax will respond in 1 second ...", true},
        {"at the start", true, false, 0, "Brindlewax will respond in 15 seconds ...", true},
        {"no parking file", false, false, 44, KEPT, false},
        {"initial load only", true, true, 44, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        traffic.fileLoaded = c.fileLoaded;
        INITIAL_LOAD_ONLY.set(c.initialLoadOnly);
        g_secondsCounter.store(c.counter);
        gf_showMessage(KEPT, false);

        // Called directly, without a window event, so the rows depend only on the file state, the
        // initial load setting and the counter.
        announceResponseDelay();

        EXPECT_EQ(message(), c.message);
        EXPECT_EQ(g_windowRequests.parkingRenewal.load(), c.renewal);
        // With initial load only, the message is cleared and no renewal is requested, yet the data
        // is still marked once. Without a parking file nothing is marked.
        EXPECT_EQ(traffic.dirtyMarks, c.fileLoaded ? 1 : 0);
    }
}

TEST_F(Commands, SimulatorChoiceSwitchesOnceAndLeavesTheLiveriesToTheWorker)
{
    struct Case {
        const char* name;
        const char* before;
        const char* chosen;
        bool switched;
        bool msfs2020After;
    };
    const Case cases[] = {
        {"same 2020", "MSFS 2020", "MSFS 2020", false, true},
        {"same 2024", "MSFS 2024", "MSFS 2024", false, false},
        {"to 2024", "MSFS 2020", "MSFS 2024", true, false},
        {"to 2020", "MSFS 2024", "MSFS 2020", true, true},
    };
    // The two integers serve only as distinct, non-null addresses to use as window handles; their
    // values are never read.
    int airportsBox = 0;
    int liveriesBox = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        SCAN_AIRPORTS.setWindow(&airportsBox);
        SCAN_LIVERIES.setWindow(&liveriesBox);
        fake.port.liveWindows = {SCAN_AIRPORTS.window(), SCAN_LIVERIES.window()};
        // resetAll leaves the checks kept by window handle alone, so they are cleared here to stop
        // one row from satisfying the next.
        fake.port.handleChecks.clear();
        SIM_CHOICE.set(c.before);
        // The flag has to agree with the chosen name before the event, otherwise the row would
        // start from a state that contradicts itself.
        g_msfs2020.store(std::string(c.before) == "MSFS 2020");
        SCAN_AIRPORTS.set(false);
        SCAN_LIVERIES.set(false);
        // Filled in so that clearing on a switch, and leaving alone on a repeated choice, can both
        // be seen.
        ALL_INSTALL_PATH.set("D:\\Old");
        MYSIMADDON24_VERSION.set("1.2.3");

        EXPECT_TRUE(select(SIM_CHOICE.controlId(), c.msfs2020After ? 0 : 1, c.chosen));

        EXPECT_EQ(g_msfs2020.load(), c.msfs2020After);
        EXPECT_EQ(g_windowRequests.simulatorSwitched.load(), c.switched);
        EXPECT_EQ(liveries.clears, 0);
        // Choosing the simulator already in use must have no effect: nothing is saved, no stop is
        // requested and the install path survives.
        if (!c.switched) {
            EXPECT_EQ(saved("SIM_CHOICE"), std::nullopt);
            EXPECT_FALSE(g_stopRequested.load());
            EXPECT_EQ(ALL_INSTALL_PATH.value(), "D:\\Old");
            continue;
        }
        EXPECT_EQ(saved("SIM_CHOICE"), c.chosen);
        EXPECT_EQ(saved("SCAN_AIRPORTS"), "true");
        EXPECT_EQ(saved("SCAN_LIVERIES"), "true");
        EXPECT_TRUE(fake.port.handleChecks[SCAN_AIRPORTS.window()]);
        EXPECT_TRUE(fake.port.handleChecks[SCAN_LIVERIES.window()]);
        EXPECT_EQ(message(), std::string("Switching Simulator to ") + c.chosen);
        EXPECT_EQ(ALL_INSTALL_PATH.value(), "");
        EXPECT_EQ(fake.port.controlTexts[ALL_INSTALL_PATH.controlId()], u"");
        EXPECT_EQ(saved("ALL_INSTALL_PATH"), std::nullopt);
        // Switching to 2024 saves an empty version over the 1.2.3 set above. Switching to 2020
        // writes no entry for it, so the lookup gives std::nullopt.
        EXPECT_EQ(saved("MYSIMADDON24_VERSION"), c.msfs2020After ? std::nullopt : std::optional<std::string>(""));
        EXPECT_EQ(g_exitReason.load(), ExitReason::NewSettings);
        EXPECT_EQ(g_restartCountdown.load(), 3);

        // Switching back before the restart changes no reason or countdown.
        EXPECT_TRUE(select(SIM_CHOICE.controlId(), 0, c.before));
        EXPECT_EQ(g_exitReason.load(), ExitReason::NewSettings);
        EXPECT_EQ(g_restartCountdown.load(), 3);
    }
    // The parameters are global and hold addresses of locals in this test, so they must be
    // detached before it returns. The checks in the loop do not return on failure, so this point
    // is still reached.
    SCAN_AIRPORTS.setWindow(nullptr);
    SCAN_LIVERIES.setWindow(nullptr);
}

TEST_F(Commands, IntegerComboStoresTheChoiceAtTheIndex)
{
    struct Case {
        const char* name;
        IntComboParameter* parameter;
        std::int32_t chosen;
        bool fileLoaded;
        std::int32_t userMaxLive;
        int dirtyMarks;
        std::vector<std::string> requests;
    };
    // The two live maximum rows differ only in the parking file. Without one, g_userMaxLive
    // becomes 25 at once; with one it stays at 500 and the data is marked once. Both raise the
    // liveMaximum request.
    const Case cases[] = {
        {"range", &RANGE, 25, false, 500, 1, {}},
        {"live maximum without parking file", &MAX_LIVE_SEL, 25, false, 25, 0, {"liveMaximum"}},
        {"live maximum with parking file", &MAX_LIVE_SEL, 25, true, 500, 1, {"liveMaximum"}},
        {"matching depth", &MATCHING_DEPTH, 2, false, 500, 0, {}},
        {"park maximum with parking file", &MAX_PARK_SEL, 100, true, 500, 1, {"parkingRenewal"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        traffic.fileLoaded = c.fileLoaded;

        // The text is left empty, so the stored value can come only from the index into the
        // parameter's own choices.
        EXPECT_TRUE(select(c.parameter->controlId(), indexOf(c.parameter->choices(), c.chosen)));

        EXPECT_EQ(c.parameter->value(), c.chosen);
        EXPECT_EQ(saved(c.parameter->name()), std::to_string(c.chosen));
        EXPECT_EQ(g_userMaxLive.load(), c.userMaxLive);
        EXPECT_EQ(traffic.dirtyMarks, c.dirtyMarks);
        EXPECT_EQ(pendingRequests(), c.requests);
        // Only the range box may change the radius; other rows must leave the 40.0 set by
        // resetAll.
        EXPECT_EQ(g_rangeNm.load(), c.parameter == &RANGE ? 25.0 : 40.0);
    }
}

TEST_F(Commands, ComboEventWithoutAUsableSelectionIsIgnored)
{
    struct Case {
        const char* name;
        CommandEvent event;
    };
    // The size of a list is the first index that is not valid, which tests the upper bound
    // exactly. The simulator row has a usable index but no text, and that alone makes it unusable.
    const Case cases[] = {
        {"index past the end", {RANGE.controlId(), 1, static_cast<int>(RANGE.choices().size()), "100"}},
        {"negative index", {RANGE.controlId(), 1, -1, "2"}},
        {"no index", {RANGE.controlId(), 1, std::nullopt, "2"}},
        {"not a selection change", {RANGE.controlId(), 3, 0, "2"}},
        {"hours index past the end", {MAX_FIT_FL.controlId(), 1, static_cast<int>(MAX_FIT_FL.choices().size()), ""}},
        {"simulator without text", {SIM_CHOICE.controlId(), 1, 1, std::nullopt}},
        {"unknown control", {1234, 1, 0, "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();

        EXPECT_FALSE(gf_HandleWMCOMMAND(c.event));

        EXPECT_EQ(RANGE.value(), RANGE.defaultValue());
        EXPECT_EQ(MAX_FIT.value(), MAX_FIT.defaultValue());
        EXPECT_EQ(SIM_CHOICE.value(), SIM_CHOICE.defaultValue());
        // resetAll removed the file, so its absence proves that nothing was saved, not even an
        // unchanged value.
        EXPECT_FALSE(std::filesystem::exists(g_parametersFile));
        EXPECT_FALSE(g_stopRequested.load());
        // An ignored event still asks for one redraw of the option panel, and for no other band.
        EXPECT_EQ(fake.port.invalidated, std::vector<Band>{Band::OptionPanel});
    }
}

TEST_F(Commands, ButtonsAskTheWorkerAndSetTheirControls)
{
    struct Case {
        const char* name;
        std::uint16_t button;
        const char* blockedBefore;
        const char* chosenBefore;
        const char* message;
        const char* blockedAfter;
        std::vector<std::pair<std::uint16_t, bool>> enabled;
        std::vector<std::string> requests;
    };
    // Unblocking with nothing blocked only reports and raises no request. With KLM1234 blocked it
    // names that callsign, clears it and swaps the two buttons. Blocking goes the other way and
    // takes DLH42A from the current choice.
    const Case cases[] = {
        {"unblock with nothing blocked",
         UNBLOCK_BUTTON.controlId(),
         "",
         "",
         "Nothing to block or unblock...",
         "",
         {{BLOCK_BUTTON.controlId(), false}},
         {}},
        {"unblock a callsign",
         UNBLOCK_BUTTON.controlId(),
         "KLM1234",
         "BAW12",
         "no more blocking of live aircraft 'KLM1234'",
         "",
         {{UNBLOCK_BUTTON.controlId(), false}, {BLOCK_BUTTON.controlId(), true}},
         {"block"}},
        {"callsign list",
         CS_OID_BUTTON.controlId(),
         "",
         "",
         KEPT,
         "",
         {{BLOCK_BUTTON.controlId(), false}},
         {"callsignList"}},
        {"block the chosen callsign",
         BLOCK_BUTTON.controlId(),
         "",
         "DLH42A",
         KEPT,
         "DLH42A",
         {{BLOCK_BUTTON.controlId(), false},
          {UNBLOCK_BUTTON.controlId(), true},
          {CALLSIGN_2_OBJECTID.controlId(), false}},
         {"block"}},
        {"re-read",
         REREAD_BUTTON.controlId(),
         "",
         "",
         KEPT,
         "",
         {{REREAD_BUTTON.controlId(), false}, {DESTINATION.controlId(), false}},
         {"reread"}},
        {"flush static",
         FLUSH_STATIC_BUTTON.controlId(),
         "",
         "",
         "All static parked aircraft will be removed ...",
         "",
         {{FLUSH_STATIC_BUTTON.controlId(), false}},
         {"flushStatic"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        BLOCK_CALLSIGN.set(c.blockedBefore);
        CALLSIGN_2_OBJECTID.set(c.chosenBefore);
        // The extra entry and the aircraft text below exist so that the Block button has something
        // visible to clear.
        g_callsignChoices->replace({c.chosenBefore, "XYZ9"});
        g_mainWindowState.update(Band::OptionPanel, [](WindowFields& f) { f.callsignAircraftText = "B738"; });
        gf_showMessage(KEPT, false);

        EXPECT_TRUE(click(c.button));

        EXPECT_EQ(message(), c.message);
        EXPECT_EQ(BLOCK_CALLSIGN.value(), c.blockedAfter);
        for (const auto& [id, enabled] : c.enabled) {
            EXPECT_EQ(fake.port.enabled.count(id), 1u) << id;
            EXPECT_EQ(fake.port.isControlEnabled(id), enabled) << id;
        }
        EXPECT_EQ(pendingRequests(), c.requests);
        // Blocking uses up the choice: the callsign is saved, then the selection, the list and the
        // aircraft text all return to their empty state.
        if (c.button == BLOCK_BUTTON.controlId()) {
            EXPECT_EQ(saved("BLOCK_CALLSIGN"), c.blockedAfter);
            EXPECT_EQ(CALLSIGN_2_OBJECTID.value(), "");
            EXPECT_EQ(g_callsignChoices->items(), std::vector<std::string>{""});
            EXPECT_EQ(g_mainWindowState.snapshot().callsignAircraftText, "");
        }
    }
}

TEST_F(Commands, CallsignChoiceAsksForTheAircraftAndOffersBlock)
{
    struct Case {
        const char* name;
        bool unblockEnabled;
        bool blockEnabled;
    };
    // Block is offered only while Unblock is disabled, so a second callsign cannot be chosen for
    // blocking while one is already blocked.
    const Case cases[] = {{"nothing blocked", false, true}, {"a callsign blocked", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        fake.port.enabled[UNBLOCK_BUTTON.controlId()] = c.unblockEnabled;
        g_mainWindowState.update(Band::OptionPanel, [](WindowFields& f) { f.callsignAircraftText = "B738"; });

        // After resetAll the list holds just one empty entry, so BAW12 can come only from the
        // event's text and not from a lookup at index 1.
        EXPECT_TRUE(select(CALLSIGN_2_OBJECTID.controlId(), 1, "BAW12"));

        EXPECT_EQ(CALLSIGN_2_OBJECTID.value(), "BAW12");
        // The old B738 belongs to the previous callsign and must vanish at once; the new aircraft
        // is only requested here.
        EXPECT_EQ(g_mainWindowState.snapshot().callsignAircraftText, "");
        EXPECT_EQ(pendingRequests(), std::vector<std::string>{"callsignLookup"});
        EXPECT_EQ(fake.port.isControlEnabled(BLOCK_BUTTON.controlId()), c.blockEnabled);
    }
}

TEST_F(Commands, ExceptionInAHandlerIsLoggedAndKeepsTheSavedValue)
{
    // Created before the click so that the line written during the event is captured.
    const testFiles::LogCapture log("bwx-commands-log");
    traffic.throwOnQuery = true;
    // Checked before the click, so the new value is false, which is what the file must hold
    // afterwards.
    fake.port.checks[LEARN_SOFT.controlId()] = true;

    EXPECT_FALSE(click(LEARN_SOFT.controlId()));

    // The value is saved before the parking file is queried, so the exception does not undo it,
    // although the event is reported as not handled.
    EXPECT_EQ(saved("LEARN_SOFT"), "false");
    EXPECT_EQ(log.linesContaining("gf_HandleWMCOMMAND exception parking file state unreadable").size(), 1u);
    // The panel is redrawn even after an exception.
    EXPECT_EQ(fake.port.invalidated.back(), Band::OptionPanel);
}

} // namespace
