// The SimClient thread's set-up and its handlers, driven through the
// dispatch procedure with records as the simulator sends them.
#include "core/errors.h"
#include "tests/simconnect/linkTestSupport.h"
#include "tests/support/testFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using SimLinkClient = LinkTest;

// Size of one field in a data definition, used to add up a block. A type not listed counts as 0,
// so a definition that used one would come out shorter than its struct and fail the comparison,
// except for strings of variable length, which belong to no fixed block.
std::size_t lf_bytesOf(std::uint64_t type)
{
    switch (type) {
    case SIMCONNECT_DATATYPE_INT64:
    case SIMCONNECT_DATATYPE_FLOAT64: return 8;
    case SIMCONNECT_DATATYPE_STRING32: return 32;
    default: return 0; // variable length
    }
}

// Runs the set-up once and reads everything back from the fake's call record. The numeric ids are
// written out instead of taken from simId, so renumbering an id shows up here. The lists are
// compared as vectors, which makes their order part of the check.
TEST_F(SimLinkClient, SetupDeclaresEverythingInOrder)
{
    setupSimConnect();
    const auto calls = fakeSim::calls();

    // Subscriptions, then definitions, then client events, then the group.
    std::vector<std::string> phases;
    // Collapses each run of calls to the same function into one entry. If a later step went back
    // to an earlier function, that name would appear twice and the comparison would fail.
    for (const auto& call : calls) {
        if (phases.empty() || phases.back() != call.function) {
            phases.push_back(call.function);
        }
    }
    EXPECT_EQ(phases,
              (std::vector<std::string>{"SubscribeToSystemEvent", "AddToDataDefinition", "MapClientEventToSimEvent",
                                        "AddClientEventToNotificationGroup", "SetNotificationGroupPriority"}));

    std::vector<std::pair<std::uint64_t, std::string>> subscriptions;
    for (const auto& call : fakeSim::callsOf("SubscribeToSystemEvent")) {
        subscriptions.emplace_back(call.numbers[0], call.texts[0]);
    }
    EXPECT_EQ(subscriptions,
              (std::vector<std::pair<std::uint64_t, std::string>>{
                  {201, "Sim"}, {202, "ObjectAdded"}, {203, "ObjectRemoved"}, {205, "FlightLoaded"}, {204, "Frame"}}));

    // Each definition adds up to the block the program reads or writes.
    std::map<std::uint64_t, std::size_t> blockBytes;
    std::map<std::uint64_t, std::vector<std::string>> variables;
    // The numbers are definition id, data type, epsilon and datum id; the texts are variable and
    // unit. A variable added without a unit is recorded as "(null)".
    for (const auto& call : fakeSim::callsOf("AddToDataDefinition")) {
        SCOPED_TRACE(call.texts[0]);
        EXPECT_EQ(call.numbers[2], 0u) << "epsilon 0.0";
        EXPECT_EQ(call.numbers[3], SIMCONNECT_UNUSED);
        blockBytes[call.numbers[0]] += lf_bytesOf(call.numbers[1]);
        variables[call.numbers[0]].push_back(call.texts[0] + "|" + call.texts[1]);
    }
    // A definition that was not declared at all reads as 0 bytes here, because operator[] creates
    // the missing entry, so it fails the comparison like a wrong size does.
    EXPECT_EQ(blockBytes[402], sizeof(AiPositionBlock));
    EXPECT_EQ(blockBytes[403], sizeof(UserAircraftState));
    EXPECT_EQ(blockBytes[404], 56u);
    EXPECT_EQ(blockBytes[405], 16u);
    EXPECT_EQ(blockBytes[401], sizeof(SpoilersThrottlesBlock));
    EXPECT_EQ(variables[407], (std::vector<std::string>{"TITLE|(null)"}));
    // The ATC ID has to be the last field: whatever follows a text field would depend on its
    // length, while the fields ahead of it keep their offsets.
    EXPECT_EQ(variables[404].back(), "ATC ID|(null)");
    // The order matters as much as the names. The simulator packs the values in the order they
    // were added, so swapping two doubles would keep the sum of bytes right and still put each
    // value into the wrong member.
    EXPECT_EQ(variables[403],
              (std::vector<std::string>{"Plane Latitude|degree", "Plane Longitude|degree",
                                        "Plane Pitch degrees|radians", "Plane Bank degrees|radians",
                                        "Plane Heading degrees true|radians", "Plane Altitude|feet",
                                        "Plane Alt Above Ground|feet", "Ground Velocity|knots", "ZULU TIME|Seconds",
                                        "ZULU DAY OF YEAR|Number", "ZULU YEAR|Number", "LIGHT STATES|Mask"}));

    const auto mapped = fakeSim::callsOf("MapClientEventToSimEvent");
    // Stops here on a wrong count, since front() on an empty list is undefined. There are 17
    // mappings but only 16 events in the group below.
    ASSERT_EQ(mapped.size(), 17u);
    EXPECT_EQ(mapped.front().numbers[0], 219u);
    EXPECT_EQ(mapped.front().texts[0], "GEAR_SET");
    std::vector<std::uint64_t> grouped;
    for (const auto& call : fakeSim::callsOf("AddClientEventToNotificationGroup")) {
        EXPECT_EQ(call.numbers[0], 301u);
        EXPECT_EQ(call.numbers[2], 1u) << "maskable";
        grouped.push_back(call.numbers[1]);
    }
    // The events 214 to 216 close the list; they are the three that are queued for an aircraft
    // once it has been matched to its creation.
    EXPECT_EQ(grouped, (std::vector<std::uint64_t>{207, 206, 210, 208, 209, 212, 211, 213, 217, 218, 219, 221, 222, 214,
                                                   215, 216}));
    const auto priority = fakeSim::callsOf("SetNotificationGroupPriority");
    ASSERT_EQ(priority.size(), 1u);
    // Group id, then priority; 1 is the highest priority SimConnect knows.
    EXPECT_EQ(priority[0].numbers, (std::vector<std::uint64_t>{301, 1}));
}

// The simulator that answers must be the one selected in g_msfs2020. Both mismatches give code 71
// with the running simulator named, and a name that is neither gives code 77.
TEST_F(SimLinkClient, OpenNamesTheSelectedSimulatorOrFails)
{
    struct Case {
        const char* name;
        const char* applicationName;
        bool msfs2020;
        int errorCode;    // 0: accepted
        const char* text; // simulator text, or the error's message
    };
    // Signs are dropped from the name before it is compared or shown, but blanks and digits stay:
    // "Kitty-Hawk!" passes as "KittyHawk", and "X-Plane 12" turns up in the message as 'XPlane
    // 12'.
    const Case cases[] = {
        {"2020 selected and running", "KittyHawk", true, 0, "MSFS 2020 (11.0.282174.999)"},
        {"signs between the letters", "Kitty-Hawk!", true, 0, "MSFS 2020 (11.0.282174.999)"},
        {"2024 selected and running", "SunRise", false, 0, "MSFS 2024 (11.0.282174.999)"},
        {"2024 selected, 2020 runs", "KittyHawk", false, 71,
         "MSFS 2020 is running ..., switch Simulator, or select the right sim in the drop down list above"},
        {"2020 selected, 2024 runs", "SunRise", true, 71,
         "MSFS 2024 is running ..., switch Simulator, or select the right sim in the drop down list above"},
        {"another simulator", "X-Plane 12", true, 77, "'XPlane 12' not being MSFS 2020 or MSFS 2024 connects ... ?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDisplay shown;
        // Each round has its own display, so that the texts and connection states of earlier cases
        // do not add up.
        gf_setSimDisplaySink(&shown);
        g_msfs2020.store(c.msfs2020);
        const auto record = fakeSim::openRecord(c.applicationName);
        if (c.errorCode == 0) {
            // The handler is called directly here, not through the dispatch procedure, because the
            // exception itself is what the failing cases examine.
            EXPECT_NO_THROW(onSimOpen(record));
            EXPECT_EQ(shown.simulatorTexts(), std::vector<std::string>{c.text});
        } else {
            try {
                onSimOpen(record);
                ADD_FAILURE() << "no error";
            } catch (const qrv::UserErrorException& e) {
                EXPECT_EQ(e.code(), c.errorCode);
                // The text of the exception starts with its code, as in "77: 'XPlane 12' not being
                // ...".
                EXPECT_EQ(e.what(), fmt::format("{}: {}", c.errorCode, c.text));
            }
            EXPECT_TRUE(shown.simulatorTexts().empty());
        }
        // The connection is reported exactly once in every case, also when the simulator is then
        // refused: the report has to come before the throw.
        EXPECT_EQ(shown.connected(), std::vector<std::string>{"yes"});
    }
    // The last display of the loop no longer exists, so the sink must point to the fixture's
    // display again.
    gf_setSimDisplaySink(&display);
}

// An empty name is neither of the two errors above: nothing is thrown, one line is logged and no
// connection is reported.
TEST_F(SimLinkClient, EmptySimulatorNameIsOnlyLogged)
{
    testFiles::LogCapture log("simOpen");
    onSimOpen(fakeSim::openRecord(""));
    EXPECT_EQ(log.linesContaining("! Simulator name empty?").size(), 1u);
    EXPECT_TRUE(display.connected().empty());
}

// An exception record names only the packet it refers to, so the send id stored with the pending
// creation is the link back to the aircraft.
TEST_F(SimLinkClient, CreationFailureEndsItsPendingCreation)
{
    // The members are send id, feed id, callsign, request id, object id and start time. Object id
    // 0 means that the simulator has not assigned one yet.
    g_pendingCreations = {{7, 0x4840D6, "BAW123", simId::REQ_CREATE_FIRST, 0, {}},
                          {8, 0, "DLH4", simId::REQ_CREATE_FIRST + 1, 0, {}}};
    struct Step {
        const char* name;
        std::uint32_t sendId;
        std::set<std::string> remaining;
        std::vector<SimObjectEvent> events;
    };
    // The steps build on each other, as the pending list is not refilled between them: 99 leaves
    // both entries, 8 takes out DLH4 and 7 takes out BAW123. Only the last gives an event, with
    // object id 0 and the feed id as its value, because no object came into being.
    const Step steps[] = {
        {"unknown send id changes nothing", 99, {"BAW123", "DLH4"}, {}},
        {"feed id 0 is removed without an event", 8, {"BAW123"}, {}},
        {"a live aircraft's creation failed", 7, {}, {{0, 0x4840D6, 0, SimEventKind::CreationFailed, 0.0, 0.0}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        dispatch(fakeSim::exceptionRecord(SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED, step.sendId));
        std::set<std::string> remaining;
        for (const auto& pending : g_pendingCreations) {
            remaining.insert(pending.callsign);
        }
        EXPECT_EQ(remaining, step.remaining);
        EXPECT_EQ(takeEvents(), step.events);
    }
}

TEST_F(SimLinkClient, OtherExceptionsAreLoggedOrShown)
{
    struct Case {
        const char* name;
        std::uint32_t exception;
        bool userPositionKnown;
        const char* logged;  // nullptr: nothing logged
        const char* message; // nullptr: nothing shown
    };
    // The unrecognized id is logged only once the user's position is known; before that it is
    // passed over silently. Too many objects is the one case meant for the user, so it goes to the
    // display and not to the log.
    const Case cases[] = {
        {"unknown id after the user position", 3, true, "===> SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID", nullptr},
        {"unknown id before the user position", 3, false, nullptr, nullptr},
        {"too many objects", 11, true, nullptr, "SimConnect: too many objects (max 1000)"},
        {"data size", 19, true, "SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE", nullptr},
        {"flight plan", 23, true, "===> SimConnect exception: load flight plan failed", nullptr},
        {"object type", 24, true, "SIMCONNECT_EXCEPTION_OPERATION_INVALID_FOR_OBJECT_TYPE", nullptr},
        {"any other", 1, true, "===> SIMCONNECT_EXCEPTION #1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testFiles::LogCapture log("simException");
        RecordingDisplay shown;
        gf_setSimDisplaySink(&shown);
        // Forgets the position that an earlier case supplied; otherwise the second case would run
        // with a known position and log its line.
        gf_resetUserAircraft();
        if (c.userPositionKnown) {
            // The twelve values follow the order of definition 403: latitude, longitude, pitch,
            // bank, heading, altitude 1400, height above ground, speed, time, day 1, year 2024 and
            // lights.
            onUserBlock({47.45, 8.56, 0, 0, 0, 1400, 0, 0, 0, 1, 2024, 0}, USER_ID);
        }
        dispatch(fakeSim::exceptionRecord(c.exception));
        const auto lines = log.linesContaining("EXCEPTION");
        // The flight plan line spells "exception" in lower case, so the search for "EXCEPTION"
        // misses it and it needs a search of its own. The two results are joined so that one count
        // covers both.
        const auto planLines = log.linesContaining("flight plan failed");
        std::vector<std::string> logged = lines;
        logged.insert(logged.end(), planLines.begin(), planLines.end());
        if (c.logged != nullptr) {
            ASSERT_EQ(logged.size(), 1u);
            // Compares the whole line, not a part of it, so the "===>" prefix is checked where a
            // case has one.
            EXPECT_EQ(logged[0], c.logged);
        } else {
            EXPECT_TRUE(logged.empty());
        }
        const auto messages = shown.messages();
        EXPECT_EQ(messages.size(), c.message != nullptr ? 1u : 0u);
        if (c.message != nullptr && !messages.empty()) {
            EXPECT_EQ(messages[0].text, c.message);
        }
    }
    gf_setSimDisplaySink(&display);
}

// This exception ends in an error for the user instead of a log line. The record's index, 3 here,
// has to appear in the text.
TEST_F(SimLinkClient, VersionMismatchIsAUserError)
{
    try {
        onSimException(fakeSim::exceptionRecord(SIMCONNECT_EXCEPTION_VERSION_MISMATCH, 0, 3));
        ADD_FAILURE() << "no error";
    } catch (const qrv::UserErrorException& e) {
        EXPECT_EQ(e.code(), 95);
        EXPECT_STREQ(e.what(), "95: SimConnect Version Mismatch, dwIndex: 3");
    }
}

// A new object is handled in two steps: the added event notes its object id, and the in-range data
// that follows brings the ATC ID by which the creation is found. Only then is the aircraft taken
// over.
TEST_F(SimLinkClient, AddedObjectIsMatchedToItsCreation)
{
    struct Case {
        const char* name;
        std::uint32_t feedId;
        const char* atcId;
        std::optional<SimObjectEvent> event; // none: only logged
    };
    constexpr std::uint32_t OBJECT = 17;
    // The feed id decides between live and static, as both cases use the same callsign. The height
    // of 3.25 ft is passed on for the live aircraft, while the static one reports 0.0 from the
    // same record.
    const Case cases[] = {
        {"live aircraft", 0x4840D6, "BAW123",
         SimObjectEvent{OBJECT, 0x4840D6, 0, SimEventKind::LiveCreated, 0.0, 3.25}},
        {"static aircraft", 10000, "BAW123", SimObjectEvent{OBJECT, 10000, 0, SimEventKind::StaticCreated, 0.0, 0.0}},
        {"another callsign", 0x4840D6, "EZY99", std::nullopt},
        {"no callsign", 0x4840D6, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testFiles::LogCapture log("simMatch");
        fakeSim::clearCalls();
        gf_resetSimQueues();
        g_simConnect = fakeSim::handle();
        g_pendingCreations = {{5, c.feedId, "BAW123", simId::REQ_CREATE_FIRST, 0, {}}};

        dispatch(fakeSim::addRemoveRecord(simId::EVENT_OBJECT_ADDED, OBJECT, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT));
        dispatchData(inRangeRecord(OBJECT, 3.25, 1400.0, 1, c.atcId));

        const auto releases = fakeSim::callsOf("AIReleaseControl");
        std::vector<ClientEventRequest> queued;
        {
            // Copies the list while the lock is held; the lock ends with this statement, so the
            // checks below run without it.
            queued = g_simCommands.lock()->clientEvents;
        }
        // The noted id is used up in both outcomes. An object that is not ours is therefore logged
        // once, not with each data record.
        EXPECT_TRUE(g_addedObjectIds.empty());
        if (c.event) {
            ASSERT_EQ(releases.size(), 1u);
            EXPECT_EQ(releases[0].numbers, (std::vector<std::uint64_t>{OBJECT, 103}));
            ASSERT_EQ(queued.size(), 3u);
            // The three events are 214, 215 and 216, each with data 1 for object 17. They are only
            // queued at this point; the flush sends them.
            for (std::size_t i = 0; i < 3; ++i) {
                EXPECT_EQ(queued[i].objectId, OBJECT);
                EXPECT_EQ(queued[i].eventId, 214 + i);
                EXPECT_EQ(queued[i].data, 1u);
            }
            EXPECT_EQ(takeEvents(), std::vector<SimObjectEvent>{*c.event});
            EXPECT_TRUE(g_pendingCreations.empty());
        } else {
            EXPECT_TRUE(releases.empty());
            EXPECT_TRUE(queued.empty());
            EXPECT_TRUE(takeEvents().empty());
            // The pending creation has to survive a stranger's arrival, since its own object may
            // still come.
            EXPECT_EQ(g_pendingCreations.size(), 1u);
            // The height of 3.25 ft is logged without decimals, as 3 ft.
            EXPECT_EQ(log.linesContaining(fmt::format("just spawned, but not by Brindlewax, oid: {}, callsign '{}', "
                                                      "altaboveGnd:3 ft, onground:1, gnd_alt:1400 ft",
                                                      OBJECT, c.atcId))
                          .size(),
                      1u);
        }
    }
}

// The simulator reports "dlh4ac" where "DLH4AC" was requested, so the ATC ID cannot find the
// creation. The assigned record has tied request REQ_CREATE_FIRST + 5 to object 23 beforehand, and
// that object id finds the second entry; the first stays pending.
TEST_F(SimLinkClient, AssignedObjectIdMatchesWhenTheTailWasAltered)
{
    constexpr std::uint32_t OBJECT = 23;
    g_pendingCreations = {{5, 0x3C6444, "DLH4AB", simId::REQ_CREATE_FIRST + 4, 0, {}},
                          {6, 0x3C6445, "DLH4AC", simId::REQ_CREATE_FIRST + 5, 0, {}}};
    dispatch(fakeSim::assignedRecord(simId::REQ_CREATE_FIRST + 5, OBJECT));
    dispatch(fakeSim::addRemoveRecord(simId::EVENT_OBJECT_ADDED, OBJECT, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT));
    dispatchData(inRangeRecord(OBJECT, 0.0, 300.0, 1, "dlh4ac"));

    EXPECT_EQ(takeEvents(), (std::vector<SimObjectEvent>{{OBJECT, 0x3C6445, 0, SimEventKind::LiveCreated, 0.0, 0.0}}));
    ASSERT_EQ(g_pendingCreations.size(), 1u);
    EXPECT_EQ(g_pendingCreations[0].callsign, "DLH4AB");
}

// These objects come without an added event, so they are aircraft already known to the simulator
// and not candidates for a pending creation.
TEST_F(SimLinkClient, ForeignAircraftGiveGroundDataOnlyNearTheGround)
{
    struct Case {
        const char* name;
        std::uint32_t objectId;
        double aboveGroundFt;
        const char* atcId;
        bool event;
    };
    // A height of 2500 ft still counts as near the ground and 2600 ft does not. The asterisk is
    // the mark that gf_tailNumberFor keeps at the end of a static's tail, and such an object gives
    // no ground data even at 10 ft.
    const Case cases[] = {
        {"on the ground", 30, 0.0, "SWR12", true},  {"at 2500 ft", 30, 2500.0, "SWR12", true},
        {"at 2600 ft", 30, 2600.0, "SWR12", false}, {"ATC ID with an asterisk", 30, 10.0, "SWR12*", false},
        {"no ATC ID", 30, 10.0, "", false},         {"the user aircraft", USER_ID, 0.0, "HBSIM", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dispatchData(inRangeRecord(c.objectId, c.aboveGroundFt, 1416.0, 1, c.atcId));
        const auto events = takeEvents();
        if (c.event) {
            EXPECT_EQ(events, (std::vector<SimObjectEvent>{
                                  {c.objectId, 1, 0, SimEventKind::GroundData, 1416.0, c.aboveGroundFt}}));
        } else {
            EXPECT_TRUE(events.empty());
        }
    }
}

TEST_F(SimLinkClient, AddRemoveEventsCountOnlyAircraftAboveTheUser)
{
    dispatch(fakeSim::addRemoveRecord(simId::EVENT_OBJECT_ADDED, 40, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT));
    dispatch(fakeSim::addRemoveRecord(simId::EVENT_OBJECT_ADDED, 41, SIMCONNECT_SIMOBJECT_TYPE_BOAT));
    dispatch(fakeSim::addRemoveRecord(simId::EVENT_OBJECT_ADDED, USER_ID, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT));
    dispatch(fakeSim::addRemoveRecord(simId::EVENT_OBJECT_REMOVED, 42, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT));
    dispatch(fakeSim::addRemoveRecord(simId::EVENT_OBJECT_REMOVED, 43, SIMCONNECT_SIMOBJECT_TYPE_GROUND));

    // Of the three added objects only 40 is noted: 41 is a boat and the third is the user's own
    // aircraft.
    EXPECT_EQ(g_addedObjectIds, std::vector<std::uint32_t>{40});
    // A removal becomes an event at once, without any lookup among the creations; 43 is left out
    // as a ground object.
    EXPECT_EQ(takeEvents(), (std::vector<SimObjectEvent>{{42, 0, 0, SimEventKind::Removed, 0.0, 0.0}}));
}

TEST_F(SimLinkClient, FrameRateIsSampledEveryThirtyFrames)
{
    // Each frame reports its own number as the rate, which shows which frame was sampled: after
    // frame 59 the value is still the 30 of frame 30, and frame 60 replaces it. The 0.0 at frame
    // 29 needs a frame count and a rate that start from zero.
    const std::pair<int, float> expectedAfter[] = {{29, 0.0f}, {30, 30.0f}, {59, 30.0f}, {60, 60.0f}, {90, 90.0f}};
    int frame = 0;
    for (const auto& [frames, rate] : expectedAfter) {
        SCOPED_TRACE(frames);
        while (frame < frames) {
            ++frame;
            dispatch(fakeSim::frameRecord(static_cast<float>(frame)));
        }
        EXPECT_FLOAT_EQ(g_simFrameRate.load(), rate);
    }
}

// A newly loaded flight requests a stop, but the first reason and its countdown win over later
// requests.
TEST_F(SimLinkClient, FlightLoadedStopsTheRunOnceAsNewFlight)
{
    struct Case {
        const char* name;
        bool fileEvent;
        bool stopBefore; // another reason was set first
        ExitReason reason;
        int countdown;
    };
    const Case cases[] = {
        {"flight loaded event", false, false, ExitReason::NewFlight, 45},
        {"new file event", true, false, ExitReason::NewFlight, 45},
        {"a stop under way", false, true, ExitReason::SimConnectError, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gf_resetStopState();
        // The result is dropped on purpose: taking the flag clears what an earlier round may have
        // left, so the check at the end speaks for this round.
        gf_takeUserStandSaveWanted();
        if (c.stopBefore) {
            gf_requestStop(ExitReason::SimConnectError, 9);
        }
        // The event comes twice while the countdown runs. From 45 it goes to 44, the second event
        // must leave it alone, and it ends at 43; a restarted countdown would end at 44.
        for (int i = 0; i < 2; ++i) {
            if (c.fileEvent) {
                auto record = fakeSim::eventRecord(simId::EVENT_FLIGHT_LOADED);
                // The same event id can also arrive in a record of the file name kind, and has to
                // be treated alike.
                record.dwID = SIMCONNECT_RECV_ID_EVENT_FILENAME;
                dispatch(record);
            } else {
                dispatch(fakeSim::eventRecord(simId::EVENT_FLIGHT_LOADED));
            }
            g_restartCountdown.store(g_restartCountdown.load() - 1); // the countdown runs meanwhile
        }
        EXPECT_TRUE(g_stopRequested.load());
        EXPECT_EQ(g_exitReason.load(), c.reason);
        EXPECT_EQ(g_restartCountdown.load(), c.countdown - 2);
        // The stand is to be saved even when another reason had already stopped the run.
        EXPECT_TRUE(gf_takeUserStandSaveWanted()) << "the worker saves the user's stand";
    }
}

TEST_F(SimLinkClient, SimEventAndQuitSwitchTheFlightState)
{
    dispatch(fakeSim::eventRecord(simId::EVENT_SIM, 1));
    EXPECT_TRUE(g_simRunning.load());
    dispatch(fakeSim::simpleRecord(SIMCONNECT_RECV_ID_QUIT));
    EXPECT_FALSE(g_simRunning.load());
    dispatch(fakeSim::eventRecord(simId::EVENT_SIM, 1));
    dispatch(fakeSim::eventRecord(simId::EVENT_SIM, 0));
    EXPECT_FALSE(g_simRunning.load());
    // Quit clears the running flag without a word to the display: the entries come from the three
    // Sim events with data 1, 1 and 0.
    EXPECT_EQ(display.running(), (std::vector<std::string>{"yes", "yes", "no"}));
}

TEST_F(SimLinkClient, UnknownAndShortRecordsAreLeftAlone)
{
    testFiles::LogCapture log("simUnknown");
    dispatch(fakeSim::simpleRecord(99));
    // A known kind of record that the program has no use for is passed over without a log line,
    // unlike the number 99.
    dispatch(fakeSim::simpleRecord(SIMCONNECT_RECV_ID_CLIENT_DATA));
    // An OPEN cut short must not be read past its end.
    auto open = fakeSim::openRecord("SunRise");
    // The record itself is complete; only the size passed along says that it ends 8 bytes after
    // the common header. The handler must go by that size and not by the record's id.
    dispatchProc(&open, sizeof(SIMCONNECT_RECV) + 8, nullptr);
    // The first count covers all three records and the second only number 99, so together they
    // show that neither of the other two was logged as unknown.
    EXPECT_EQ(log.linesContaining("! Unknown Dispatch dwID").size(), 1u);
    EXPECT_EQ(log.linesContaining("! Unknown Dispatch dwID 99").size(), 1u);
    EXPECT_TRUE(display.connected().empty());
}

} // namespace
