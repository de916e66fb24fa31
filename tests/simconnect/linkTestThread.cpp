// The SimClient thread itself: waiting for the simulator, dispatching,
// reporting errors after the dispatch, closing and restarting.
#include "tests/simconnect/linkTestSupport.h"
#include "tests/support/testFiles.h"
#include "tests/support/testWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using SimLinkThread = LinkTest;

// An upper bound only: a wait ends as soon as its condition holds, so just a failing test takes
// this long.
constexpr auto WAIT_LIMIT = 20s;

// The count is the total recorded so far, not the number of further calls: after one session,
// waiting for a second means passing 2. The comparison is >= because polling can miss the moment
// of the exact count.
bool lf_waitForCall(const char* function, std::size_t count = 1)
{
    return testWait::until([function, count] { return fakeSim::callsOf(function).size() >= count; }, WAIT_LIMIT);
}

TEST_F(SimLinkThread, OpenIsRetriedUntilTheSimulatorAccepts)
{
    testFiles::LogCapture log("simThreadOpen");
    // Two failures and then a success give the three opens expected below, and so two gaps to
    // measure.
    fakeSim::failNext("Open", 2);
    gf_startSimClient(m_referenceData);
    ASSERT_TRUE(lf_waitForCall("SetNotificationGroupPriority"));

    const auto opens = fakeSim::callsOf("Open");
    ASSERT_EQ(opens.size(), 3u);
    EXPECT_EQ(opens[0].texts, std::vector<std::string>{"Brindlewax"});
    EXPECT_EQ(opens[0].numbers, (std::vector<std::uint64_t>{0, 0, 0, 0}));
    for (std::size_t i = 1; i < opens.size(); ++i) {
        // The bound sits 1 ms under the nominal interval, so rounding in the time stamps does not
        // fail the test.
        EXPECT_GE(opens[i].at - opens[i - 1].at, 99ms) << "retried every 100 ms";
    }
    // Ties every recorded call to the thread of the first Open; the check after the loop then
    // shows that this is not the test's thread.
    for (const auto& call : fakeSim::calls()) {
        EXPECT_EQ(call.thread, opens[0].thread);
    }
    EXPECT_NE(opens[0].thread, std::this_thread::get_id());
    const auto messages = display.messages();
    // Three attempts but one message: the waiting text is shown once, not again with each retry.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Waiting for MSFS 2020 ...");

    gf_requestSimClientStop();
    // The thread closes the connection on its way out, so Close can be counted only after the
    // join.
    gf_joinSimClient();
    EXPECT_EQ(fakeSim::callsOf("Close").size(), 1u);
    EXPECT_EQ(log.linesContaining("SimConnect closed ok").size(), 1u);
    EXPECT_EQ(display.connected(), std::vector<std::string>{"no"});
    EXPECT_TRUE(gf_takeUserStandSaveWanted());
}

TEST_F(SimLinkThread, UserErrorsAreShownAfterTheDispatchReturned)
{
    struct Case {
        const char* name;
        const char* applicationName; // nullptr: the exception comes instead of the OPEN record
        bool msfs2020;
        std::uint32_t exception; // 0: none
        const char* error;
    };
    const Case cases[] = {
        {"2020 runs, 2024 selected", "KittyHawk", false, 0,
         "71: MSFS 2020 is running ..., switch Simulator, or select the right sim in the drop down list above"},
        {"another simulator", "Prepar3D", true, 0, "77: 'Prepar3D' not being MSFS 2020 or MSFS 2024 connects ... ?"},
        {"version mismatch", "KittyHawk", true, SIMCONNECT_EXCEPTION_VERSION_MISMATCH,
         "95: SimConnect Version Mismatch, dwIndex: 0"},
        // The simulator closes after its refusal: the set-up calls and the
        // dispatch fail, and still the user sees why, not a lost simulator.
        {"version mismatch instead of the open", nullptr, true, SIMCONNECT_EXCEPTION_VERSION_MISMATCH,
         "95: SimConnect Version Mismatch, dwIndex: 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh display for each case, so that exactly one error can be expected. The previous
        // case's thread has been joined by then and no longer uses the old one.
        RecordingDisplay shown;
        gf_setSimDisplaySink(&shown);
        // The fixture resets only once per test, so each case has to clear the fake's calls and
        // the link's state itself.
        fakeSim::reset();
        gf_resetSimLink();
        g_msfs2020.store(c.msfs2020);
        if (c.applicationName != nullptr) {
            fakeSim::feed(fakeSim::openRecord(c.applicationName));
        } else {
            for (const char* call :
                 {"SubscribeToSystemEvent", "AddToDataDefinition", "MapClientEventToSimEvent",
                  "AddClientEventToNotificationGroup", "SetNotificationGroupPriority", "CallDispatch"}) {
                // The exception fed below still reaches the link in the round whose CallDispatch
                // fails, so this case checks that error 95 wins over the failed calls.
                fakeSim::failNext(call, -1);
            }
        }
        if (c.exception != 0) {
            fakeSim::feed(fakeSim::exceptionRecord(c.exception));
        }
        fakeSim::feed(fakeSim::eventRecord(simId::EVENT_SIM, 1)); // same round, after the error
        gf_startSimClient(m_referenceData);
        ASSERT_TRUE(lf_waitForCall("Close"));
        // No stop is requested: the thread ends by itself after a user error, and the check of
        // g_stopRequested below relies on the test not having set it.
        gf_joinSimClient();

        const auto errors = shown.errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].text, c.error);
        EXPECT_FALSE(errors[0].insideDispatch);
        EXPECT_FALSE(g_simRunning.load()) << "nothing after the error is handled";
        EXPECT_FALSE(g_stopRequested.load()) << "the user must act; the run waits";
        EXPECT_EQ(fakeSim::dispatchRounds(), 1);
        EXPECT_EQ(fakeSim::callsOf("Open").size(), 1u) << "never opened again";
    }
    // The last case's display is gone once the loop ends, so the sink must point to the fixture's
    // again.
    gf_setSimDisplaySink(&display);
}

TEST_F(SimLinkThread, UnansweredOpensAreRetriedLaterAndLater)
{
    fakeSim::leaveOpensUnanswered(2);
    gf_startSimClient(m_referenceData);
    ASSERT_TRUE(lf_waitForCall("SetNotificationGroupPriority"));
    const auto opens = fakeSim::callsOf("Open");
    ASSERT_EQ(opens.size(), 3u);
    // The minimum wait doubles from 500 ms to 1000 ms, unlike a refused Open, which is retried at
    // a steady 100 ms.
    EXPECT_GE(opens[1].at - opens[0].at, 500ms);
    EXPECT_GE(opens[2].at - opens[1].at, 1000ms);
}

TEST_F(SimLinkThread, AnotherExceptionInsteadOfTheOpenIsLoggedAndTheOpenTriedAgain)
{
    testFiles::LogCapture log("simThreadRefused");
    fakeSim::feed(fakeSim::exceptionRecord(SIMCONNECT_EXCEPTION_ERROR));
    fakeSim::failNext("CallDispatch"); // the simulator closed after its refusal
    gf_startSimClient(m_referenceData);
    // The second Open is enough to wait for: the first session's Close must be recorded before it.
    // The thread keeps running and is stopped by the fixture's destructor.
    ASSERT_TRUE(lf_waitForCall("Open", 2));

    std::vector<std::string> sessions;
    for (const auto& call : fakeSim::calls()) {
        if (call.function == "Open" || call.function == "Close") {
            sessions.push_back(call.function);
        }
    }
    EXPECT_EQ(sessions, (std::vector<std::string>{"Open", "Close", "Open"}));
    const auto opens = fakeSim::callsOf("Open");
    EXPECT_GE(opens[1].at - opens[0].at, 500ms) << "not at once: the simulator is busy";
    EXPECT_EQ(log.linesContaining("SIMCONNECT_EXCEPTION #1").size(), 1u);
    EXPECT_TRUE(display.errors().empty());
    EXPECT_FALSE(g_stopRequested.load()) << "not a lost simulator";
}

TEST_F(SimLinkThread, OtherErrorsMeanTheSimulatorIsLost)
{
    // Makes the display throw when the link reports the running flight, which stands for any
    // failure that is not a user error. Its what() text must come out as the error, and only after
    // the dispatch has returned.
    display.throwOnFlightRunning();
    fakeSim::feed(fakeSim::openRecord("KittyHawk"));
    fakeSim::feed(fakeSim::eventRecord(simId::EVENT_SIM, 1));
    gf_startSimClient(m_referenceData);
    ASSERT_TRUE(lf_waitForCall("Close"));
    gf_joinSimClient();

    const auto errors = display.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "window gone");
    EXPECT_FALSE(errors[0].insideDispatch);
    EXPECT_FALSE(g_simRunning.load());
    // The difference from a user error: there the run waits for the user, here it is given an exit
    // reason.
    EXPECT_EQ(g_exitReason.load(), ExitReason::SimWasClosed);
}

TEST_F(SimLinkThread, ALostConnectionEndsTheRun)
{
    fakeSim::feed(fakeSim::openRecord("KittyHawk"));
    fakeSim::feed(fakeSim::eventRecord(simId::EVENT_SIM, 1));
    // The two records fed above show a normal session first, so the loss hits a link that was
    // already connected.
    fakeSim::failNext("CallDispatch", -1); // the simulator has quit and closed the connection
    gf_startSimClient(m_referenceData);
    ASSERT_TRUE(lf_waitForCall("Close"));
    gf_joinSimClient();

    EXPECT_FALSE(g_simRunning.load());
    EXPECT_EQ(g_exitReason.load(), ExitReason::SimWasClosed);
    EXPECT_TRUE(g_stopRequested.load());
}

TEST_F(SimLinkThread, WorkerCommandsGoOutOnTheSimClientThread)
{
    fakeSim::feed(fakeSim::openRecord("KittyHawk"));
    gf_startSimClient(m_referenceData);
    ASSERT_TRUE(lf_waitForCall("SetNotificationGroupPriority"));
    // The thread that made the first Open serves as the reference for the calls checked below.
    const std::thread::id simClient = fakeSim::callsOf("Open")[0].thread;

    // A request goes out with the next dispatch round, without a frame.
    gf_requestUserAcPosition();
    ASSERT_TRUE(lf_waitForCall("RequestDataOnSimObject"));
    EXPECT_EQ(fakeSim::callsOf("RequestDataOnSimObject")[0].thread, simClient);

    // A creation waits for the frame; its object is matched and announced.
    AiCreateRequest request;
    request.callsign = "EZY12AB";
    request.liveryTitle = "Airbus A320 easyJet";
    request.feedId = 0x40621D;
    gf_queueCreateAc(request);
    // No frame has been fed yet, so the creation must still be queued.
    EXPECT_TRUE(fakeSim::callsOf("AICreateNonATCAircraft").empty());
    fakeSim::feed(fakeSim::frameRecord(40.0f));
    ASSERT_TRUE(lf_waitForCall("AICreateNonATCAircraft"));
    const auto create = fakeSim::callsOf("AICreateNonATCAircraft")[0];
    EXPECT_EQ(create.thread, simClient);

    // The link chooses the request id itself. The assigned record must carry the same one, or
    // object 31 could not be tied to this creation.
    const auto requestId = static_cast<std::uint32_t>(create.numbers[0]);
    fakeSim::feed(fakeSim::assignedRecord(requestId, 31));
    fakeSim::feed(fakeSim::addRemoveRecord(simId::EVENT_OBJECT_ADDED, 31, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT));
    // The data carries object 31 and the callsign of the request, on the ground at a ground
    // altitude of 35 ft.
    fakeSim::feedData(inRangeRecord(31, 0.0, 35.0, 1, "EZY12AB"));
    std::vector<SimObjectEvent> events;
    ASSERT_TRUE(testWait::until(
        [&events] {
            // The predicate runs repeatedly, so the vector lives outside it and keeps what a
            // successful round delivered for the check below.
            g_simEvents.drainInto(events);
            return !events.empty();
        },
        WAIT_LIMIT));
    // The feed id 0x40621D comes back from the queued request, and 31 from the assigned record.
    EXPECT_EQ(events, (std::vector<SimObjectEvent>{{31, 0x40621D, 0, SimEventKind::LiveCreated, 0.0, 0.0}}));

    // The freezes go out with the next frame.
    fakeSim::feed(fakeSim::frameRecord(40.0f));
    ASSERT_TRUE(lf_waitForCall("TransmitClientEvent", 3));
    for (const auto& call : fakeSim::callsOf("TransmitClientEvent")) {
        EXPECT_EQ(call.thread, simClient);
    }
}

TEST_F(SimLinkThread, StartEndsThePreviousThreadFirst)
{
    gf_startSimClient(m_referenceData);
    ASSERT_TRUE(lf_waitForCall("SetNotificationGroupPriority"));
    gf_startSimClient(m_referenceData);
    // Waits for 2 because the first session's call is still in the fake's list.
    ASSERT_TRUE(lf_waitForCall("SetNotificationGroupPriority", 2));

    std::vector<std::string> sessions;
    for (const auto& call : fakeSim::calls()) {
        if (call.function == "Open" || call.function == "Close") {
            sessions.push_back(call.function);
        }
    }
    // The Close between the two Opens shows that the sessions do not overlap. The second one is
    // still open here, hence no second Close.
    EXPECT_EQ(sessions, (std::vector<std::string>{"Open", "Close", "Open"}));
}

} // namespace
