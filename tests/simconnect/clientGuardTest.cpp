// The client layer against a simulator that misbehaves after the open: a
// record that does not fit what the program reads is skipped and the session
// goes on; a size field the stream cannot be read past, or the simulator's
// close, ends it after what arrived intact. Nothing is read past a record.
#include "simconnect/api/SimConnect.h"
#include "simconnect/api/inProcess.h"
#include "simconnect/api/wire.h"
#include "simconnect/simRecords.h"
#include "tests/simconnect/standInSupport.h"
#include "tools/simstandin/records.h"
#include "tools/simstandin/standIn.h"

#include "core/net.h"
#include "tests/support/littleEndian.h"
#include "tests/support/testFiles.h"
#include "tests/support/testPorts.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace standInSupport;
namespace records = simstandin::records;

namespace {

// Answers one client's open with an OPEN record, sends `script`, then keeps
// the connection open until it ends, unless told to close it.
class FakeSimulator {
public:
    FakeSimulator(std::string script, bool closeAfter) : m_script(std::move(script)), m_closeAfter(closeAfter)
    {
        // The listener is up before the constructor returns, so a client may connect at once, even
        // if the thread has not reached its accept yet. Port and listener are set before the
        // thread starts because run() reads the listener without a lock.
        auto bound = testPorts::bindFree([](std::uint16_t p) { return net::gf_tcpListen(p); });
        port = bound.port;
        m_listener = std::move(bound.socket);
        m_thread = std::thread([this] { run(); });
    }
    // Stops and joins the thread, which uses this object's members until it returns. The idle
    // waits in run() last 20 ms each, so the flag is seen quickly; only the wait for a connected
    // client's first message can hold the join longer, up to 5 s.
    ~FakeSimulator()
    {
        m_stop.store(true);
        m_thread.join();
    }
    std::uint16_t port = 0;

private:
    // Serves one connection and then returns; there is no second accept. The short waits let the
    // destructor stop the thread when no client ever connects.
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
        // What the client sent is not examined: its arrival alone triggers the reply.
        net::gf_receive(accepted.socket, buffer, sizeof buffer);
        // The OPEN record and the script go out in one send, so scripted records may already be
        // waiting at the client when its open returns.
        net::gf_sendAll(accepted.socket, records::open(simstandin::gf_identity(simstandin::SimVersion::Msfs2020),
                                                       records::OPEN_BYTES_FULL) +
                                             m_script);
        // Returning drops the local accepted socket, and that is the close the client sees once it
        // has read the script.
        if (m_closeAfter) {
            return;
        }
        // Reads and discards whatever the client sends, such as definitions and events, until it
        // closes its end or the destructor sets the flag.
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
    // Written by the test's thread and read by run() on its own, hence atomic.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// An object data record for the given definition, with fixed values in its other fields. The
// record is 40 bytes plus the block: a block of 96 bytes gives 136.
std::string lf_data(std::uint32_t defineId, std::string_view block)
{
    return records::objectData({false, 109, 7, defineId, 1, 1, 1}, block);
}

// A record of this id and size; the bytes after the header are zero.
std::string lf_record(std::uint32_t id, std::uint32_t size, std::uint32_t sizeField)
{
    std::string record = testBytes::u32(sizeField) + testBytes::u32(scwire::PROTOCOL_VERSION) + testBytes::u32(id);
    record.resize(std::max<std::size_t>(size, record.size()), '\0');
    return record.substr(0, size);
}

// A simulator in this process that answers the open with `stream` (its OPEN
// record first), handed over in the chunks given, one per CallDispatch.
class ChunkedSimulator final : public scwire::InProcessPeer {
public:
    ChunkedSimulator(std::string stream, std::vector<std::size_t> chunks)
        : m_stream(std::move(stream)), m_chunks(std::move(chunks))
    {}
    // Any message from the client counts as the open; until one arrives, toClient() hands over
    // nothing.
    void fromClient(std::string_view) override { m_opened = true; }
    std::string toClient() override
    {
        // An empty string means nothing new for now. It does not end the session, since open()
        // stays true.
        if (!m_opened || m_offset == m_stream.size()) {
            return {};
        }
        // Once the listed chunks are used up, the whole stream length is asked for and substr cuts
        // that to what is left. The offset therefore advances by the chunk's real size, not by the
        // size asked for.
        const std::size_t bytes = m_next < m_chunks.size() ? m_chunks[m_next++] : m_stream.size();
        const std::string chunk = m_stream.substr(m_offset, bytes);
        m_offset += chunk.size();
        return chunk;
    }
    // This peer does not close, so when a session over it ends, the cause is what the client read
    // in the stream.
    bool open() const override { return true; }
    // Tells the test when to stop dispatching: true once the last byte has left, whether or not
    // the client made a record of it.
    bool handedOver() const { return m_offset == m_stream.size(); }

private:
    std::string m_stream;
    std::vector<std::size_t> m_chunks;
    std::size_t m_next = 0;
    bool m_opened = false;
    std::size_t m_offset = 0;
};

// Chunks of 1 to 60 bytes, then the rest at once.
std::vector<std::size_t> lf_randomChunks(std::mt19937& random, std::size_t streamBytes)
{
    std::uniform_int_distribution<std::size_t> length(1, 60);
    std::vector<std::size_t> chunks;
    for (std::size_t total = 0; total < streamBytes && chunks.size() < 40;) {
        chunks.push_back(length(random));
        total += chunks.back();
    }
    return chunks;
}

} // namespace

TEST(SimConnectApiGuard, TheSessionEndsWhenTheSimulatorClosesAfterTheGoodRecords)
{
    const std::string good = records::event(201, 1);
    // The data case sends 96 bytes for a definition of one 8-byte number: a block longer than its
    // definition is still handed over. The cut record keeps 10 bytes, less than a header, and must
    // not reach the program.
    const struct {
        const char* name;
        std::string script;
        bool closeAfter;
    } cases[] = {
        {"all well", good + lf_data(403, std::string(96, '\0')), false},
        {"closed inside a record", good + good.substr(0, 10), true},
        {"closed after a record", good, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSimulator simulator(c.script, c.closeAfter);
        setAddress(simulator.port);
        SIMCONNECT_HANDLE handle = nullptr;
        ASSERT_EQ(SimConnect_Open(&handle, "Brindlewax", nullptr, 0, nullptr, 0), SIMCONNECT_OK);
        // (A closed connection may refuse the definition already.)
        if (!c.closeAfter) {
            // The definition must be known before the first dispatch, because a data record is
            // checked against it when it is read.
            define(handle, 403, {{"a", "feet", SIMCONNECT_DATATYPE_FLOAT64}});
        }
        Collector collector;
        if (!c.closeAfter) {
            // Three records: the OPEN, the event and the data.
            ASSERT_TRUE(collector.until(handle, [&] { return collector.records.size() == 3; }));
            EXPECT_EQ(collector.lastResult, SIMCONNECT_OK);
            EXPECT_EQ(collector.records[2].size, 40u + 96u);
        } else {
            ASSERT_TRUE(collector.until(handle, [&] { return collector.lastResult == SIMCONNECT_FAIL; }));
            // Keeps dispatching after the failure to show that neither the cut record nor a repeat
            // of an earlier one turns up later.
            collector.during(handle, 100ms);
            ASSERT_EQ(collector.records.size(), 2u);
            EXPECT_EQ(collector.records.front().header().dwID, SIMCONNECT_RECV_ID_OPEN);
            EXPECT_EQ(collector.records[1].header().dwID, SIMCONNECT_RECV_ID_EVENT);
            EXPECT_EQ(SimConnect_TransmitClientEvent(handle, 8, 207, 1, 301, 0), SIMCONNECT_FAIL);
        }
        // Closing succeeds even after the session has ended; the handle still has to be closed by
        // its owner.
        EXPECT_EQ(SimConnect_Close(handle), SIMCONNECT_OK);
    }
}

TEST(SimConnectApiGuard, RecordsThatDoNotFitAreSkippedAndOnlyAnUnreadableStreamEnds)
{
    // Both OPEN lengths used below, 300 and 308 bytes, must be accepted, as the session's first
    // record and again in its middle.
    const auto open = [](std::size_t bytes) {
        return records::open(simstandin::gf_identity(simstandin::SimVersion::Msfs2024), bytes);
    };
    // The two events differ in their id, so the test can tell that the record after the middle
    // arrived and not the first one twice.
    const std::string first = records::event(201, 1);
    const std::string last = records::event(202, 1);
    const std::string shortEvent = lf_record(SIMCONNECT_RECV_ID_EVENT, 20, 20);
    std::string unterminated = records::fileName(205, "flight.FLT");
    // Overwrites the whole 260-byte name field, which starts at byte 24, so no NUL is left in it.
    // The record's length and its size field stay right, so only the text check can reject it.
    std::fill(unterminated.begin() + 24, unterminated.begin() + 24 + 260, 'a');
    const std::string emptyByType = records::objectData({true, 101, 0, 404, 0, 0, 0}, {});
    constexpr std::uint32_t DATA = SIMCONNECT_RECV_ID_SIMOBJECT_DATA;
    constexpr std::uint32_t OPEN = SIMCONNECT_RECV_ID_OPEN;
    const auto skipped = [](std::uint32_t id, std::string_view why) {
        return fmt::format("skipping records {} from the simulator in this process: {}", id, why);
    };
    const struct {
        const char* name;
        std::string middle;                // between the first and the last event
        std::vector<std::uint32_t> handed; // of the middle
        const char* title;                 // of the data record handed over, when one is
        std::string skipLine;              // the one line the middle's skips log; empty: none
        bool endsTheSession;
    } cases[] = {
        {"a title unpadded", lf_data(407, std::string("Test Liner\0", 11)), {DATA}, "Test Liner", "", false},
        {"a title padded to 4", lf_data(407, std::string("Test Liner\0\0", 12)), {DATA}, "Test Liner", "", false},
        {"a title padded to 8",
         lf_data(407, std::string("Test Liner\0\0\0\0\0\0", 16)),
         {DATA},
         "Test Liner",
         "",
         false},
        {"a title without its NUL at the record's end", lf_data(407, "Test Liner"), {DATA}, "Test Liner", "", false},
        {"a second OPEN of 300 bytes", open(300), {OPEN}, nullptr, "", false},
        {"a second OPEN of 308 bytes", open(308), {OPEN}, nullptr, "", false},
        {"a full block", lf_data(403, std::string(16, '\0')), {DATA}, nullptr, "", false},
        {"empty by-type replies",
         emptyByType + emptyByType,
         {},
         nullptr,
         skipped(9, "a by-type reply without data"),
         false},
        {"short events", shortEvent + shortEvent, {}, nullptr, skipped(4, "shorter than its struct"), false},
        {"an unknown id", lf_record(10, 16, 16), {}, nullptr, "skipping records of the unknown id 10", false},
        {"a file name without its NUL", unterminated, {}, nullptr, skipped(6, "a text field without its NUL"), false},
        {"an OPEN shorter than its struct",
         lf_record(OPEN, 200, 200),
         {},
         nullptr,
         skipped(2, "shorter than its struct"),
         false},
        {"a block shorter than its definition",
         lf_data(403, std::string(12, '\0')),
         {},
         nullptr,
         skipped(8, "a data block shorter than its definition"),
         false},
        {"data of a definition never made",
         lf_data(405, std::string(16, '\0')),
         {},
         nullptr,
         skipped(8, "data of an unknown definition"),
         false},
        {"a size field of 0", testBytes::u32(0) + testBytes::u32(5) + testBytes::u32(4), {}, nullptr, "", true},
        {"a size field of 2 MiB",
         testBytes::u32(2u << 20) + testBytes::u32(5) + testBytes::u32(4),
         {},
         nullptr,
         "",
         true},
    };
    // A fixed seed gives the same cuts on each run. The generator is shared by the cases, so each
    // session draws new ones, and the trace prints them when a check fails.
    std::mt19937 random(20260601u);
    for (const auto& c : cases) {
        for (int split = 0; split < 6; ++split) {
            // The session opens with either OPEN.
            const std::string stream = open(split % 2 == 0 ? 308 : 300) + first + c.middle + last;
            const auto chunks = lf_randomChunks(random, stream.size());
            SCOPED_TRACE(::testing::Message() << c.name << ", chunks " << ::testing::PrintToString(chunks));
            // A new capture for each session: the single skip line is expected once per session,
            // not once for the whole test.
            testFiles::LogCapture log("clientGuard");
            const auto simulator = std::make_shared<ChunkedSimulator>(stream, chunks);
            // The test keeps its own share of the simulator so it can still ask handedOver() after
            // the client has taken it.
            scwire::gf_setInProcessConnector([simulator] { return simulator; });
            SIMCONNECT_HANDLE handle = nullptr;
            const auto opened = SimConnect_Open(&handle, "Brindlewax", nullptr, 0, nullptr, 0);
            // Removed before the result is asserted, because a failing ASSERT returns at once and
            // would leave the connector in place for later tests.
            scwire::gf_setInProcessConnector({});
            ASSERT_EQ(opened, SIMCONNECT_OK);
            define(handle, 403,
                   {{"a", "feet", SIMCONNECT_DATATYPE_FLOAT64}, {"b", "Number", SIMCONNECT_DATATYPE_INT64}});
            define(handle, 404, {{"ATC ID", nullptr, SIMCONNECT_DATATYPE_STRING32}});
            define(handle, 407, {{"TITLE", nullptr, SIMCONNECT_DATATYPE_STRINGV}});

            // A chunk per dispatch; once all is there, one more finds nothing new.
            Collector collector;
            for (int i = 0; i < 100 && collector.lastResult == SIMCONNECT_OK && !simulator->handedOver(); ++i) {
                collector.lastResult = SimConnect_CallDispatch(handle, &Collector::collect, &collector);
            }
            if (collector.lastResult == SIMCONNECT_OK) {
                collector.lastResult = SimConnect_CallDispatch(handle, &Collector::collect, &collector);
            }
            // A session ended by a bad size field may stop before the remaining chunks are
            // fetched.
            EXPECT_TRUE(simulator->handedOver() || c.endsTheSession);

            // The OPEN and the first event are expected even when the session ends, although they
            // may share a chunk with the bad size field.
            std::vector<std::uint32_t> expected{OPEN, SIMCONNECT_RECV_ID_EVENT};
            if (!c.endsTheSession) {
                expected.insert(expected.end(), c.handed.begin(), c.handed.end());
                expected.push_back(SIMCONNECT_RECV_ID_EVENT);
            }
            std::vector<std::uint32_t> handed;
            for (const auto& record : collector.records) {
                handed.push_back(record.header().dwID);
            }
            EXPECT_EQ(handed, expected);
            EXPECT_EQ(collector.lastResult, c.endsTheSession ? SIMCONNECT_FAIL : SIMCONNECT_OK);
            if (!c.endsTheSession && !handed.empty()) {
                EXPECT_EQ(collector.records.back().as<SIMCONNECT_RECV_EVENT>().uEventID, 202u) << "the next good one";
            }
            // Comparing the lists first makes sure that index 2, after the OPEN and the first
            // event, exists and is the data record.
            if (c.title != nullptr && handed == expected) {
                // As the program reads it.
                const auto& data = collector.records[2].as<SIMCONNECT_RECV_SIMOBJECT_DATA>();
                const auto block = gf_replyBlock(data, collector.records[2].size);
                // The block's size bounds the read, which is what ends the title that comes
                // without a NUL.
                EXPECT_EQ(gf_readText(block, 0, block.size()), c.title);
            }
            const auto skipLines = log.linesContaining("SimConnect: skipping records");
            if (!c.skipLine.empty()) {
                EXPECT_EQ(skipLines.size(), 1u) << "one line for the two of a kind";
                EXPECT_TRUE(!skipLines.empty() && skipLines[0].find(c.skipLine) != std::string::npos)
                    << ::testing::PrintToString(skipLines);
            } else {
                // The message after << is evaluated only when the check fails, so front() is not
                // called on an empty list.
                EXPECT_TRUE(skipLines.empty()) << skipLines.front();
            }
            EXPECT_EQ(log.linesContaining("ended: malformed message").size(), c.endsTheSession ? 1u : 0u);
            EXPECT_EQ(SimConnect_Close(handle), SIMCONNECT_OK);
        }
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
    // Time for a wrongly handed record to show up before the count is checked again.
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
    // The block has 64 bytes, as the call says, so the missing handle is the only thing wrong
    // here.
    EXPECT_EQ(SimConnect_SetDataOnSimObject(nullptr, 402, 8, 0, 0, 64, block), SIMCONNECT_FAIL);
    EXPECT_EQ(SimConnect_GetLastSentPacketID(nullptr, &sendId), SIMCONNECT_FAIL);

    // An empty script: the client gets its OPEN and nothing more, and its messages are read and
    // dropped.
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
    // The open took id 1. The refused calls above used up none, so the next message that is really
    // sent gets 2.
    EXPECT_EQ(sendId, 1u);
    EXPECT_EQ(SimConnect_SetDataOnSimObject(handle, 402, 8, 0, 0, 64, block), SIMCONNECT_OK);
    ASSERT_EQ(SimConnect_GetLastSentPacketID(handle, &sendId), SIMCONNECT_OK);
    EXPECT_EQ(sendId, 2u);
    // Nothing may follow a STRINGV in its definition: its end would be unknown.
    testFiles::LogCapture log("clientGuardDefine");
    EXPECT_EQ(SimConnect_AddToDataDefinition(handle, 407, "TITLE", nullptr, SIMCONNECT_DATATYPE_STRINGV),
              SIMCONNECT_OK);
    EXPECT_EQ(SimConnect_AddToDataDefinition(handle, 407, "ATC ID", nullptr, SIMCONNECT_DATATYPE_STRINGV),
              SIMCONNECT_FAIL);
    // The refusal concerns definition 407 only; another definition can still be built in the same
    // session.
    EXPECT_EQ(SimConnect_AddToDataDefinition(handle, 408, "ATC MODEL", nullptr, SIMCONNECT_DATATYPE_STRING32),
              SIMCONNECT_OK);
    ASSERT_EQ(SimConnect_GetLastSentPacketID(handle, &sendId), SIMCONNECT_OK);
    // Id 3 went to the first datum of 407 and id 4 to the one of 408.
    EXPECT_EQ(sendId, 4u) << "the refused datum was not sent";
    EXPECT_EQ(log.linesContaining("'ATC ID' refused in definition 407").size(), 1u);
    EXPECT_EQ(SimConnect_Close(handle), SIMCONNECT_OK);
}
