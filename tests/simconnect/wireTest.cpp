// SimConnect's protocol: every call is encoded as the simulator expects it,
// and nothing malformed is read past its end.
#include "simconnect/api/wire.h"

#include "tests/support/littleEndian.h"
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace scwire;

// One call of every kind, with values that differ field by field; the send
// ids count from 0 as in the reference packets below.
std::vector<Call> lf_everyCall()
{
    // Negative pitch, fractional bank and distinct numbers throughout make a swapped field or a
    // lost sign visible in the packet.
    SIMCONNECT_DATA_INITPOSITION init{47.5, 8.5, 1416.0, -1.5, 2.5, 271.0, 1, 140};
    // The data of the SetDataCall below: two doubles as raw bytes, 16 in all, matching its unit
    // size of 16.
    std::string block(16, '\0');
    const double values[] = {1.25, -2.5};
    std::memcpy(block.data(), values, sizeof values);
    // The order is shared with REFERENCE_PACKETS, which is compared index by index, and with the
    // tests that pick calls[0], calls[2], calls[8] and calls[10]. A new call belongs at the same
    // place in both lists.
    return {
        {0, PROTOCOL_VERSION, OpenCall{.clientName = "Brindlewax"}},
        {1, PROTOCOL_VERSION, SubscribeCall{201, "Sim"}},
        {2, PROTOCOL_VERSION,
         AddDefinitionCall{403, "Plane Latitude", "degree", SIMCONNECT_DATATYPE_FLOAT64, 0.25f, 9}},
        {3, PROTOCOL_VERSION, MapEventCall{217, "FLAPS_SET"}},
        {4, PROTOCOL_VERSION, AddToGroupCall{301, 207, true}},
        {5, PROTOCOL_VERSION, GroupPriorityCall{301, 1}},
        {6, PROTOCOL_VERSION, RequestDataCall{108, 409, 0, SIMCONNECT_PERIOD_SECOND, 1, 2, 3, 4}},
        {7, PROTOCOL_VERSION, RequestByTypeCall{101, 404, 50000, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT}},
        {8, PROTOCOL_VERSION, SetDataCall{402, 12, 0, 0, 16, block}},
        {9, PROTOCOL_VERSION, TransmitEventCall{12, 217, 16383, 301, 0}},
        {10, PROTOCOL_VERSION, CreateAircraftCall{"Airbus A320 Neo Lufthansa", "DLH4X", init, 104}},
        {11, PROTOCOL_VERSION, RemoveObjectCall{12, 105}},
        {12, PROTOCOL_VERSION, ReleaseControlCall{12, 103}},
        {13, PROTOCOL_VERSION, FlightPlanCall{12, "C:\\plans\\12.pln", 110}},
    };
}

// The packets an independent SimConnect client (node-simconnect 4.2.0, with
// protocol 5) sends for the calls above. Hex, with "0*N" for N zero bytes.
const struct {
    // Compared with gf_callName, so a list that has slipped by one fails on the name before the
    // bytes are looked at.
    const char* call;
    // Numbers are little-endian, and the first 16 bytes are the header: size, protocol, call id
    // with its flag bits, send id. Open starts with 28010000, which is 0x128 or 296 bytes: 16 of
    // header, 256 of name and 24 for the remaining fields.
    const char* hex;
} REFERENCE_PACKETS[] = {
    {"Open", "2801000005000000010000f0000000004272696e646c65776178 0*251 484b000b00000000000000bbf4000003000000"},
    {"SubscribeToSystemEvent", "1401000005000000170000f001000000c900000053696d 0*253"},
    {"AddToDataDefinition", "20020000050000000c0000f00200000093010000506c616e65204c61746974756465 0*242 646567726565 "
                            "0*250 040000000000803e09000000"},
    {"MapClientEventToSimEvent", "1401000005000000040000f003000000d9000000464c4150535f534554 0*247"},
    {"AddClientEventToNotificationGroup", "1c00000005000000070000f0040000002d010000cf00000001000000"},
    {"SetNotificationGroupPriority", "1800000005000000090000f0050000002d01000001000000"},
    {"RequestDataOnSimObject",
     "30000000050000000e0000f0060000006c00000099010000000000000400000001000000020000000300000004000000"},
    {"RequestDataOnSimObjectType", "20000000050000000f0000f007000000650000009401000050c3000002000000"},
    {"SetDataOnSimObject",
     "3400000005000000100000f008000000920100000c000000000000000100000010 0*9 f43f00000000000004c0"},
    {"TransmitClientEvent", "2400000005000000050000f0090000000c000000d9000000ff3f00002d01000000000000"},
    {"AICreateNonATCAircraft",
     "5801000005000000290000f00a0000004169726275732041333230204e656f204c75667468616e7361 0*231 444c483458 0*12 "
     "c0474000000000000021400000000000209640000000000000f8bf00000000000004400000000000f07040010000008c00000068000000"},
    {"AIRemoveObject", "18000000050000002c0000f00b0000000c00000069000000"},
    {"AIReleaseControl", "18000000050000002b0000f00c0000000c00000067000000"},
    {"AISetAircraftFlightPlan",
     "1c010000050000002d0000f00d0000000c000000433a5c706c616e735c31322e706c6e 0*245 6e000000"},
};

// Expands the notation of the table. "53696d 0*253" becomes the three bytes of "Sim" and 253 zero
// bytes, which is a complete 256-byte name field. Spaces only separate and add nothing.
std::string lf_bytes(std::string_view hex)
{
    std::string bytes;
    std::size_t i = 0;
    while (i < hex.size()) {
        if (hex[i] == ' ') {
            // Also skips the space at which the counting loop below stops.
            ++i;
        } else if (hex.substr(i, 2) == "0*") {
            // This branch has to come before the hex pair: stoi would read "0*" as a plain 0, and
            // the digits of the count would then be taken for bytes.
            std::size_t count = 0;
            for (i += 2; i < hex.size() && hex[i] != ' '; ++i) {
                count = count * 10 + static_cast<std::size_t>(hex[i] - '0');
            }
            bytes.append(count, '\0');
        } else {
            // Two hex digits make one byte, so the digits between two spaces must be even in
            // number.
            bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
            i += 2;
        }
    }
    return bytes;
}

// The packet with its size field set to its length, as a consistent sender would.
std::string lf_sized(std::string packet)
{
    const std::string size = testBytes::u32(static_cast<std::uint32_t>(packet.size()));
    // Overwrites the first four bytes in place, so the packet must have at least four. A shorter
    // one would grow, and the size written would no longer match.
    packet.replace(0, 4, size);
    return packet;
}

} // namespace

TEST(SimConnectApiWire, EveryCallIsTheReferenceClientsPacket)
{
    const auto calls = lf_everyCall();
    // The loop indexes both lists with the same i, so unequal lengths have to end the test here.
    ASSERT_EQ(calls.size(), std::size(REFERENCE_PACKETS));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(REFERENCE_PACKETS[i].call);
        EXPECT_STREQ(gf_callName(calls[i].args), REFERENCE_PACKETS[i].call);
        const std::string expected = lf_bytes(REFERENCE_PACKETS[i].hex);
        const std::string packet = gf_encodeCall(calls[i]);
        // Equal sizes are required before the bytes are compared, since the loop reads expected at
        // the same index.
        ASSERT_EQ(packet.size(), expected.size());
        for (std::size_t b = 0; b < packet.size(); ++b) {
            // Ends the test at the first wrong byte, because one misplaced field would otherwise
            // report a failure for many bytes after it.
            ASSERT_EQ(packet[b], expected[b]) << "first difference at byte " << b;
        }
    }
}

TEST(SimConnectApiWire, EveryCallSurvivesTheTripByteByByte)
{
    for (const auto& call : lf_everyCall()) {
        SCOPED_TRACE(gf_callName(call.args));
        const std::string packet = gf_encodeCall(call);
        // Byte by byte, as a slow transport would deliver it.
        PacketReader reader{CALL_HEADER_BYTES};
        std::optional<std::string> whole;
        for (std::size_t i = 0; i < packet.size(); ++i) {
            // Checked before each new byte, so whole must still be empty after every byte but the
            // last. A reader that returned a packet early would fail here.
            EXPECT_FALSE(whole) << "complete before its last byte";
            reader.append(&packet[i], 1);
            whole = reader.next();
        }
        ASSERT_TRUE(whole);
        // Taking the packet out leaves nothing in the buffer that could be mistaken for the start
        // of the next one.
        EXPECT_EQ(reader.pending(), 0u);
        const Call decoded = gf_decodeCall(*whole);
        EXPECT_EQ(decoded.packetId, call.packetId);
        EXPECT_EQ(decoded.protocol, PROTOCOL_VERSION);
        EXPECT_EQ(decoded.args.index(), call.args.index());
        // Encoding the decoded call again covers its fields without comparing them one by one.
        // Packets are compared rather than calls, because SetDataCall's array count of 0 comes
        // back as 1 and still gives the same bytes.
        EXPECT_EQ(gf_encodeCall(decoded), packet);
    }
    // Several packets in one read come out one by one, in order.
    PacketReader reader{CALL_HEADER_BYTES};
    std::string stream;
    for (const auto& call : lf_everyCall()) {
        stream += gf_encodeCall(call);
    }
    reader.append(stream.data(), stream.size());
    std::uint32_t expected = 0;
    // next() gives nothing once no complete packet is left, which ends the loop. The send ids
    // count from 0, so expected checks the order as well.
    while (const auto packet = reader.next()) {
        EXPECT_EQ(gf_decodeCall(*packet).packetId, expected++);
    }
    // Makes sure that the loop did not stop early with packets still in the stream.
    EXPECT_EQ(expected, lf_everyCall().size());
}

TEST(SimConnectApiWire, DecodedFieldsAreTheEncodedOnes)
{
    const auto calls = lf_everyCall();
    // std::get throws if the call at this index is of another kind, so the indices depend on the
    // order in lf_everyCall.
    const auto open = std::get<OpenCall>(gf_decodeCall(gf_encodeCall(calls[0])).args);
    EXPECT_EQ(open.clientName, "Brindlewax");
    // Alias and build number are not set in lf_everyCall. They come from the defaults of OpenCall
    // and have to survive the trip like the given name.
    EXPECT_EQ(open.alias, "HK");
    EXPECT_EQ(open.buildMajor, 62651u);
    const auto create = std::get<CreateAircraftCall>(gf_decodeCall(gf_encodeCall(calls[10])).args);
    EXPECT_EQ(create.containerTitle, "Airbus A320 Neo Lufthansa");
    EXPECT_EQ(create.tailNumber, "DLH4X");
    EXPECT_EQ(create.init.Latitude, 47.5);
    EXPECT_EQ(create.init.Heading, 271.0);
    EXPECT_EQ(create.init.OnGround, 1u);
    EXPECT_EQ(create.init.Airspeed, 140u);
    EXPECT_EQ(create.requestId, 104u);
    const auto definition = std::get<AddDefinitionCall>(gf_decodeCall(gf_encodeCall(calls[2])).args);
    EXPECT_EQ(definition.unitsName, "degree");
    // 0.25 has an exact binary form, so comparing for equality is valid here.
    EXPECT_EQ(definition.epsilon, 0.25f);
    EXPECT_EQ(definition.datumId, 9u);
    // The caller's array count of 0 (one unit) goes out as 1.
    const auto data = std::get<SetDataCall>(gf_decodeCall(gf_encodeCall(calls[8])).args);
    EXPECT_EQ(data.arrayCount, 1u);
    EXPECT_EQ(data.unitSize, 16u);
    EXPECT_EQ(data.block, std::get<SetDataCall>(calls[8].args).block);
}

TEST(SimConnectApiWire, EveryTruncatedOrPaddedCallIsRejected)
{
    for (const auto& call : lf_everyCall()) {
        SCOPED_TRACE(gf_callName(call.args));
        const std::string packet = gf_encodeCall(call);
        // Starts at 4 because lf_sized needs room for the size field. The size is set to the cut
        // length, so the packet agrees with itself and must be rejected for its missing fields,
        // not for a wrong size.
        for (std::size_t length = 4; length < packet.size(); ++length) {
            EXPECT_THROW(gf_decodeCall(lf_sized(packet.substr(0, length))), WireError) << "cut to " << length;
        }
        // Three bytes cannot even hold the size field, so lf_sized is not used here.
        EXPECT_THROW(gf_decodeCall(packet.substr(0, 3)), WireError);
        // Here the size is right and the call complete, but one byte is left over. That is an
        // error too, not something to ignore.
        EXPECT_THROW(gf_decodeCall(lf_sized(packet + '\0')), WireError);
        // A size field that disagrees with the bytes.
        EXPECT_THROW(gf_decodeCall(packet + '\0'), WireError);
    }
}

TEST(SimConnectApiWire, MalformedCallsAreRejected)
{
    // The size is 0 for now and is set by lf_sized in the loop below. The last field is the send
    // id.
    const auto header = [](std::uint32_t id) {
        return testBytes::u32(0) + testBytes::u32(PROTOCOL_VERSION) + testBytes::u32(id) + testBytes::u32(5);
    };
    std::string unterminated = gf_encodeCall({5, PROTOCOL_VERSION, SubscribeCall{201, "Sim"}});
    // The name starts at byte 20, after the 16-byte header and the 4-byte event id. Filling it to
    // the end removes its NUL, while the length of the packet stays right.
    std::fill(unterminated.begin() + 20, unterminated.end(), 'S');
    std::string aliasUnterminated = gf_encodeCall({5, PROTOCOL_VERSION, OpenCall{.clientName = "Rogue"}});
    // The three bytes of the alias lie at 277 to 279: 16 of header, 256 of name and 5 more. With
    // all three set to K there is no NUL among them.
    std::fill(aliasUnterminated.begin() + 16 + 256 + 5, aliasUnterminated.begin() + 16 + 256 + 8, 'K');
    // The call without flag bits is otherwise a complete subscription, so the id alone must cause
    // the error. The short block announces 2 units of 16 bytes, which is 32, but brings 16. The
    // huge one has a product that would wrap around to 1 in 32-bit arithmetic, so the size has to
    // be checked with wider numbers.
    const struct {
        const char* name;
        std::string packet;
    } cases[] = {
        {"unknown call id", header(0xF0000063u)},
        {"call id 0", header(0xF0000000u)},
        {"a call id without its flag bits", header(0x17u) + testBytes::u32(201) + std::string(256, '\0')},
        {"a name without its NUL", unterminated},
        {"an alias without its NUL", aliasUnterminated},
        {"a block of fewer bytes than its units", header(0xF0000010u) + testBytes::u32(402) + testBytes::u32(12) +
                                                      testBytes::u32(0) + testBytes::u32(2) + testBytes::u32(16) +
                                                      std::string(16, 'x')},
        {"units of 4 GiB", header(0xF0000010u) + testBytes::u32(402) + testBytes::u32(12) + testBytes::u32(0) +
                               testBytes::u32(0xFFFFFFFFu) + testBytes::u32(0xFFFFFFFFu) + std::string(16, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(gf_decodeCall(lf_sized(c.packet)), WireError);
    }
}

TEST(SimConnectApiWire, CallsThatCannotBeEncodedAreRefusedBeforeSending)
{
    // The text fields are 256, 12 and 260 bytes wide including the NUL, so the longest texts have
    // 255, 11 and 259 bytes. A NUL inside a name would end it early for the receiver. The largest
    // block matches its units, but together with the header it exceeds MAX_PACKET_BYTES.
    const struct {
        const char* name;
        CallArgs args;
        bool valid;
    } cases[] = {
        {"a name of 255 bytes fits", MapEventCall{217, std::string(255, 'N')}, true},
        {"a name of 256 bytes leaves no room for its NUL", MapEventCall{217, std::string(256, 'N')}, false},
        {"a tail number of 11 bytes fits", CreateAircraftCall{"T", std::string(11, 'T'), {}, 1}, true},
        {"a tail number of 12 bytes", CreateAircraftCall{"T", std::string(12, 'T'), {}, 1}, false},
        {"a path of 259 bytes fits", FlightPlanCall{12, std::string(259, 'p'), 1}, true},
        {"a path of 260 bytes", FlightPlanCall{12, std::string(260, 'p'), 1}, false},
        {"a NUL inside a name", SubscribeCall{201, std::string("Si\0m", 4)}, false},
        {"a block that is not its units", SetDataCall{402, 12, 0, 2, 16, std::string(16, 'x')}, false},
        {"a block beyond the packet limit",
         SetDataCall{402, 12, 0, 1, static_cast<std::uint32_t>(MAX_PACKET_BYTES), std::string(MAX_PACKET_BYTES, 'x')},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Call call{1, PROTOCOL_VERSION, c.args};
        if (c.valid) {
            EXPECT_NO_THROW(gf_encodeCall(call));
        } else {
            // The error is thrown while encoding, so the caller has no packet that it could send
            // by mistake.
            EXPECT_THROW(gf_encodeCall(call), WireError);
        }
    }
}

TEST(SimConnectApiWire, SizesOutsideTheLimitsAreRejectedAtOnce)
{
    // 12 is the size of SIMCONNECT_RECV, the smallest record possible, and both ends of the
    // permitted range are tested with their neighbours.
    const struct {
        std::uint32_t size;
        bool valid;
    } cases[] = {
        {0, false},
        {11, false},
        {12, true},
        {static_cast<std::uint32_t>(MAX_PACKET_BYTES), true},
        {static_cast<std::uint32_t>(MAX_PACKET_BYTES + 1), false},
        {std::numeric_limits<std::uint32_t>::max(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        PacketReader reader{sizeof(SIMCONNECT_RECV)};
        const std::string prefix = testBytes::u32(c.size);
        // Only the four size bytes are delivered, so the reader has to decide on them alone.
        reader.append(prefix.data(), prefix.size());
        if (c.valid) {
            EXPECT_FALSE(reader.next()); // waits for the rest
        } else {
            // The size is refused at once. Waiting instead would mean buffering up to 4 GiB for a
            // packet that never becomes valid.
            EXPECT_THROW(reader.next(), WireError);
        }
    }
    // A call packet is at least its 16-byte header.
    PacketReader calls{CALL_HEADER_BYTES};
    // One byte less than the call header. The same size would be valid for the reader above, whose
    // minimum is 12, so the limit follows the constructor's argument.
    const std::string short16 = testBytes::u32(15);
    calls.append(short16.data(), short16.size());
    EXPECT_THROW(calls.next(), WireError);
}

TEST(SimConnectApiWire, RecordsAreCheckedBeforeTheyAreHandedOver)
{
    // Takes the real length and the claimed one separately, so that a case can make them disagree.
    auto record = [](std::uint32_t id, std::size_t size, std::uint32_t dwSize) {
        std::string bytes(size, '\0');
        const SIMCONNECT_RECV header{dwSize, PROTOCOL_VERSION, id};
        // The header has 12 bytes. For the 8-byte record the copy is cut to fit, so that record
        // does not even contain its id.
        std::memcpy(bytes.data(), &header, std::min(size, sizeof header));
        return bytes;
    };
    std::string openNoNul = record(SIMCONNECT_RECV_ID_OPEN, 308, 308);
    // The application name follows the header directly. All of its 256 bytes are filled, so no NUL
    // is left in the field.
    std::memset(openNoNul.data() + sizeof(SIMCONNECT_RECV), 'K', 256);
    std::string fileNoNul = record(SIMCONNECT_RECV_ID_EVENT_FILENAME, sizeof(SIMCONNECT_RECV_EVENT_FILENAME),
                                   sizeof(SIMCONNECT_RECV_EVENT_FILENAME));
    // The file name begins where the plain event ends and fills 260 bytes.
    std::memset(fileNoNul.data() + sizeof(SIMCONNECT_RECV_EVENT), 'f', 260);
    // 40 bytes are the fields up to dwData, without any data.
    std::string byType = record(SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE, 40, 40);
    const auto withOutOf = [](std::string bytes, std::uint32_t outOf) {
        // Byte 32 is dwoutof, the number of objects found: the 12-byte header and five fields of 4
        // bytes come before it.
        std::memcpy(bytes.data() + 32, &outOf, 4);
        return bytes;
    };
    using enum RecordFault;
    // A by-type reply with 0 objects is reported as empty whether or not dwData follows, so the
    // count is looked at before the length is judged. With a count of 1, the same 40 bytes are a
    // short record. OPEN is accepted with 300 or 308 bytes, the difference being its two reserved
    // fields.
    const struct {
        const char* name;
        std::string record;
        std::optional<RecordFault> fault; // none: handed over
    } cases[] = {
        {"event", record(SIMCONNECT_RECV_ID_EVENT, 24, 24), std::nullopt},
        {"the OPEN with its reserved fields", record(SIMCONNECT_RECV_ID_OPEN, 308, 308), std::nullopt},
        {"the OPEN without them", record(SIMCONNECT_RECV_ID_OPEN, 300, 300), std::nullopt},
        {"data block after the header", record(SIMCONNECT_RECV_ID_SIMOBJECT_DATA, 136, 136), std::nullopt},
        {"record shorter than a header", record(SIMCONNECT_RECV_ID_QUIT, 8, 8), ShortRecord},
        {"dwSize larger than the record", record(SIMCONNECT_RECV_ID_EVENT, 24, 28), WrongSize},
        {"dwSize smaller than the record", record(SIMCONNECT_RECV_ID_EVENT, 24, 20), WrongSize},
        {"open shorter than its struct", record(SIMCONNECT_RECV_ID_OPEN, 100, 100), ShortRecord},
        {"exception without its index", record(SIMCONNECT_RECV_ID_EXCEPTION, 20, 20), ShortRecord},
        {"data record without dwData", record(SIMCONNECT_RECV_ID_SIMOBJECT_DATA, 40, 40), ShortRecord},
        {"by-type reply that found nothing", withOutOf(byType, 0), EmptyByTypeReply},
        {"by-type reply that found nothing, with dwData",
         withOutOf(record(SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE, 44, 44), 0), EmptyByTypeReply},
        {"by-type reply of one without dwData", withOutOf(byType, 1), ShortRecord},
        {"frame record without fFrameRate", record(SIMCONNECT_RECV_ID_EVENT_FRAME, 24, 24), ShortRecord},
        {"assigned id without the object", record(SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID, 16, 16), ShortRecord},
        {"application name without its NUL", openNoNul, TextWithoutNul},
        {"file name without its NUL", fileNoNul, TextWithoutNul},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto problem = gf_checkRecord(c.record);
        // Reduces the problem to its fault, so that "no problem" and "no fault expected" compare
        // as equal.
        EXPECT_EQ(problem ? std::optional(problem->fault) : std::nullopt, c.fault)
            << (problem ? problem->detail : std::string());
    }
    // The program handles these ten; the client skips the rest.
    for (const std::uint32_t id : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 12u}) {
        EXPECT_TRUE(gf_isHandledRecord(id)) << id;
    }
    // 10 and 11 lie between the handled 9 and 12, so a simple check of the range would fail here.
    for (const std::uint32_t id : {0u, 10u, 11u, 16u, 27u, 44u, 1000u}) {
        EXPECT_FALSE(gf_isHandledRecord(id)) << id;
    }
}

TEST(SimConnectApiWire, BlocksAreMeasuredByTheirDefinition)
{
    // A data record's 40 bytes up to dwData, then the block.
    const auto data = [](std::string_view block) { return std::string(40, '\0') + std::string(block); };
    // Eight bytes per number and 32 per STRING32, so the first case needs exactly 8 + 32 = 40
    // bytes.
    constexpr auto F64 = SIMCONNECT_DATATYPE_FLOAT64;
    constexpr auto S32 = SIMCONNECT_DATATYPE_STRING32;
    constexpr auto SV = SIMCONNECT_DATATYPE_STRINGV;
    // Extra bytes at the end are accepted, missing ones are not: two numbers need 16 bytes and
    // find 12. A STRINGV takes the rest of the block, so it needs at least one byte, may lack its
    // NUL and must be the last datum. An unknown type has no size and therefore never fits.
    const struct {
        const char* name;
        std::vector<std::uint32_t> types;
        std::string block;
        bool fits;
    } cases[] = {
        {"numbers and a text", {F64, S32}, std::string(40, '\0'), true},
        {"bytes after the last datum", {F64}, std::string(12, '\0'), true},
        {"a number cut short", {F64, F64}, std::string(12, '\0'), false},
        {"a STRINGV after a number, unpadded", {F64, SV}, std::string(8, '\0') + std::string("ab\0", 3), true},
        {"a STRINGV with a long zero tail", {SV}, std::string("ab\0", 3) + std::string(21, '\0'), true},
        {"a STRINGV to the record's end", {SV}, "ab", true},
        {"a STRINGV with no byte at all", {F64, SV}, std::string(8, '\0'), false},
        {"a datum after a STRINGV", {SV, F64}, std::string(16, '\0'), false},
        {"a datum of no known type", {0}, std::string(16, '\0'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto problem = gf_checkBlock(data(c.block), c.types);
        EXPECT_EQ(!problem.has_value(), c.fits);
        if (problem) {
            // The cases that do not fit share one fault, whether bytes are missing or the
            // definition itself cannot be measured.
            EXPECT_EQ(problem->fault, RecordFault::ShortBlock);
        }
    }
}
