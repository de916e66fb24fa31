/*
 * Lets a test drive the link in two ways: by handing records to dispatchProc on the test's own
 * thread, or by starting the SimClient thread, which works against the fake. What the link shows
 * lands in RecordingDisplay, whose lists are guarded by a mutex because the SimClient thread may
 * write while the test reads. The link's state is global, so one LinkTest instance owns it from
 * constructor to destructor, and a started thread must be joined before display and
 * m_referenceData go away.
 */
#pragma once
// What the link's tests share: a display that records what the link shows,
// and a fixture that puts the link, the stop state and the fake back to their
// start values around each test.
#include "core/clock.h"
#include "core/parameters.h"
#include "core/stopState.h"
#include "simconnect/simClient.h"
#include "simconnect/simDisplay.h"
#include "simconnect/simQueues.h"
#include "simconnect/userAircraft.h"
#include "tests/simconnect/fakeSimConnect.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class RecordingDisplay final : public SimDisplaySink {
public:
    struct Shown {
        std::string text;
        bool insideDispatch = false; // shown from within SimConnect_CallDispatch
    };

    void message(std::string_view text) override { add(m_messages, text); }
    void error(std::string_view text) override { add(m_errors, text); }
    // Clearing is not recorded, so messages() still holds texts that the link has since cleared.
    void clearMessage() override {}
    void simulatorText(std::string_view text) override { add(m_simulatorTexts, text); }
    void simConnected(bool connected) override { add(m_connected, connected ? "yes" : "no"); }
    void flightRunning(bool running) override
    {
        // Throws before add, so a call that throws leaves no entry in running().
        if (m_throwOnFlightRunning) {
            throw std::runtime_error("window gone");
        }
        add(m_running, running ? "yes" : "no");
    }
    void userAircraftText(std::string_view text) override { add(m_aircraftTexts, text); }
    void userStandText(std::string_view text) override { add(m_standTexts, text); }
    void userSpanKnown(bool known) override { add(m_spanKnown, known ? "yes" : "no"); }

    void throwOnFlightRunning() { m_throwOnFlightRunning = true; }

    std::vector<Shown> messages() const { return copy(m_messages); }
    std::vector<Shown> errors() const { return copy(m_errors); }
    std::vector<std::string> simulatorTexts() const { return texts(m_simulatorTexts); }
    std::vector<std::string> connected() const { return texts(m_connected); }
    std::vector<std::string> running() const { return texts(m_running); }
    std::vector<std::string> aircraftTexts() const { return texts(m_aircraftTexts); }
    std::vector<std::string> standTexts() const { return texts(m_standTexts); }
    std::vector<std::string> spanKnown() const { return texts(m_spanKnown); }

private:
    void add(std::vector<Shown>& list, std::string_view text)
    {
        std::lock_guard lock(m_mutex);
        // insideDispatch is sampled at the moment of the call; asked later, it would no longer
        // tell where the text came from.
        list.push_back({std::string(text), fakeSim::insideDispatch()});
    }
    std::vector<Shown> copy(const std::vector<Shown>& list) const
    {
        std::lock_guard lock(m_mutex);
        return list;
    }
    // Takes no lock itself: copy does, and std::mutex is not recursive, so locking here as well
    // would deadlock.
    std::vector<std::string> texts(const std::vector<Shown>& list) const
    {
        std::vector<std::string> out;
        for (const Shown& shown : copy(list)) {
            out.push_back(shown.text);
        }
        return out;
    }

    mutable std::mutex m_mutex;
    std::vector<Shown> m_messages, m_errors, m_simulatorTexts, m_connected, m_running, m_aircraftTexts, m_standTexts,
        m_spanKnown;
    // Not guarded by m_mutex, so set it before the SimClient thread starts.
    bool m_throwOnFlightRunning = false;
};

class LinkTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t USER_ID = 1;

    LinkTest()
    {
        fakeSim::reset();
        gf_resetSimLink();
        gf_resetStopState();
        gf_setSimDisplaySink(&display);
        g_msfs2020.store(true);
        g_rtProfessional.store(false);
        // With a handle and a user object id in place, dispatch and dispatchData work without a
        // thread having opened a connection.
        g_simConnect = fakeSim::handle();
        g_userObjectId.store(USER_ID);
    }
    ~LinkTest() override
    {
        // Stop and join come first: the thread may still use display and m_referenceData, which
        // are destroyed right after this body, and the globals reset below.
        gf_requestSimClientStop();
        gf_joinSimClient();
        gf_setSimDisplaySink(nullptr);
        gf_setStandNameFunction(nullptr);
        gf_resetSimLink();
        gf_resetStopState();
        g_msfs2020.store(true);
        g_rtProfessional.store(false);
        fakeSim::reset();
    }

    // Hands a record to the dispatch procedure as CallDispatch would.
    template <class Record>
    void dispatch(Record record)
    {
        // The size is that of the static type, so pass the exact record type; a base type would
        // slice the record and shorten the size.
        dispatchProc(&record, sizeof(Record), gf_dispatchContext(m_referenceData));
    }
    void dispatchData(fakeSim::DataRecord record)
    {
        // The record's own size is passed because the length depends on the data block it carries.
        dispatchProc(record.record(), record.size, gf_dispatchContext(m_referenceData));
    }

    static std::vector<SimObjectEvent> takeEvents()
    {
        std::vector<SimObjectEvent> events;
        g_simEvents.drainInto(events);
        return events;
    }

    RecordingDisplay display;
    // What the SimClient thread sizes the user aircraft from; nothing known
    // unless a test fills it.
    ReferenceData m_referenceData;
};

// The block of data definition 404, as the simulator sends it per aircraft.
struct InRangeBlock {
    double aboveGroundFt = 0.0;
    double groundAltitudeFt = 0.0;
    std::int64_t onGround = 0;
    char atcId[32] = {};
};
// 8 + 8 + 8 + 32 = 56 bytes, so there is no padding; the block is sent as raw bytes, and padding
// would shift the fields.
static_assert(sizeof(InRangeBlock) == 56);

inline fakeSim::DataRecord inRangeRecord(std::uint32_t objectId, double aboveGroundFt, double groundAltitudeFt,
                                         std::int64_t onGround, const std::string& atcId)
{
    InRangeBlock block{aboveGroundFt, groundAltitudeFt, onGround, {}};
    // Copies at most 32 characters and adds no terminator. The array starts zeroed, so "EZY12AB"
    // is followed by 25 zeros, while an id of 32 or more characters fills it without a final zero.
    atcId.copy(block.atcId, sizeof(block.atcId));
    return fakeSim::dataRecord(SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE, simId::REQ_IN_RANGE, objectId,
                               simId::DEF_IN_RANGE, &block, sizeof(block));
}
