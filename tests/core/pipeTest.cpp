/*
 * Exercises the npipe calls over real named pipes, or checks that they report "not supported" in a
 * build that has none. Most tests take a connected pair from lf_connectedPipes, write at one end
 * and read at the other by waiting until it is readable and then receiving. Where a send may
 * block, or has to come late, it runs on a second thread. The calls return error numbers, with 0
 * for success, except the wait, whose error is fetched with gf_lastPipeError. Waits that should
 * succeed are bounded, so a broken pipe gives a failure, not a hang.
 */
#include "core/pipe.h"
#include "core/errors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr auto PIPE_WAIT_LIMIT = 5s; // generous bound on anything that should happen at once

// A name no other test (or test run) uses.
std::string lf_uniquePipeName()
{
    // Seeded once per process; later calls draw the next number, so a test that asks for several
    // names gets different ones. The name also contains the running test's name, so this may only
    // be called while a test runs.
    static std::mt19937_64 random{std::random_device{}()};
    return "\\\\.\\pipe\\brindlewax-test-" +
           std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" + std::to_string(random());
}

// Members are destroyed from the bottom up: the served end, then the client, then the server.
// Keeping the server here lets a test close it on its own.
struct PipePair {
    npipe::PipeServer server;
    npipe::Pipe client;
    npipe::Pipe served; // the server's end
};

// Listen, connect and accept can run on one thread because the listening instance takes the client
// before anyone accepts it. Connecting before listening would find no such pipe. ASSERT can't be
// used in a function that returns a value, so a failure is recorded and the callers check both
// ends with valid().
PipePair lf_connectedPipes(npipe::PipeMode mode = npipe::PipeMode::Byte)
{
    PipePair pair;
    const auto name = lf_uniquePipeName();
    auto listened = npipe::gf_pipeListen(name, mode);
    EXPECT_EQ(listened.error, 0);
    pair.server = std::move(listened.server);
    auto connected = npipe::gf_pipeConnect(name);
    EXPECT_EQ(connected.error, 0);
    pair.client = std::move(connected.pipe);
    auto accepted = pair.server.accept(PIPE_WAIT_LIMIT);
    EXPECT_EQ(accepted.error, 0);
    pair.served = std::move(accepted.pipe);
    return pair;
}

// Reads until `size` bytes came, in reads of at most `chunk` bytes.
std::string lf_readPipeExactly(npipe::Pipe& pipe, std::size_t size, std::size_t chunk)
{
    std::string text;
    std::vector<char> buffer(chunk);
    // A receive may bring fewer bytes than asked for, so the loop counts what came. It can also
    // end with more than size bytes if the peer sent too much, and the caller's comparison then
    // fails. After a stall or error the part read so far is returned.
    while (text.size() < size) {
        if (npipe::gf_pipeWaitReadable(pipe, PIPE_WAIT_LIMIT) != net::Wait::Ready) {
            ADD_FAILURE() << "stalled after " << text.size() << " bytes";
            break;
        }
        const auto got = npipe::gf_pipeReceive(pipe, buffer.data(), buffer.size());
        if (got.error != 0 || got.closed) {
            ADD_FAILURE() << "read ended after " << text.size() << " bytes, error " << got.error;
            break;
        }
        text.append(buffer.data(), got.bytes);
    }
    return text;
}

// Bytes whose order shows: a lost, repeated or swapped block changes the text.
std::string lf_orderedBytes(std::size_t size)
{
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // The factor 131 alone would repeat every 256 bytes, so i / 251 adds a slow shift: byte 0
        // is 0, but byte 256 is 1, because 256 * 131 leaves 0 and 256 / 251 adds 1. A block moved
        // by 256 bytes is therefore noticed.
        text[i] = static_cast<char>((i * 131 + i / 251) % 256);
    }
    return text;
}

// Each case with each mode of pipe.
template <typename Case>
std::vector<std::pair<Case, npipe::PipeMode>> lf_eachMode(const std::vector<Case>& cases)
{
    // Six cases become twelve runs, the byte pipe runs first and the message pipe runs after them.
    std::vector<std::pair<Case, npipe::PipeMode>> both;
    for (const auto mode : {npipe::PipeMode::Byte, npipe::PipeMode::Message}) {
        for (const auto& c : cases) {
            both.emplace_back(c, mode);
        }
    }
    return both;
}

} // namespace

// The pipes themselves: only where the build has them.
class PipeTest : public testing::Test {
protected:
    // Runs before each TEST_F of this class. A skip here keeps the test's body from running at
    // all.
    void SetUp() override
    {
        if (!npipe::gf_pipesSupported()) {
            GTEST_SKIP() << "no named pipes in this build";
        }
    }
};

// A plain TEST, since the fixture would skip it in just the build it is meant for.
TEST(PipeUnsupportedTest, EveryCallFails)
{
    if (npipe::gf_pipesSupported()) {
        GTEST_SKIP() << "this build has named pipes";
    }
    const auto name = std::string("\\\\.\\pipe\\brindlewax-test");
    // Neither object was ever opened. The calls must still answer "not supported" and not complain
    // about an invalid handle.
    npipe::Pipe pipe;
    npipe::PipeServer server;
    char buffer[4];
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"connect", [&] { return npipe::gf_pipeConnect(name).error; }},
        {"listen", [&] { return npipe::gf_pipeListen(name).error; }},
        {"accept", [&] { return server.accept(0ms).error; }},
        {"send", [&] { return npipe::gf_pipeSendAll(pipe, "x"); }},
        {"receive", [&] { return npipe::gf_pipeReceive(pipe, buffer, sizeof(buffer)).error; }},
        {"wait",
         [&] { return npipe::gf_pipeWaitReadable(pipe, 0ms) == net::Wait::Error ? npipe::gf_lastPipeError() : 0; }},
    };
    for (const auto& [what, call] : calls) {
        EXPECT_EQ(call(), npipe::ERR_NOT_SUPPORTED) << what;
    }
}

TEST_F(PipeTest, BytesArriveInOrderBothWays)
{
    struct Case {
        const char* name;
        bool fromClient;
        std::vector<std::string> sends;
        std::size_t readChunk; // bytes per receive
    };
    // The split message is "POS 51.4" and "7 -0.45\n", 8 bytes each. The reader may get it in one
    // or two receives, and only the joined 16 bytes are compared.
    const std::vector<Case> cases = {
        {"one byte to the server", true, {"x"}, 16},
        {"one byte to the client", false, {"y"}, 16},
        {"one message split over two sends", true, {"POS 51.4", "7 -0.45\n"}, 16},
        {"receives smaller than the message", false, {"0123456789abcdef"}, 3},
        // Far beyond the pipe's buffers: the send waits for the reader, and
        // the reads are smaller than the pipe's own.
        {"to the server, more than the pipe buffers", true, {lf_orderedBytes(4 << 20)}, 10007},
        {"to the client, more than the pipe buffers", false, {lf_orderedBytes(3 << 20), "end"}, 65536 + 3},
    };
    // A message pipe too: the client reads it as a stream, its server reads
    // the messages one after another.
    for (const auto& [c, mode] : lf_eachMode(cases)) {
        SCOPED_TRACE(std::string(c.name) + (mode == npipe::PipeMode::Message ? ", message pipe" : ", byte pipe"));
        auto pair = lf_connectedPipes(mode);
        ASSERT_TRUE(pair.client.valid() && pair.served.valid());
        // References, not copies: the same two ends swap their roles depending on the direction
        // under test.
        npipe::Pipe& writer = c.fromClient ? pair.client : pair.served;
        npipe::Pipe& reader = c.fromClient ? pair.served : pair.client;
        std::string expected;
        for (const auto& part : c.sends) {
            expected += part;
        }
        // Sending needs its own thread: a send of 4 MiB can't finish until somebody reads, so on
        // this thread it would never get to the reader. The jthread is declared after the pair and
        // so is joined before the pipes are closed.
        std::jthread sender([&] {
            for (const auto& part : c.sends) {
                EXPECT_EQ(npipe::gf_pipeSendAll(writer, part), 0);
            }
        });
        EXPECT_EQ(lf_readPipeExactly(reader, expected.size(), c.readChunk), expected);
    }
}

TEST_F(PipeTest, MessagePipeServerReadsEachWriteWholeAsOneMessage)
{
    auto pair = lf_connectedPipes(npipe::PipeMode::Message);
    ASSERT_TRUE(pair.client.valid() && pair.served.valid());
    // Message reading belongs to the server's end only. The client's end of the same pipe sees a
    // plain stream, and so its receives can't be used to find where a message ends.
    EXPECT_TRUE(npipe::gf_pipeReadsMessages(pair.served));
    EXPECT_FALSE(npipe::gf_pipeReadsMessages(pair.client));
    // Around and far beyond the read buffer and the pipe's own (64 KiB).
    std::vector<std::string> sent;
    // Each text is made longer by the number of messages before it and then loses that many bytes
    // at the front. The third is built with 65535 + 2 bytes and cut by 2, so it has the intended
    // length but starts at byte 2 of the sequence.
    for (const std::size_t size : {1u, 300u, 65535u, 65536u, 65537u, 300000u, 1u << 20, 20u}) {
        // Each from another point of the sequence: a message handed out twice shows.
        sent.push_back(lf_orderedBytes(size + sent.size()).substr(sent.size()));
    }
    std::jthread sender([&] {
        for (const auto& message : sent) {
            EXPECT_EQ(npipe::gf_pipeSendAll(pair.client, message), 0);
        }
    });
    std::vector<std::string> received;
    std::string message;
    std::vector<char> buffer(10007); // smaller than most messages: each comes in pieces
    while (received.size() < sent.size()) {
        ASSERT_EQ(npipe::gf_pipeWaitReadable(pair.served, PIPE_WAIT_LIMIT), net::Wait::Ready)
            << received.size() << " messages";
        const auto got = npipe::gf_pipeReceive(pair.served, buffer.data(), buffer.size());
        ASSERT_EQ(got.error, 0);
        ASSERT_FALSE(got.closed);
        message.append(buffer.data(), got.bytes);
        // A receive that fills the buffer doesn't end a message. One of 65537 bytes takes at least
        // seven receives of 10007, and only the last may report the end; the exchange then leaves
        // an empty string for the next message.
        if (got.messageEnd) {
            received.push_back(std::exchange(message, {}));
        }
    }
    ASSERT_EQ(received.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        // The sizes are compared on their own and the texts with EXPECT_TRUE, so a failure prints
        // two numbers and not a megabyte of bytes.
        EXPECT_EQ(received[i].size(), sent[i].size()) << "message " << i;
        EXPECT_TRUE(received[i] == sent[i]) << "message " << i;
    }
}

TEST_F(PipeTest, WaitTimesOutWhenNothingCame)
{
    constexpr auto TIMEOUT = 200ms;
    auto pair = lf_connectedPipes();
    ASSERT_TRUE(pair.client.valid() && pair.served.valid());
    // A limit of 0 only asks for the state and must return at once, also when nothing is there.
    EXPECT_EQ(npipe::gf_pipeWaitReadable(pair.client, 0ms), net::Wait::Timeout);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(npipe::gf_pipeWaitReadable(pair.client, TIMEOUT), net::Wait::Timeout);
    // Catches a timeout read in the wrong unit; the slack covers a coarse timer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, TIMEOUT - 50ms);

    char buffer[8];
    // Receiving without data doesn't block and is no error: it gives 0 bytes with closed false. A
    // reader must therefore look at closed, not at the byte count, to find the end of the stream.
    const auto got = npipe::gf_pipeReceive(pair.client, buffer, sizeof(buffer));
    EXPECT_EQ(got.bytes, 0U);
    EXPECT_EQ(got.error, 0);
    EXPECT_FALSE(got.closed);
}

TEST_F(PipeTest, DataArrivingEndsAWait)
{
    auto pair = lf_connectedPipes();
    ASSERT_TRUE(pair.client.valid() && pair.served.valid());
    // The wait has begun (its read is pending) before the data is sent.
    ASSERT_EQ(npipe::gf_pipeWaitReadable(pair.client, 0ms), net::Wait::Timeout);
    std::jthread sender([&] {
        // The pause gives the main thread time to enter its long wait, so the data normally
        // arrives during the wait and not before it.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(npipe::gf_pipeSendAll(pair.served, "late"), 0);
    });
    ASSERT_EQ(npipe::gf_pipeWaitReadable(pair.client, PIPE_WAIT_LIMIT), net::Wait::Ready);
    char buffer[8];
    const auto got = npipe::gf_pipeReceive(pair.client, buffer, sizeof(buffer));
    EXPECT_EQ(std::string(buffer, got.bytes), "late");
}

// Runs once for each end, since the client's handle and the server's are made in different ways
// but must show the same behaviour to the peer that stays.
TEST_F(PipeTest, PeerClosingIsSeenAsClosed)
{
    for (const bool clientCloses : {true, false}) {
        SCOPED_TRACE(clientCloses ? "the client closes" : "the server's end closes");
        auto pair = lf_connectedPipes();
        ASSERT_TRUE(pair.client.valid() && pair.served.valid());
        npipe::Pipe& closing = clientCloses ? pair.client : pair.served;
        npipe::Pipe& staying = clientCloses ? pair.served : pair.client;
        ASSERT_EQ(npipe::gf_pipeSendAll(closing, "bye"), 0);
        // The closing end has a read pending: closing must cancel it.
        ASSERT_EQ(npipe::gf_pipeWaitReadable(closing, 0ms), net::Wait::Timeout);
        closing.close();
        EXPECT_FALSE(closing.valid());

        // Data sent before the close still comes first.
        EXPECT_EQ(lf_readPipeExactly(staying, 3, 16), "bye");
        // A closed peer makes the pipe readable, as the end of a stream does on a socket. A
        // timeout here would leave a reader waiting for a peer that is gone.
        ASSERT_EQ(npipe::gf_pipeWaitReadable(staying, PIPE_WAIT_LIMIT), net::Wait::Ready);
        char buffer[16];
        // Asked twice because the closed state has to last: the second receive must give the same
        // answer and not an error.
        for (int i = 0; i < 2; ++i) {
            const auto got = npipe::gf_pipeReceive(staying, buffer, sizeof(buffer));
            EXPECT_TRUE(got.closed);
            EXPECT_EQ(got.bytes, 0U);
            EXPECT_EQ(got.error, 0);
        }
        const int sent = npipe::gf_pipeSendAll(staying, "anyone?");
        EXPECT_EQ(sent, npipe::ERR_PIPE_CLOSING);
    }
}

// The third argument of gf_pipeSendAll limits how long a send may wait. Without a limit a peer
// that stops reading would block the sender for good.
TEST_F(PipeTest, SendToAPeerThatTakesNothingTimesOut)
{
    auto pair = lf_connectedPipes();
    ASSERT_TRUE(pair.client.valid() && pair.served.valid());
    // Far more than the pipe buffers, and nobody reads.
    EXPECT_EQ(npipe::gf_pipeSendAll(pair.client, lf_orderedBytes(4 << 20), 200ms), npipe::ERR_TIMEOUT);
    // The cancelled write left the pipe closable, and the peer sees it go.
    pair.client.close();
    std::vector<char> buffer(1 << 16);
    // Part of the text may have reached the pipe before the send gave up, so the loop reads and
    // ignores whatever is there. How much that is depends on the buffers; only reaching the close
    // without an error matters.
    for (;;) {
        ASSERT_EQ(npipe::gf_pipeWaitReadable(pair.served, PIPE_WAIT_LIMIT), net::Wait::Ready);
        const auto got = npipe::gf_pipeReceive(pair.served, buffer.data(), buffer.size());
        ASSERT_EQ(got.error, 0);
        if (got.closed) {
            break;
        }
    }
}

TEST_F(PipeTest, ClosedPipesFailEveryCall)
{
    auto pair = lf_connectedPipes();
    pair.client.close();
    pair.server.close();
    EXPECT_FALSE(pair.server.valid());
    char buffer[4];
    // Even a wait of 0 must report the closed pipe as an error and not as a timeout, or a polling
    // caller would go on asking forever.
    EXPECT_EQ(npipe::gf_pipeWaitReadable(pair.client, 0ms), net::Wait::Error);
    EXPECT_EQ(npipe::gf_lastPipeError(), npipe::ERR_INVALID_HANDLE);
    EXPECT_EQ(npipe::gf_pipeReceive(pair.client, buffer, sizeof(buffer)).error, npipe::ERR_INVALID_HANDLE);
    EXPECT_EQ(npipe::gf_pipeSendAll(pair.client, "x"), npipe::ERR_INVALID_HANDLE);
    EXPECT_EQ(pair.server.accept(0ms).error, npipe::ERR_INVALID_HANDLE);
    // The server's end it handed out outlives the server.
    EXPECT_EQ(npipe::gf_pipeWaitReadable(pair.served, PIPE_WAIT_LIMIT), net::Wait::Ready);
    EXPECT_TRUE(npipe::gf_pipeReceive(pair.served, buffer, sizeof(buffer)).closed);
}

TEST_F(PipeTest, ConnectAndListenFailuresCarryTheirError)
{
    struct Case {
        const char* name;
        bool listen; // else connect
        std::string pipeName;
        int error;
    };
    const std::vector<Case> cases = {
        {"connect: no server", false, lf_uniquePipeName(), npipe::ERR_FILE_NOT_FOUND},
        {"connect: not a pipe", false, "C:\\windows\\win.ini", npipe::ERR_INVALID_NAME},
        {"connect: the prefix alone", false, "\\\\.\\pipe\\", npipe::ERR_INVALID_NAME},
        {"connect: another PC's prefix alone", false, "\\\\simpc\\pipe\\", npipe::ERR_INVALID_NAME},
        {"connect: another PC's share", false, "\\\\simpc\\c$\\pipe\\x", npipe::ERR_INVALID_NAME},
        {"connect: an empty server", false, "\\\\\\pipe\\x", npipe::ERR_INVALID_NAME},
        {"connect: a device path", false, "\\\\?\\pipe\\x", npipe::ERR_INVALID_NAME},
        {"connect: a server of dots", false, "\\\\..\\pipe\\x", npipe::ERR_INVALID_NAME},
        {"connect: a server with a slash", false, "\\\\sim/pc\\pipe\\x", npipe::ERR_INVALID_NAME},
        {"connect: a server name too long", false, "\\\\" + std::string(254, 'a') + "\\pipe\\x",
         npipe::ERR_INVALID_NAME},
        {"connect: invalid UTF-8", false, "\\\\.\\pipe\\bad\xff",
         static_cast<int>(win32::ERROR_NO_UNICODE_TRANSLATION_CODE)},
        {"listen: not a pipe", true, "C:\\pipe", npipe::ERR_INVALID_NAME},
        {"listen: on another PC", true, "\\\\simpc\\pipe\\x", npipe::ERR_INVALID_NAME},
        {"listen: invalid UTF-8", true, "\\\\.\\pipe\\bad\xff",
         static_cast<int>(win32::ERROR_NO_UNICODE_TRANSLATION_CODE)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.listen) {
            const auto result = npipe::gf_pipeListen(c.pipeName);
            EXPECT_EQ(result.error, c.error);
            // A failed call must also hand back an unusable object, so that a caller who overlooks
            // the error can't work with a half-open pipe.
            EXPECT_FALSE(result.server.valid());
        } else {
            const auto result = npipe::gf_pipeConnect(c.pipeName);
            EXPECT_EQ(result.error, c.error);
            EXPECT_FALSE(result.pipe.valid());
        }
    }
    // Another PC's pipe is asked for: the system's answer, not a refusal of the name.
    const auto remote = npipe::gf_pipeConnect("\\\\bwx-sim.invalid\\pipe\\Microsoft Flight Simulator\\SimConnect");
    // Names under .invalid are reserved and don't resolve. Which error the system gives can vary,
    // so the test only demands that there is one and that it isn't a rejection of the name.
    EXPECT_NE(remote.error, 0);
    EXPECT_NE(remote.error, npipe::ERR_INVALID_NAME);
    EXPECT_FALSE(remote.pipe.valid());
}

// Takes three clients through one server: one that connects before any accept, one that uses the
// instance left by the first accept, and one that arrives during an accept. A refused client shows
// that only one instance listens at a time.
TEST_F(PipeTest, ClientsAreAcceptedWhetherTheyComeBeforeOrDuringAnAccept)
{
    const auto name = lf_uniquePipeName();
    auto listened = npipe::gf_pipeListen(name);
    ASSERT_EQ(listened.error, 0);
    auto& server = listened.server;

    // Before any accept: the listening instance takes the first client, and
    // no other instance is there for the second.
    auto first = npipe::gf_pipeConnect(name);
    ASSERT_EQ(first.error, 0);
    EXPECT_EQ(npipe::gf_pipeConnect(name).error, npipe::ERR_PIPE_BUSY);

    // A limit of 0 is enough because the first client is already connected; the accept only has to
    // collect it.
    auto servedFirst = server.accept(0ms);
    ASSERT_EQ(servedFirst.error, 0);
    // The accept left a new instance listening: the retry gets in.
    auto second = npipe::gf_pipeConnect(name);
    ASSERT_EQ(second.error, 0);
    auto servedSecond = server.accept(PIPE_WAIT_LIMIT);
    ASSERT_EQ(servedSecond.error, 0);

    // The third comes while an accept waits for it.
    EXPECT_EQ(server.accept(0ms).error, npipe::ERR_TIMEOUT);
    // Declared before the thread that writes to it, so it still exists when the thread is joined,
    // also if a failed check leaves the test early.
    npipe::PipeResult third;
    std::jthread connector([&] {
        std::this_thread::sleep_for(100ms);
        third = npipe::gf_pipeConnect(name);
    });
    // The accept before this one timed out, yet the server remains usable: this call picks up the
    // client that arrives about 100 ms later.
    auto servedThird = server.accept(PIPE_WAIT_LIMIT);
    ASSERT_EQ(servedThird.error, 0);
    // The result is written by the other thread, so it may only be read after the join.
    connector.join();
    ASSERT_EQ(third.error, 0);

    // Each served end talks to its own client.
    const std::vector<std::pair<npipe::Pipe*, npipe::Pipe*>> ends = {
        {&first.pipe, &servedFirst.pipe}, {&second.pipe, &servedSecond.pipe}, {&third.pipe, &servedThird.pipe}};
    // All three texts are sent before any is read, so served ends that were mixed up would return
    // the wrong number. Each text has 8 bytes, few enough for the pipe's buffers to take without a
    // reader.
    for (std::size_t i = 0; i < ends.size(); ++i) {
        const std::string text = "client " + std::to_string(i);
        ASSERT_EQ(npipe::gf_pipeSendAll(*ends[i].first, text), 0);
    }
    for (std::size_t i = 0; i < ends.size(); ++i) {
        const std::string text = "client " + std::to_string(i);
        EXPECT_EQ(lf_readPipeExactly(*ends[i].second, text.size(), 64), text);
    }
}

TEST_F(PipeTest, ServerClosedWithAcceptPendingReleasesTheName)
{
    const auto name = lf_uniquePipeName();
    auto listened = npipe::gf_pipeListen(name);
    ASSERT_EQ(listened.error, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(listened.server.accept(100ms).error, npipe::ERR_TIMEOUT);
    // Half the limit is allowed as slack for a coarse timer. Returning much sooner would mean that
    // the accept didn't really wait.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    // Its connect is still pending; closing cancels it and closes the instance.
    listened.server.close();
    // "Not found" proves that no instance is left. One still listening would let the client in,
    // and one in use would answer that the pipe is busy.
    EXPECT_EQ(npipe::gf_pipeConnect(name).error, npipe::ERR_FILE_NOT_FOUND);
}
