// The protocol between the client layer and the simulator: every message
// survives the trip, and nothing malformed is read past its end.
#include "simconnect/api/wire.h"

#include "tests/support/littleEndian.h"
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace scwire;

std::string lf_frame(const std::string& body)
{
    return testBytes::u32(static_cast<std::uint32_t>(body.size())) + body;
}

// One call of every kind, with values that differ field by field.
std::vector<Call> lf_everyCall()
{
    SIMCONNECT_DATA_INITPOSITION init{47.5, 8.5, 1416.0, -1.5, 2.5, 271.0, 1, 140};
    return {
        {1, 1, OpenCall{PROTOCOL_MAGIC, PROTOCOL_VERSION, "Brindlewax"}},
        {2, 1, SubscribeCall{201, "Sim"}},
        {3, 1, AddDefinitionCall{403, "Plane Latitude", "degree", SIMCONNECT_DATATYPE_FLOAT64, 0.25f, 9}},
        {4, 1, AddDefinitionCall{407, "TITLE", "", SIMCONNECT_DATATYPE_STRINGV, 0.0f, SIMCONNECT_UNUSED}},
        {5, 2, MapEventCall{217, "FLAPS_SET"}},
        {6, 2, AddToGroupCall{301, 207, true}},
        {7, 2, GroupPriorityCall{301, 1}},
        {8, 2, RequestDataCall{108, 409, 0, SIMCONNECT_PERIOD_SECOND, 1, 2, 3, 4}},
        {9, 2, RequestByTypeCall{101, 404, 50000, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT}},
        {10, 3, SetDataCall{402, 12, 0, 0, 64, std::string(64, '\x7f')}},
        {11, 3, SetDataCall{401, 12, 0, 0, 0, ""}},
        {12, 3, TransmitEventCall{12, 217, 16383, 301, 0}},
        {13, 3, CreateAircraftCall{"Airbus A320 Neo Lufthansa", "DLH4X", init, 104}},
        {14, 3, RemoveObjectCall{12, 105}},
        {15, 3, ReleaseControlCall{12, 103}},
        {16, 3, FlightPlanCall{12, "C:\\users\\me\\plans\\12.pln", 110}},
    };
}

} // namespace

TEST(SimConnectApiWire, EveryCallSurvivesTheTripByteByByte)
{
    for (const auto& call : lf_everyCall()) {
        SCOPED_TRACE(gf_callName(call.args));
        const std::string frame = gf_encodeCall(call);
        // Byte by byte, as a slow socket would deliver it.
        FrameReader reader;
        std::optional<std::string> body;
        for (std::size_t i = 0; i < frame.size(); ++i) {
            EXPECT_FALSE(body) << "complete before its last byte";
            reader.append(&frame[i], 1);
            body = reader.next();
        }
        ASSERT_TRUE(body);
        EXPECT_EQ(reader.pending(), 0u);
        const Call decoded = gf_decodeCall(*body);
        EXPECT_EQ(decoded.packetId, call.packetId);
        EXPECT_EQ(decoded.threadTag, call.threadTag);
        EXPECT_EQ(decoded.args.index(), call.args.index());
        EXPECT_EQ(gf_encodeCall(decoded), frame);
    }
    // Several frames in one read come out one by one, in order.
    FrameReader reader;
    std::string stream;
    for (const auto& call : lf_everyCall()) {
        stream += gf_encodeCall(call);
    }
    reader.append(stream.data(), stream.size());
    std::uint32_t expected = 1;
    while (const auto body = reader.next()) {
        EXPECT_EQ(gf_decodeCall(*body).packetId, expected++);
    }
    EXPECT_EQ(expected, lf_everyCall().size() + 1);
}

TEST(SimConnectApiWire, DecodedFieldsAreTheEncodedOnes)
{
    const auto calls = lf_everyCall();
    const auto create = std::get<CreateAircraftCall>(gf_decodeCall(gf_encodeCall(calls[12]).substr(4)).args);
    EXPECT_EQ(create.containerTitle, "Airbus A320 Neo Lufthansa");
    EXPECT_EQ(create.tailNumber, "DLH4X");
    EXPECT_EQ(create.init.Latitude, 47.5);
    EXPECT_EQ(create.init.Heading, 271.0);
    EXPECT_EQ(create.init.OnGround, 1u);
    EXPECT_EQ(create.init.Airspeed, 140u);
    EXPECT_EQ(create.requestId, 104u);
    const auto definition = std::get<AddDefinitionCall>(gf_decodeCall(gf_encodeCall(calls[2]).substr(4)).args);
    EXPECT_EQ(definition.unitsName, "degree");
    EXPECT_EQ(definition.epsilon, 0.25f);
    EXPECT_EQ(definition.datumId, 9u);
}

TEST(SimConnectApiWire, EveryTruncatedOrPaddedCallIsRejected)
{
    for (const auto& call : lf_everyCall()) {
        SCOPED_TRACE(gf_callName(call.args));
        const std::string body = gf_encodeCall(call).substr(LENGTH_BYTES);
        for (std::size_t length = 0; length < body.size(); ++length) {
            EXPECT_THROW(gf_decodeCall(body.substr(0, length)), WireError) << "cut to " << length;
        }
        EXPECT_THROW(gf_decodeCall(body + '\0'), WireError);
    }
}

TEST(SimConnectApiWire, MalformedCallsAreRejected)
{
    const std::string header =
        testBytes::u32(2) + testBytes::u32(5) + testBytes::u32(1); // subscribe, packet 5, thread 1
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"unknown call kind", testBytes::u32(99) + testBytes::u32(5) + testBytes::u32(1)},
        {"call kind 0", testBytes::u32(0) + testBytes::u32(5) + testBytes::u32(1)},
        {"string longer than the message", header + testBytes::u32(201) + testBytes::u32(10) + "Sim"},
        {"string length near 4 GiB", header + testBytes::u32(201) + testBytes::u32(0xFFFFFFFFu) + "Sim"},
        {"string longer than allowed",
         header + testBytes::u32(201) + testBytes::u32(MAX_TEXT_BYTES + 1) + std::string(MAX_TEXT_BYTES + 1, 'a')},
        {"NUL inside a string", header + testBytes::u32(201) + testBytes::u32(3) + std::string("S\0m", 3)},
        {"block longer than the message",
         testBytes::u32(9) + testBytes::u32(5) + testBytes::u32(1) + testBytes::u32(402) + testBytes::u32(1) +
             testBytes::u32(0) + testBytes::u32(0) + testBytes::u32(64) + testBytes::u32(64) + std::string(8, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(gf_decodeCall(c.body), WireError);
    }
}

TEST(SimConnectApiWire, FrameLengthsOutsideTheLimitsAreRejectedAtOnce)
{
    const struct {
        std::uint32_t length;
        bool valid;
    } cases[] = {
        {0, false},
        {3, false},
        {4, true},
        {static_cast<std::uint32_t>(MAX_BODY_BYTES), true},
        {static_cast<std::uint32_t>(MAX_BODY_BYTES + 1), false},
        {std::numeric_limits<std::uint32_t>::max(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        FrameReader reader;
        const std::string prefix = testBytes::u32(c.length);
        reader.append(prefix.data(), prefix.size());
        if (c.valid) {
            EXPECT_FALSE(reader.next()); // waits for the body
        } else {
            EXPECT_THROW(reader.next(), WireError);
        }
    }
    // A call too long for one message is refused before anything is sent.
    Call huge{1, 1, SetDataCall{402, 12, 0, 0, 0, std::string(MAX_BODY_BYTES, 'x')}};
    EXPECT_THROW(gf_encodeCall(huge), WireError);
}

TEST(SimConnectApiWire, RepliesAreCheckedBeforeARecordIsHandedOver)
{
    auto record = [](std::uint32_t id, std::size_t size, std::uint32_t dwSize) {
        std::string bytes(size, '\0');
        const SIMCONNECT_RECV header{dwSize, 1, id};
        std::memcpy(bytes.data(), &header, std::min(size, sizeof header));
        return bytes;
    };
    const std::string recordKind = testBytes::u32(static_cast<std::uint32_t>(ReplyKind::Record));
    std::string openNoNul = record(SIMCONNECT_RECV_ID_OPEN, sizeof(SIMCONNECT_RECV_OPEN), sizeof(SIMCONNECT_RECV_OPEN));
    std::memset(openNoNul.data() + sizeof(SIMCONNECT_RECV), 'K', 256);
    std::string fileNoNul = record(SIMCONNECT_RECV_ID_EVENT_FILENAME, sizeof(SIMCONNECT_RECV_EVENT_FILENAME),
                                   sizeof(SIMCONNECT_RECV_EVENT_FILENAME));
    std::memset(fileNoNul.data() + sizeof(SIMCONNECT_RECV_EVENT), 'f', 260);
    const struct {
        const char* name;
        std::string body;
        bool valid;
    } cases[] = {
        {"welcome", testBytes::u32(1), true},
        {"refusal", testBytes::u32(2) + testBytes::u32(4) + "busy", true},
        {"event", recordKind + record(SIMCONNECT_RECV_ID_EVENT, 24, 24), true},
        {"an id the layer does not describe, header only", recordKind + record(40, 12, 12), true},
        {"data block after the header", recordKind + record(SIMCONNECT_RECV_ID_SIMOBJECT_DATA, 136, 136), true},
        {"unknown reply kind", testBytes::u32(7), false},
        {"welcome with bytes after it", testBytes::u32(1) + "x", false},
        {"record shorter than a header", recordKind + record(SIMCONNECT_RECV_ID_QUIT, 8, 8), false},
        {"dwSize larger than the record", recordKind + record(SIMCONNECT_RECV_ID_EVENT, 24, 28), false},
        {"dwSize smaller than the record", recordKind + record(SIMCONNECT_RECV_ID_EVENT, 24, 20), false},
        {"open shorter than its struct", recordKind + record(SIMCONNECT_RECV_ID_OPEN, 100, 100), false},
        {"data record without dwData", recordKind + record(SIMCONNECT_RECV_ID_SIMOBJECT_DATA, 40, 40), false},
        {"frame record without fFrameRate", recordKind + record(SIMCONNECT_RECV_ID_EVENT_FRAME, 24, 24), false},
        {"application name without its NUL", recordKind + openNoNul, false},
        {"file name without its NUL", recordKind + fileNoNul, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.valid) {
            EXPECT_NO_THROW(gf_decodeReply(c.body));
        } else {
            EXPECT_THROW(gf_decodeReply(c.body), WireError);
        }
    }
    const auto reply = gf_decodeReply(lf_frame(recordKind + record(SIMCONNECT_RECV_ID_EVENT, 24, 24)).substr(4));
    EXPECT_EQ(reply.kind, ReplyKind::Record);
    EXPECT_EQ(reply.record.size(), 24u);
}
