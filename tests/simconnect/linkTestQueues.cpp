// The command queues, the frame flush and the pending creations.
#include "tests/simconnect/linkTestSupport.h"
#include "tests/support/testFiles.h"
#include "tests/support/testWait.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
using SimQueues = LinkTest;

// Holds the command lock on another thread, as the worker does while it appends.
class QueueLockHolder {
public:
    // Returns only when the other thread really has the lock, so the code under test meets a busy
    // lock from its first attempt. The default of one hour means in effect until release() or the
    // destructor; a short time is for callers that wait for the lock themselves.
    explicit QueueLockHolder(std::chrono::milliseconds releaseAfter = std::chrono::hours(1))
        : m_thread([this, releaseAfter] {
              const auto held = g_simCommands.lock();
              m_locked.store(true);
              const auto start = std::chrono::steady_clock::now();
              // Ends at whichever comes first, the release or the time limit. The lock is given
              // back when the lambda returns.
              while (!m_release.load() && std::chrono::steady_clock::now() - start < releaseAfter) {
                  std::this_thread::sleep_for(1ms);
              }
          })
    {
        while (!m_locked.load()) {
            std::this_thread::yield();
        }
    }
    // Joins the thread, so the lock is free once the holder has gone out of scope. A second
    // release does no harm, because joinable() is false after the join.
    ~QueueLockHolder() { release(); }
    void release()
    {
        m_release.store(true);
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    // Both flags must be declared ahead of the thread: members are initialized in this order, and
    // the thread uses the flags as soon as it starts.
    std::atomic<bool> m_locked{false};
    std::atomic<bool> m_release{false};
    std::thread m_thread;
};

// Takes a C string, so a callsign that contains a NUL has to be assigned to the request
// afterwards.
AiCreateRequest lf_creation(const char* callsign, std::uint32_t feedId)
{
    AiCreateRequest request;
    request.init = {.latDeg = 47.45, .lonDeg = 8.56, .altitudeFt = 1400.0, .headingDeg = 137.0, .onGround = 1};
    request.callsign = callsign;
    request.liveryTitle = "Airbus A320 Neo Swiss";
    request.feedId = feedId;
    return request;
}

// Puts exactly one entry into each of the five command queues, so that lf_queueSizes gives 1
// everywhere until a flush.
void lf_fillQueues()
{
    g_positionFillBuffer.push_back({{47.4, 8.5, 0, 0, 0, 2000, 0, 180}, 6});
    // Positions are collected in the fill buffer and reach the command queues only through the
    // swap; without it the first count would be 0.
    gf_swapPositionBuffers();
    gf_queueClientEvent({6, simId::GEAR_SET, 1});
    gf_setSpoilersThrottles(6, true, false);
    gf_queueCreateAc(lf_creation("SWR12", 0x4B1805));
    gf_queueRemoval(7);
}

// Counts in the order positions, client events, spoilers, creations, removals. It takes the
// command lock itself, so no QueueLockHolder with the default time may be alive when it is called.
std::array<std::size_t, 5> lf_queueSizes()
{
    const auto commands = g_simCommands.lock();
    return {commands->positionSend.size(), commands->clientEvents.size(), commands->spoilersThrottles.size(),
            commands->creations.size(), commands->removals.size()};
}

TEST_F(SimQueues, FlushTakesTheQueuesOnlyUnderTheirLock)
{
    struct Case {
        const char* name;
        bool busy;
        bool requestError;
        std::array<std::size_t, 5> sizesAfter;
        std::size_t callsAfter;
    };
    // The busy lock is decided first: even after a request error the queues keep their entries,
    // because they may not be touched without the lock. With the lock free, the error empties them
    // unsent.
    const Case cases[] = {
        {"busy lock keeps everything", true, false, {1, 1, 1, 1, 1}, 0},
        {"busy lock after a request error keeps everything", true, true, {1, 1, 1, 1, 1}, 0},
        {"request error empties and sends nothing", false, true, {0, 0, 0, 0, 0}, 0},
        // Position, event, spoilers, creation with its packet id, removal.
        {"free lock sends everything", false, false, {0, 0, 0, 0, 0}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gf_resetSimQueues();
        g_simConnect = fakeSim::handle();
        fakeSim::clearCalls();
        lf_fillQueues();
        g_simRequestError.store(c.requestError);
        {
            // The holder lives only for this block. It has to be gone before lf_queueSizes asks
            // for the same lock.
            std::optional<QueueLockHolder> holder;
            if (c.busy) {
                holder.emplace();
            }
            flushSimQueues();
        }
        EXPECT_EQ(lf_queueSizes(), c.sizesAfter);
        EXPECT_EQ(fakeSim::calls().size(), c.callsAfter);
    }
}

TEST_F(SimQueues, PositionsGoOnlyToObjectsAboveTheUser)
{
    // A user id of 5 instead of the usual 1 shows that the limit follows the current user object.
    // Of 0, 5, 6 and 9 only 6 and 9 lie above it.
    g_userObjectId.store(5);
    const AiPositionBlock block{47.45, 8.56, -0.05, 0.1, 2.4, 1450.0, 12.5, 160.0};
    for (std::uint32_t id : {0u, 5u, 6u, 9u}) {
        g_positionFillBuffer.push_back({block, id});
    }
    EXPECT_EQ(gf_swapPositionBuffers(), PositionSwap::Swapped);
    flushSimQueues();

    const auto sent = fakeSim::callsOf("SetDataOnSimObject");
    ASSERT_EQ(sent.size(), 2u);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const std::uint64_t id = i == 0 ? 6 : 9;
        // The numbers are definition, object, flags, array count and size; 64 bytes are the eight
        // doubles of the block.
        EXPECT_EQ(sent[i].numbers, (std::vector<std::uint64_t>{402, id, 0, 0, 64}));
        EXPECT_EQ(sent[i].data, fakeSim::bytesOf(block));
    }
    // The entries for 0 and 5 are dropped with the sent ones, not kept for a later flush.
    EXPECT_EQ(lf_queueSizes()[0], 0u);
}

// Setting the flaps needs a release of the AI control before and after it, while other events go
// out alone. When the flaps event fails, the release after it is left out, the failure is shown
// and the next event is still sent.
TEST_F(SimQueues, FlapsAreWrappedByReleasesAndFailedEventsOnlyShown)
{
    struct Case {
        const char* name;
        std::vector<ClientEventRequest> events;
        bool firstTransmitFails;
        std::vector<std::string> calls; // function and event or object
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"all sent",
         {{6, simId::NAV_LIGHTS_SET, 1}, {6, simId::FLAPS_SET, 2}, {6, simId::GEAR_SET, 1}},
         false,
         {"Transmit 207", "Release 6", "Transmit 217", "Release 6", "Transmit 219"},
         {}},
        {"failed flaps",
         {{6, simId::FLAPS_SET, 2}, {6, simId::NAV_LIGHTS_SET, 1}},
         true,
         {"Release 6", "Transmit 217", "Transmit 207"},
         {"SimConnect TransmitClientEvent: 217 fails"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDisplay shown;
        gf_setSimDisplaySink(&shown);
        fakeSim::reset();
        for (const auto& event : c.events) {
            gf_queueClientEvent(event);
        }
        if (c.firstTransmitFails) {
            // Only the next transmit fails. In this case that is the flaps event, as the release
            // before it is another function.
            fakeSim::failNext("TransmitClientEvent");
        }
        flushSimQueues();
        std::vector<std::string> calls;
        for (const auto& call : fakeSim::calls()) {
            if (call.function == "TransmitClientEvent") {
                // Each event is sent through notification group 301, the one the set-up creates,
                // with flags 0.
                EXPECT_EQ(call.numbers[3], 301u);
                EXPECT_EQ(call.numbers[4], 0u);
                calls.push_back(fmt::format("Transmit {}", call.numbers[1]));
            } else if (call.function == "AIReleaseControl") {
                EXPECT_EQ(call.numbers[1], 103u);
                calls.push_back(fmt::format("Release {}", call.numbers[0]));
            }
        }
        EXPECT_EQ(calls, c.calls);
        std::vector<std::string> messages;
        for (const auto& shownMessage : shown.messages()) {
            messages.push_back(shownMessage.text);
        }
        EXPECT_EQ(messages, c.messages);
        // A failed client event is no request error, in contrast to a failed creation or removal:
        // the connection stays in use.
        EXPECT_FALSE(g_simRequestError.load());
        EXPECT_EQ(lf_queueSizes()[1], 0u);
    }
    gf_setSimDisplaySink(&display);
}

TEST_F(SimQueues, CreationIsSentAndRememberedAsPending)
{
    gf_queueCreateAc(lf_creation("SWR12", 0x4B1805));
    gf_queueCreateAc(lf_creation("SWR13", 0x4B1806));
    flushSimQueues();

    const auto creates = fakeSim::callsOf("AICreateNonATCAircraft");
    ASSERT_EQ(creates.size(), 2u);
    EXPECT_EQ(creates[0].texts, (std::vector<std::string>{"Airbus A320 Neo Swiss", "SWR12"}));
    // The heading of 137 comes after altitude, pitch and bank here, and the last two values are
    // the on-ground flag and the airspeed. Comparing bytes catches members that were copied into
    // the wrong place.
    const SIMCONNECT_DATA_INITPOSITION sent{47.45, 8.56, 1400.0, 0.0, 0.0, 137.0, 1, 0};
    EXPECT_EQ(creates[0].data, fakeSim::bytesOf(sent)) << "the start position in SimConnect's own layout";
    // The request id is what a later assigned record carries, so two creations with the same id
    // could not be told apart.
    EXPECT_NE(creates[0].numbers[0], creates[1].numbers[0]) << "each creation has its own request id";
    ASSERT_EQ(g_pendingCreations.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // The send id is the packet number of the create call itself, the number an exception
        // record would refer to.
        EXPECT_EQ(g_pendingCreations[i].sendId, creates[i].packetId);
        EXPECT_EQ(g_pendingCreations[i].requestId, creates[i].numbers[0]);
        EXPECT_EQ(g_pendingCreations[i].objectId, 0u);
    }
    EXPECT_EQ(g_pendingCreations[1].feedId, 0x4B1806u);
    EXPECT_EQ(g_pendingCreations[1].callsign, "SWR13");
}

// When the call itself fails, the connection is taken as broken, unlike a title that cannot be
// sent. The run stops and whatever is left of the flush is dropped.
TEST_F(SimQueues, FailedCreationStopsTheRunAndSendsNoMore)
{
    testFiles::LogCapture log("simCreate");
    fakeSim::failNext("AICreateNonATCAircraft");
    gf_queueCreateAc(lf_creation("SWR12", 0x4B1805));
    gf_queueCreateAc(lf_creation("SWR13", 0x4B1806));
    gf_queueRemoval(7);
    flushSimQueues();

    // Creations go out before removals, so the failure of the first leaves both SWR13 and the
    // removal of object 7 unsent.
    EXPECT_EQ(fakeSim::callsOf("AICreateNonATCAircraft").size(), 1u);
    EXPECT_TRUE(fakeSim::callsOf("AIRemoveObject").empty());
    EXPECT_TRUE(g_pendingCreations.empty());
    EXPECT_TRUE(g_simRequestError.load());
    EXPECT_EQ(g_exitReason.load(), ExitReason::SimConnectError);
    EXPECT_EQ(g_restartCountdown.load(), 9);
    // Nothing stays queued for another attempt, not even the requests that were not tried.
    EXPECT_EQ(lf_queueSizes(), (std::array<std::size_t, 5>{0, 0, 0, 0, 0}));
    ASSERT_EQ(display.messages().size(), 1u);
    EXPECT_EQ(display.messages()[0].text, "SimConnect request error");
    // The feed id is logged in decimal although the label says hexid: 0x4B1805 is 4921349.
    EXPECT_EQ(log.linesContaining("===> ! Simcon call to create ac in sim failed, hexid:4921349, "
                                  "liv: 'Airbus A320 Neo Swiss', callsign: SWR12)")
                  .size(),
              1u);
}

// The tail number has room for 11 bytes. The cut counts bytes but may not split a UTF-8 character,
// an asterisk at the end must survive it, and a NUL ends the callsign.
TEST(TailNumber, CallsignIsCutToTheFieldAtACharacterBoundary)
{
    struct Case {
        const char* name;
        std::string callsign;
        std::string tail;
    };
    // In "ABCDEFGHIJ" with a two-byte letter, that letter would take bytes 11 and 12, so 10 bytes
    // remain. After nine letters it takes bytes 10 and 11 and is kept. A static gives up one more
    // byte for its star: "EASYJETLONG12*" keeps 10 bytes and the star, and a letter on bytes 10
    // and 11 has to go completely, which leaves nine letters and the star.
    const Case cases[] = {
        {"short", "SWR12", "SWR12"},
        {"exactly 11 bytes", "ABCDEFGHIJK", "ABCDEFGHIJK"},
        {"12 bytes", "ABCDEFGHIJKL", "ABCDEFGHIJK"},
        {"long", "CALLSIGNFROMTHEFEED", "CALLSIGNFRO"},
        {"two-byte letter across byte 11", "ABCDEFGHIJ\xC3\xA9", "ABCDEFGHIJ"},
        {"three-byte letter across byte 11", "ABCDEFGHI\xE2\x82\xAC", "ABCDEFGHI"},
        {"two-byte letter ending at byte 11", "ABCDEFGHI\xC3\xA9Z", "ABCDEFGHI\xC3\xA9"},
        {"NUL inside", std::string("SWR\0EVIL", 8), "SWR"},
        {"NUL after a long callsign", std::string("ABCDEFGHIJKLMN\0", 15), "ABCDEFGHIJK"},
        {"a static keeps its star", "EASYJETLONG12*", "EASYJETLON*"},
        {"a static of 11 bytes", "EZY1234567*", "EZY1234567*"},
        {"a static's letter across the cut", "ABCDEFGHI\xC3\xA9*", "ABCDEFGHI*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gf_tailNumberFor(c.callsign), c.tail);
    }
}

// A tail cut to its field is what the simulator reports as the ATC ID: the
// pending creation keeps it, so the object is still ours, live or static.
TEST_F(SimQueues, CutTailIsSentLoggedOnceAndMatchedToItsCreation)
{
    struct Case {
        const char* name;
        std::string callsign;
        std::uint32_t feedId;
        const char* tail;
        SimEventKind created;
    };
    constexpr std::uint32_t OBJECT = 31;
    const Case cases[] = {
        {"live", "CALLSIGNFROMTHEFEED", 0x4B1805, "CALLSIGNFRO", SimEventKind::LiveCreated},
        {"static", "EASYJETLONG12*", 9000, "EASYJETLON*", SimEventKind::StaticCreated},
        {"NUL inside", std::string("SWR\0EVIL", 8), 0x4B1806, "SWR", SimEventKind::LiveCreated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testFiles::LogCapture log("simTail");
        fakeSim::clearCalls();
        gf_resetSimQueues();
        g_simConnect = fakeSim::handle();
        AiCreateRequest request = lf_creation("", c.feedId);
        // Assigned here as a std::string, because lf_creation would read a C string and lose what
        // follows the NUL.
        request.callsign = c.callsign;
        // The same aircraft twice, as after a refused creation.
        for (int i = 0; i < 2; ++i) {
            gf_queueCreateAc(request);
            flushSimQueues();
        }

        const auto creates = fakeSim::callsOf("AICreateNonATCAircraft");
        ASSERT_EQ(creates.size(), 2u);
        EXPECT_EQ(creates[0].texts, (std::vector<std::string>{"Airbus A320 Neo Swiss", c.tail}));
        // Two creations went out but the shortened callsign is logged once. A repeated attempt
        // must not fill the log with the same line.
        EXPECT_EQ(log.linesContaining(fmt::format("goes to the simulator as tail number '{}'", c.tail)).size(), 1u)
            << "once per callsign";
        EXPECT_FALSE(g_simRequestError.load());
        EXPECT_FALSE(g_stopRequested.load());

        // No assigned object id: the ATC ID alone finds the creation.
        dispatch(fakeSim::addRemoveRecord(simId::EVENT_OBJECT_ADDED, OBJECT, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT));
        // The record carries the cut tail, as the simulator knows no other. A pending entry that
        // held the full callsign would not match, and the aircraft would pass for a foreign one.
        dispatchData(inRangeRecord(OBJECT, 0.0, 1400.0, 1, c.tail));
        const auto events = takeEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].objectId, OBJECT);
        EXPECT_EQ(events[0].value, c.feedId);
        EXPECT_EQ(events[0].kind, c.created);
        // One object settles one creation only, even though both entries have the same callsign.
        ASSERT_EQ(g_pendingCreations.size(), 1u) << "the second creation still waits";
        EXPECT_EQ(g_pendingCreations[0].callsign, c.tail);
    }
}

// The simulator would refuse such a title: only that creation fails, as a
// refused title does, and the others of the flush go out.
TEST_F(SimQueues, TitleThatDoesNotFitFailsOnlyItsCreation)
{
    struct Case {
        const char* name;
        std::string title;
        bool sent;
        const char* logged; // nullptr: nothing
    };
    // The limit lies between 255 and 256 bytes. A title with a NUL is refused whatever its length,
    // since a C string would end there and name "Airbus" instead of the whole title.
    const Case cases[] = {
        {"255 bytes", std::string(255, 'T'), true, nullptr},
        {"256 bytes", std::string(256, 'T'), false, "its title has 256 bytes, the simulator takes at most 255"},
        {"NUL inside", std::string("Airbus\0A320", 11), false, "its title contains a NUL"},
    };
    constexpr std::uint32_t FEED_ID = 0x4B1805;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testFiles::LogCapture log("simTitle");
        fakeSim::clearCalls();
        gf_resetSimQueues();
        g_simConnect = fakeSim::handle();
        AiCreateRequest request = lf_creation("SWR12", FEED_ID);
        request.liveryTitle = c.title;
        gf_queueCreateAc(request);
        // A second, proper creation in the same flush shows that the refused one does not hold up
        // those behind it.
        gf_queueCreateAc(lf_creation("SWR13", 0x4B1806));
        flushSimQueues();

        const auto creates = fakeSim::callsOf("AICreateNonATCAircraft");
        ASSERT_EQ(creates.size(), c.sent ? 2u : 1u);
        EXPECT_EQ(creates.back().texts[1], "SWR13");
        // Only what was sent may wait for an answer. An entry for the refused title would match no
        // exception and no object.
        EXPECT_EQ(g_pendingCreations.size(), creates.size());
        const auto events = takeEvents();
        if (c.sent) {
            EXPECT_TRUE(events.empty());
        } else {
            // The event is the one that a refusal by the simulator gives, so the receiver needs no
            // case of its own for a title that was held back.
            EXPECT_EQ(events, (std::vector<SimObjectEvent>{{0, FEED_ID, 0, SimEventKind::CreationFailed, 0.0, 0.0}}));
            EXPECT_EQ(log.linesContaining(
                             fmt::format("===> sendAiCreation: 'SWR12' (id {}) is not created: {}", FEED_ID, c.logged))
                          .size(),
                      1u);
        }
        EXPECT_FALSE(g_simRequestError.load());
        EXPECT_FALSE(g_stopRequested.load());
    }
}

// Without a packet id an exception cannot be tied to this creation, but the request id and the
// callsign can still find its object. That is why the creation stays pending and the run goes on.
TEST_F(SimQueues, UnknownPacketIdLeavesSendIdZero)
{
    testFiles::LogCapture log("simPacket");
    fakeSim::failNext("GetLastSentPacketID");
    gf_queueCreateAc(lf_creation("SWR12", 0x4B1805));
    flushSimQueues();
    ASSERT_EQ(g_pendingCreations.size(), 1u);
    EXPECT_EQ(g_pendingCreations[0].sendId, 0u);
    EXPECT_EQ(log.linesContaining("===> GetLastSentPacketID").size(), 1u);
    EXPECT_FALSE(g_simRequestError.load());
}

// Object id 0 and the user's own aircraft must not reach AIRemoveObject. Such a request is logged
// and dropped without counting as a request error; only a call that was made and failed stops the
// run.
TEST_F(SimQueues, RemovalOnlyOfAiObjects)
{
    struct Case {
        const char* name;
        std::uint32_t objectId;
        bool fails;
        bool sent;
        const char* logged; // part of the log line; nullptr: none
        bool requestError;
    };
    const Case cases[] = {
        {"object id 0", 0, false, false, "===> SimConnect call to remove ac with objectid 0", false},
        {"the user aircraft", USER_ID, false, false, "===> SimConnect call to remove ac with objectid 1", false},
        {"an AI object", 7, false, true, nullptr, false},
        {"failed call", 7, true, true, "!SimConnect call to remove AI ac from sim failed, id 7?", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testFiles::LogCapture log("simRemove");
        fakeSim::reset();
        // The stop state and the error flag are cleared for each case, because a flush after a
        // request error sends nothing and the reason is compared below.
        gf_resetStopState();
        g_simRequestError.store(false);
        if (c.fails) {
            fakeSim::failNext("AIRemoveObject");
        }
        gf_queueRemoval(c.objectId);
        flushSimQueues();
        const auto removes = fakeSim::callsOf("AIRemoveObject");
        ASSERT_EQ(removes.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            // The object to remove, followed by the request id for removals.
            EXPECT_EQ(removes[0].numbers, (std::vector<std::uint64_t>{c.objectId, 105}));
        }
        if (c.logged != nullptr) {
            EXPECT_EQ(log.linesContaining(c.logged).size(), 1u);
        }
        EXPECT_EQ(g_simRequestError.load(), c.requestError);
        EXPECT_EQ(g_exitReason.load(), c.requestError ? ExitReason::SimConnectError : ExitReason::NotYetSet);
    }
}

TEST_F(SimQueues, SpoilersAndThrottlesAreSentByTheFlushNotTheWorker)
{
    std::thread worker([] {
        gf_setSpoilersThrottles(6, false, false);
        gf_setSpoilersThrottles(6, true, false);
        gf_setSpoilersThrottles(6, true, true);
    });
    worker.join();
    // Checked after the join, when the worker is done: it has only queued, and no call has reached
    // the simulator.
    EXPECT_TRUE(fakeSim::calls().empty());

    flushSimQueues();
    const auto sent = fakeSim::callsOf("SetDataOnSimObject");
    // Spoilers first, then the two throttles. The first flag gives 100 for all three, and the
    // second turns only the throttles to -100. All three settings are sent in order, although they
    // are for the same object and the last one would replace the others.
    const SpoilersThrottlesBlock expected[] = {{0, 0, 0}, {100, 100, 100}, {100, -100, -100}};
    ASSERT_EQ(sent.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].numbers, (std::vector<std::uint64_t>{401, 6, 0, 0, 24}));
        EXPECT_EQ(sent[i].data, fakeSim::bytesOf(expected[i]));
        // The call must come from the thread that flushes, which in this test is the test's own.
        EXPECT_EQ(sent[i].thread, std::this_thread::get_id());
    }
}

// Up to 50 fps a busy lock makes the swap give up its positions, as the next ones will follow;
// above that it waits for the lock. Exactly 50 still counts as the slower case.
TEST_F(SimQueues, PositionSwapWaitsForABusyLockOnlyAboveFiftyFps)
{
    struct Case {
        const char* name;
        float frameRate;
        bool busy;
        PositionSwap result;
        std::uint32_t sendBufferObject; // the object now waiting in the send buffer
    };
    const Case cases[] = {
        {"free lock", 30.0f, false, PositionSwap::Swapped, 9},
        {"busy at 30 fps", 30.0f, true, PositionSwap::Dropped, 8},
        {"busy at 50 fps", 50.0f, true, PositionSwap::Dropped, 8},
        {"busy at 60 fps", 60.0f, true, PositionSwap::Swapped, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gf_emptyPositionBuffers();
        g_positionFillBuffer.push_back({{}, 8});
        // With object 8 already in the send buffer, the outcome can be read from what is there
        // afterwards: 8 if the new positions were dropped, 9 if they took its place.
        gf_swapPositionBuffers(); // object 8 waits for the next frame
        g_positionFillBuffer.push_back({{}, 9});
        g_simFrameRate.store(c.frameRate);
        PositionSwap result{};
        {
            std::optional<QueueLockHolder> holder;
            if (c.busy) {
                // The time limit is needed for the 60 fps case, where the swap waits on this very
                // thread: a holder with the default time would block it for an hour.
                holder.emplace(50ms); // the flush ends on its own
            }
            result = gf_swapPositionBuffers();
        }
        EXPECT_EQ(result, c.result);
        // The fill buffer is empty in both outcomes. Dropped positions are not kept, so they
        // cannot mix with the next set.
        EXPECT_TRUE(g_positionFillBuffer.empty());
        const auto commands = g_simCommands.lock();
        ASSERT_EQ(commands->positionSend.size(), 1u);
        // A swap replaces the old positions and does not append to them, so there is one entry
        // either way.
        EXPECT_EQ(commands->positionSend[0].objectId, c.sendBufferObject);
    }
}

TEST_F(SimQueues, UnmatchedCreationIsGivenUpAndItsLateObjectRemoved)
{
    testFiles::LogCapture log("simTimeout");
    const auto now = std::chrono::steady_clock::now();
    // Ages of 31 s are given up and 29 s is kept. AAA1 already has object 55, which must be
    // removed; BBB2 has no object yet, so its callsign is remembered in case one appears later.
    g_pendingCreations = {
        {3, 0x111111, "AAA1", simId::REQ_CREATE_FIRST, 55, now - 31s}, // object known, never in range
        {4, 0x222222, "BBB2", simId::REQ_CREATE_FIRST + 1, 0, now - 31s},
        {5, 0x333333, "CCC3", simId::REQ_CREATE_FIRST + 2, 0, now - 29s},
    };
    expirePendingCreations(now);

    ASSERT_EQ(g_pendingCreations.size(), 1u);
    EXPECT_EQ(g_pendingCreations[0].callsign, "CCC3");
    std::set<std::uint32_t> failedFeeds;
    for (const auto& event : takeEvents()) {
        // Not a refusal: the title must not be held against the aircraft.
        EXPECT_EQ(event.kind, SimEventKind::CreationTimedOut);
        failedFeeds.insert(event.value);
    }
    EXPECT_EQ(failedFeeds, (std::set<std::uint32_t>{0x111111, 0x222222}));
    {
        EXPECT_EQ(g_simCommands.lock()->removals, std::vector<std::uint32_t>{55});
    }

    // The simulator creates BBB2 after all: removed, and the engine hears nothing.
    for (int round = 0; round < 2; ++round) {
        const std::uint32_t object = 77 + round;
        dispatch(fakeSim::addRemoveRecord(simId::EVENT_OBJECT_ADDED, object, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT));
        dispatchData(inRangeRecord(object, 0.0, 400.0, 1, "BBB2"));
    }
    // Not even ground data is reported, although both objects stand on the ground: the first
    // record after an added event serves only to match the object.
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_TRUE(fakeSim::callsOf("AIReleaseControl").empty());
    {
        EXPECT_EQ(g_simCommands.lock()->removals, (std::vector<std::uint32_t>{55, 77})) << "only the first late object";
    }
    EXPECT_EQ(log.linesContaining("just spawned, but not by Brindlewax, oid: 78").size(), 1u);
}

// The order of the three calls matters. The first asks one second too late and finds nothing, but
// leaves the entry in place; the second asks at the very limit and takes it; the third fails
// although its time is early, because the entry is used up.
TEST_F(SimQueues, GivenUpCallsignIsWatchedOnlyForAWhile)
{
    const auto now = std::chrono::steady_clock::now();
    g_pendingCreations = {{4, 0x222222, "BBB2", simId::REQ_CREATE_FIRST, 0, now - 31s}};
    expirePendingCreations(now);
    EXPECT_FALSE(takeLateCreation("BBB2", now + LATE_OBJECT_WATCH + 1s));
    EXPECT_TRUE(takeLateCreation("BBB2", now + LATE_OBJECT_WATCH));
    EXPECT_FALSE(takeLateCreation("BBB2", now));
}

TEST_F(SimQueues, RequestsOfTheWorkerAreSentByTheSimClientThread)
{
    std::thread worker([] {
        gf_requestUserAcTitleModel();
        gf_requestUserAcPosition();
        gf_requestUserDataPerSecond();
        // This request names an object type and a radius instead of one object, so it goes out as
        // the last line below, with four numbers instead of eight.
        gf_queueDataRequest({simId::REQ_IN_RANGE,
                             simId::DEF_IN_RANGE,
                             0,
                             SIMCONNECT_PERIOD_ONCE,
                             true,
                             SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT,
                             18520,
                             {}});
    });
    worker.join();
    EXPECT_TRUE(fakeSim::calls().empty());

    sendQueuedRequests();
    std::vector<std::vector<std::uint64_t>> sent;
    for (const auto& call : fakeSim::calls()) {
        EXPECT_EQ(call.thread, std::this_thread::get_id());
        sent.push_back(call.numbers);
    }
    // The first call of the worker accounts for two requests, 106 and 107, so four calls give five
    // lines in the order they were queued. Object id 0 stands for the user's aircraft; the fourth
    // number is the period, 1 for once and 4 for every second.
    EXPECT_EQ(sent, (std::vector<std::vector<std::uint64_t>>{{106, 407, 0, 1, 0, 0, 0, 0},
                                                             {107, 408, 0, 1, 0, 0, 0, 0},
                                                             {109, 403, 0, 1, 0, 0, 0, 0},
                                                             {108, 409, 0, 4, 0, 0, 0, 0},
                                                             {101, 404, 18520, 2}}));
}

TEST_F(SimQueues, FailedRequestStopsTheRunAndDropsTheRest)
{
    testFiles::LogCapture log("simRequest");
    gf_requestUserAcTitleModel();
    fakeSim::failNext("RequestDataOnSimObject");
    sendQueuedRequests();

    // The title call queues two requests. The first fails and the second is not tried any more.
    EXPECT_EQ(fakeSim::callsOf("RequestDataOnSimObject").size(), 1u);
    EXPECT_EQ(log.linesContaining("===> SimConnect request user ac title fails").size(), 1u);
    EXPECT_TRUE(g_simRequestError.load());
    EXPECT_EQ(g_exitReason.load(), ExitReason::SimConnectError);

    // From now on nothing more is asked for.
    gf_requestUserAcPosition();
    sendQueuedRequests();
    // Still the one failed call. The request made after the error was neither sent nor left in the
    // queue.
    EXPECT_EQ(fakeSim::calls().size(), 1u);
    EXPECT_TRUE(g_simCommands.lock()->dataRequests.empty());
}

// The worker drains events and queues lights while the SimClient thread
// matches new objects: each side takes the two locks one after the other.
TEST_F(SimQueues, MatchingWhileTheWorkerDrainsDoesNotDeadlock)
{
    std::atomic<bool> done{false};
    std::thread worker([&done] {
        std::vector<SimObjectEvent> events;
        while (!done.load()) {
            g_simEvents.drainInto(events);
            // Takes the command lock after the event queue has been drained, while the other
            // thread queues light events and reports new aircraft. Object 20 lies outside the ids
            // from 100 on that are matched below.
            gf_queueLightEvents(20, {.nav = 1, .beacon = 1, .strobes = 1, .logo = 1, .cabin = 1});
            // The fill buffer is filled by this thread alone during the test; only the swap brings
            // it under the lock.
            g_positionFillBuffer.push_back({{}, 20});
            gf_swapPositionBuffers();
            std::this_thread::sleep_for(50us);
        }
    });
    for (std::uint32_t i = 0; i < 300; ++i) {
        const std::uint32_t object = 100 + i;
        const std::string callsign = fmt::format("TST{}", i);
        // The current time keeps the entry well below the age at which a pending creation is given
        // up.
        g_pendingCreations.push_back({i, 0x500000 + i, callsign, 0, 0, std::chrono::steady_clock::now()});
        dispatch(fakeSim::addRemoveRecord(simId::EVENT_OBJECT_ADDED, object, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT));
        dispatchData(inRangeRecord(object, 0.0, 400.0, 1, callsign));
        // With a sampled rate of 60 the worker's swap waits for a busy lock instead of dropping
        // its positions, which makes the two threads meet at the lock more often.
        dispatch(fakeSim::frameRecord(60.0f));
    }
    done.store(true);
    worker.join();
    EXPECT_TRUE(g_pendingCreations.empty());
    // One release for each of the 300 objects: no match was lost and none was made twice.
    EXPECT_EQ(fakeSim::callsOf("AIReleaseControl").size(), 300u);
}

} // namespace
