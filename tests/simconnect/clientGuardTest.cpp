// The client layer against a simulator that misbehaves after the open: what
// arrived intact is handed over, then the session ends without reading past
// anything.
#include "simconnect/api/SimConnect.h"
#include "simconnect/api/wire.h"
#include "tests/simconnect/standInSupport.h"
#include "tools/simstandin/records.h"
#include "tools/simstandin/standIn.h"

#include "core/net.h"
#include "tests/support/littleEndian.h"
#include "tests/support/testPorts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace standInSupport;
namespace records = simstandin::records;

namespace {

// Answers one client's open with an OPEN record, sends `script`, then keeps
// the connection open until it ends, unless told to close it.
class FakeSimulator {
public:
    FakeSimulator(std::string script, bool closeAfter) : m_script(std::move(script)), m_closeAfter(closeAfter)
    {
        auto bound = testPorts::bindFree([](std::uint16_t p) { return net::gf_tcpListen(p); });
        port = bound.port;
        m_listener = std::move(bound.socket);
        m_thread = std::thread([this] { run(); });
    }
    ~FakeSimulator()
    {
        m_stop.store(true);
        m_thread.join();
    }
    std::uint16_t port = 0;

private:
    void run()
    {
        while (!m_stop.load() && net::gf_waitReadable(m_listener, 20ms) != net::Wait::Ready) {
        }
        if (m_stop.load()) {
            return;
        }
        auto accepted = net::gf_tcpAccept(m_listener);
        char buffer[4096];
        // The open message first.
        if (net::gf_waitReadable(accepted.socket, 5000ms) != net::Wait::Ready) {
            return;
        }
        net::gf_receive(accepted.socket, buffer, sizeof buffer);
        net::gf_sendAll(accepted.socket,
                        records::open(simstandin::gf_identity(simstandin::SimVersion::Msfs2020)) + m_script);
        if (m_closeAfter) {
            return;
        }
        while (!m_stop.load()) {
            if (net::gf_waitReadable(accepted.socket, 20ms) == net::Wait::Ready &&
                net::gf_receive(accepted.socket, buffer, sizeof buffer).closed) {
                return;
            }
        }
    }

    net::Socket m_listener;
    std::string m_script;
    bool m_closeAfter;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

std::string lf_data(std::uint32_t defineId, std::string_view block)
{
    return records::objectData({false, 109, 7, defineId, 1, 1, 1}, block);
}

} // namespace

// A record of this id and size; the bytes after the header are zero.
std::string lf_record(std::uint32_t id, std::uint32_t size, std::uint32_t sizeField)
{
    std::string record = testBytes::u32(sizeField) + testBytes::u32(scwire::PROTOCOL_VERSION) + testBytes::u32(id);
    record.resize(std::max<std::size_t>(size, record.size()), '\0');
    return record.substr(0, size);
}

TEST(SimConnectApiGuard, MalformedRecordsEndTheSessionAfterTheGoodOnes)
{
    const std::string good = records::event(201, 1);
    std::string unterminated = records::fileName(205, "flight.FLT");
    std::fill(unterminated.begin() + sizeof(SIMCONNECT_RECV_EVENT),
              unterminated.begin() + sizeof(SIMCONNECT_RECV_EVENT) + 260, 'a');
    const struct {
        const char* name;
        std::string script;
        bool closeAfter;
        std::size_t delivered; // after the OPEN record
    } cases[] = {
        {"all well", good + lf_data(403, std::string(96, '\0')) + lf_data(407, std::string("A320 Livery\0", 12)), false,
         0},
        {"dwSize below a record header", good + lf_record(SIMCONNECT_RECV_ID_EVENT, 24, 8), false, 1},
        {"dwSize beyond the limit", good + testBytes::u32(0x7FFFFFFF) + testBytes::u32(3), false, 1},
        {"an event shorter than its struct", good + lf_record(SIMCONNECT_RECV_ID_EVENT, 20, 20), false, 1},
        {"a file name without its NUL", good + unterminated, false, 1},
        {"a second OPEN of the wrong size", good + lf_record(SIMCONNECT_RECV_ID_OPEN, 200, 200), false, 1},
        {"a block shorter than its definition", good + lf_data(403, std::string(88, '\0')), false, 1},
        {"data of a definition never made", good + lf_data(404, std::string(56, '\0')), false, 1},
        {"a STRINGV without its NUL", good + lf_data(407, std::string(12, 'a')), false, 1},
        {"closed inside a record", good + good.substr(0, 10), true, 1},
        {"closed after a record", good, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool allWell = c.delivered == 0;
        FakeSimulator simulator(c.script, c.closeAfter);
        setAddress(simulator.port);
        SIMCONNECT_HANDLE handle = nullptr;
        ASSERT_EQ(SimConnect_Open(&handle, "Brindlewax", nullptr, 0, nullptr, 0), SIMCONNECT_OK);
        // (A closed connection may refuse the definitions already.)
        if (!c.closeAfter) {
            define(handle, 403,
                   {{"a", "feet", SIMCONNECT_DATATYPE_FLOAT64},
                    {"b", "feet", SIMCONNECT_DATATYPE_FLOAT64},
                    {"c", "feet", SIMCONNECT_DATATYPE_FLOAT64},
                    {"d", "feet", SIMCONNECT_DATATYPE_FLOAT64},
                    {"e", "feet", SIMCONNECT_DATATYPE_FLOAT64},
                    {"f", "feet", SIMCONNECT_DATATYPE_FLOAT64},
                    {"g", "feet", SIMCONNECT_DATATYPE_FLOAT64},
                    {"h", "feet", SIMCONNECT_DATATYPE_FLOAT64},
                    {"i", "Seconds", SIMCONNECT_DATATYPE_INT64},
                    {"j", "Number", SIMCONNECT_DATATYPE_INT64},
                    {"k", "Number", SIMCONNECT_DATATYPE_INT64},
                    {"l", "Mask", SIMCONNECT_DATATYPE_INT64}});
            define(handle, 407, {{"TITLE", nullptr, SIMCONNECT_DATATYPE_STRINGV}});
        }
        Collector collector;
        if (allWell) {
            ASSERT_TRUE(collector.until(handle, [&] { return collector.records.size() == 4; }));
            EXPECT_EQ(collector.lastResult, SIMCONNECT_OK);
            EXPECT_EQ(collector.records[2].size, 40u + 96u);
            EXPECT_STREQ(collector.records[3].block(), "A320 Livery");
        } else {
            ASSERT_TRUE(collector.until(handle, [&] { return collector.lastResult == SIMCONNECT_FAIL; }));
            collector.during(handle, 100ms);
            ASSERT_EQ(collector.records.size(), 1 + c.delivered);
            EXPECT_EQ(collector.records.front().header().dwID, SIMCONNECT_RECV_ID_OPEN);
            EXPECT_EQ(collector.records[1].header().dwID, SIMCONNECT_RECV_ID_EVENT);
            EXPECT_EQ(SimConnect_TransmitClientEvent(handle, 8, 207, 1, 301, 0), SIMCONNECT_FAIL);
        }
        EXPECT_EQ(SimConnect_Close(handle), SIMCONNECT_OK);
    }
}

TEST(SimConnectApiGuard, RecordsOfUnknownIdsAreSkipped)
{
    const std::string good = records::event(201, 1);
    // Weather (10), a facility list (18) and an id from the future, of odd sizes.
    FakeSimulator simulator(good + lf_record(10, 12, 12) + lf_record(18, 70, 70) + lf_record(999, 16, 16) + good,
                            false);
    setAddress(simulator.port);
    SIMCONNECT_HANDLE handle = nullptr;
    ASSERT_EQ(SimConnect_Open(&handle, "Brindlewax", nullptr, 0, nullptr, 0), SIMCONNECT_OK);
    Collector collector;
    ASSERT_TRUE(collector.until(handle, [&] { return collector.records.size() == 3; }));
    collector.during(handle, 50ms);
    EXPECT_EQ(collector.lastResult, SIMCONNECT_OK);
    ASSERT_EQ(collector.records.size(), 3u);
    EXPECT_EQ(collector.count(SIMCONNECT_RECV_ID_EVENT), 2u);
    EXPECT_EQ(SimConnect_Close(handle), SIMCONNECT_OK);
}

TEST(SimConnectApiGuard, CallsWithoutASessionOrWithBadArgumentsFail)
{
    std::uint32_t sendId = 0;
    double block[8] = {};
    EXPECT_EQ(SimConnect_Open(nullptr, "Brindlewax", nullptr, 0, nullptr, 0), SIMCONNECT_FAIL);
    EXPECT_EQ(SimConnect_Close(nullptr), SIMCONNECT_FAIL);
    EXPECT_EQ(SimConnect_CallDispatch(nullptr, &Collector::collect, nullptr), SIMCONNECT_FAIL);
    EXPECT_EQ(SimConnect_SetDataOnSimObject(nullptr, 402, 8, 0, 0, 64, block), SIMCONNECT_FAIL);
    EXPECT_EQ(SimConnect_GetLastSentPacketID(nullptr, &sendId), SIMCONNECT_FAIL);

    FakeSimulator simulator("", false);
    setAddress(simulator.port);
    SIMCONNECT_HANDLE handle = nullptr;
    ASSERT_EQ(SimConnect_Open(&handle, "Brindlewax", nullptr, 0, nullptr, 0), SIMCONNECT_OK);
    EXPECT_EQ(SimConnect_CallDispatch(handle, nullptr, nullptr), SIMCONNECT_FAIL);
    EXPECT_EQ(SimConnect_GetLastSentPacketID(handle, nullptr), SIMCONNECT_FAIL);
    EXPECT_EQ(SimConnect_SetDataOnSimObject(handle, 402, 8, 0, 0, 64, nullptr), SIMCONNECT_FAIL);
    // More than one message may carry: refused, and the session goes on.
    EXPECT_EQ(SimConnect_SetDataOnSimObject(handle, 402, 8, 0, 0x10000, 0x10000, block), SIMCONNECT_FAIL);
    EXPECT_EQ(SimConnect_MapClientEventToSimEvent(handle, 207, std::string(5000, 'N').c_str()), SIMCONNECT_FAIL);
    ASSERT_EQ(SimConnect_GetLastSentPacketID(handle, &sendId), SIMCONNECT_OK);
    EXPECT_EQ(sendId, 1u);
    EXPECT_EQ(SimConnect_SetDataOnSimObject(handle, 402, 8, 0, 0, 64, block), SIMCONNECT_OK);
    ASSERT_EQ(SimConnect_GetLastSentPacketID(handle, &sendId), SIMCONNECT_OK);
    EXPECT_EQ(sendId, 2u);
    EXPECT_EQ(SimConnect_Close(handle), SIMCONNECT_OK);
}
