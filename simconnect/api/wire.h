#pragma once
// The protocol between the SimConnect client layer and the simulator (in this
// project the stand-in, tools/simstandin). Both directions carry frames:
//
//   u32 body length (little-endian, 4 .. MAX_BODY_BYTES) | body
//
// Client -> simulator, one frame per SimConnect_* call:
//   u32 call kind | u32 packet id | u32 thread tag | the call's arguments
// Integers are little-endian u32, floats IEEE f32/f64, strings and blocks a
// u32 length followed by that many bytes (strings without a NUL).
//
// Simulator -> client:
//   u32 reply kind | payload
// Welcome (open accepted, no payload), Refused (a reason string), or Record:
// the exact bytes of one SIMCONNECT_RECV_* record as the dispatch procedure
// gets it (its dwSize equals the payload's length).
//
// Every decoder checks each length and count against the bytes left and
// throws WireError; the side that gets one ends the session.
#include "simconnect/api/SimConnect.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace scwire {

constexpr std::uint32_t PROTOCOL_MAGIC = 0x43535742u; // "BWSC"
constexpr std::uint32_t PROTOCOL_VERSION = 1;
constexpr std::size_t LENGTH_BYTES = 4;
constexpr std::size_t MAX_BODY_BYTES = 1u << 20; // one frame body, either direction
constexpr std::size_t MAX_TEXT_BYTES = 4096;     // one string argument

// The records are sent as the raw structs: both builds (mingw and g++ on
// x86-64) must lay them out alike.
static_assert(sizeof(SIMCONNECT_RECV) == 12);
static_assert(sizeof(SIMCONNECT_RECV_EXCEPTION) == 24);
static_assert(sizeof(SIMCONNECT_RECV_OPEN) == 300);
static_assert(sizeof(SIMCONNECT_RECV_EVENT) == 24);
static_assert(sizeof(SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE) == 28);
static_assert(sizeof(SIMCONNECT_RECV_EVENT_FILENAME) == 288);
static_assert(sizeof(SIMCONNECT_RECV_EVENT_FRAME) == 32);
static_assert(sizeof(SIMCONNECT_RECV_SIMOBJECT_DATA) == 44);
static_assert(sizeof(SIMCONNECT_RECV_ASSIGNED_OBJECT_ID) == 20);

// Where a block starts in a SIMOBJECT_DATA record: dwData, its last field
// (8-byte aligned, so a block of doubles can be read in place).
constexpr std::size_t DATA_BLOCK_OFFSET = sizeof(SIMCONNECT_RECV_SIMOBJECT_DATA) - sizeof(std::uint32_t);
static_assert(DATA_BLOCK_OFFSET == 40);

class WireError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class CallKind : std::uint32_t {
    Open = 1,
    SubscribeToSystemEvent = 2,
    AddToDataDefinition = 3,
    MapClientEventToSimEvent = 4,
    AddClientEventToNotificationGroup = 5,
    SetNotificationGroupPriority = 6,
    RequestDataOnSimObject = 7,
    RequestDataOnSimObjectType = 8,
    SetDataOnSimObject = 9,
    TransmitClientEvent = 10,
    AICreateNonATCAircraft = 11,
    AIRemoveObject = 12,
    AIReleaseControl = 13,
    AISetAircraftFlightPlan = 14,
};

struct OpenCall {
    std::uint32_t magic = PROTOCOL_MAGIC;
    std::uint32_t version = PROTOCOL_VERSION;
    std::string clientName;
};
struct SubscribeCall {
    std::uint32_t eventId = 0;
    std::string eventName;
};
struct AddDefinitionCall {
    std::uint32_t defineId = 0;
    std::string datumName;
    std::string unitsName; // empty: none
    std::uint32_t datumType = 0;
    float epsilon = 0.0f;
    std::uint32_t datumId = 0;
};
struct MapEventCall {
    std::uint32_t eventId = 0;
    std::string eventName;
};
struct AddToGroupCall {
    std::uint32_t groupId = 0;
    std::uint32_t eventId = 0;
    bool maskable = false;
};
struct GroupPriorityCall {
    std::uint32_t groupId = 0;
    std::uint32_t priority = 0;
};
struct RequestDataCall {
    std::uint32_t requestId = 0;
    std::uint32_t defineId = 0;
    std::uint32_t objectId = 0;
    std::uint32_t period = 0;
    std::uint32_t flags = 0;
    std::uint32_t origin = 0;
    std::uint32_t interval = 0;
    std::uint32_t limit = 0;
};
struct RequestByTypeCall {
    std::uint32_t requestId = 0;
    std::uint32_t defineId = 0;
    std::uint32_t radiusMeters = 0;
    std::uint32_t objectType = 0;
};
struct SetDataCall {
    std::uint32_t defineId = 0;
    std::uint32_t objectId = 0;
    std::uint32_t flags = 0;
    std::uint32_t arrayCount = 0;
    std::uint32_t unitSize = 0;
    std::string block; // the bytes as the caller gave them
};
struct TransmitEventCall {
    std::uint32_t objectId = 0;
    std::uint32_t eventId = 0;
    std::uint32_t data = 0;
    std::uint32_t groupId = 0;
    std::uint32_t flags = 0;
};
struct CreateAircraftCall {
    std::string containerTitle;
    std::string tailNumber;
    SIMCONNECT_DATA_INITPOSITION init{};
    std::uint32_t requestId = 0;
};
struct RemoveObjectCall {
    std::uint32_t objectId = 0;
    std::uint32_t requestId = 0;
};
struct ReleaseControlCall {
    std::uint32_t objectId = 0;
    std::uint32_t requestId = 0;
};
struct FlightPlanCall {
    std::uint32_t objectId = 0;
    std::string path;
    std::uint32_t requestId = 0;
};

using CallArgs = std::variant<OpenCall, SubscribeCall, AddDefinitionCall, MapEventCall, AddToGroupCall,
                              GroupPriorityCall, RequestDataCall, RequestByTypeCall, SetDataCall, TransmitEventCall,
                              CreateAircraftCall, RemoveObjectCall, ReleaseControlCall, FlightPlanCall>;

struct Call {
    std::uint32_t packetId = 0;
    std::uint32_t threadTag = 0; // which client thread made the call (1, 2, ... in order of first use)
    CallArgs args;
};

// The SimConnect function's name without the prefix: "AIReleaseControl".
const char* gf_callName(const CallArgs& args);

// The whole frame, length prefix included. Throws WireError when a string or
// block is longer than the protocol allows.
std::string gf_encodeCall(const Call& call);
// One frame body (without the length prefix).
Call gf_decodeCall(std::string_view body);

enum class ReplyKind : std::uint32_t { Welcome = 1, Refused = 2, Record = 3 };

struct Reply {
    ReplyKind kind = ReplyKind::Welcome;
    std::string reason; // Refused
    std::string record; // Record: the record's bytes
};

std::string gf_encodeWelcome();
std::string gf_encodeRefused(std::string_view reason);
// The record's bytes must start with its header, dwSize equal to their count.
std::string gf_encodeRecord(std::string_view record);
// Checks the record as well: dwSize, at least the bytes of the struct its
// dwID names, and NUL-terminated text fields, so that a dispatch procedure
// reading the struct stays inside the record.
Reply gf_decodeReply(std::string_view body);

// The minimum record size for a receive id (the header for ids the layer
// does not describe).
std::size_t gf_minimumRecordBytes(std::uint32_t recvId);

// A data block holds the datums of a definition in its order: numbers in
// their type, STRINGn zero-padded to n bytes, STRINGV with its NUL and padded
// to 4 bytes.

// The bytes a datum of a fixed-size type takes; 0 for STRINGV (its length is
// in the block) and for unknown types.
std::size_t gf_datumBytes(std::uint32_t type);
// The bytes a STRINGV of this many characters takes.
constexpr std::size_t gf_stringVBytes(std::size_t textBytes)
{
    return (textBytes + 1 + 3) / 4 * 4;
}
// The bytes the datum at offset takes; nothing when a STRINGV has no NUL
// before the block ends.
std::optional<std::size_t> gf_datumBytesAt(std::uint32_t type, std::string_view block, std::size_t offset);

// Splits a byte stream into frame bodies.
class FrameReader {
public:
    void append(const char* data, std::size_t bytes);
    // The next complete body, or nothing until more bytes arrive. Throws
    // WireError on a length outside 4 .. MAX_BODY_BYTES, as soon as the
    // length has arrived.
    std::optional<std::string> next();
    // Bytes of an incomplete frame.
    std::size_t pending() const { return m_buffer.size() - m_start; }

private:
    std::string m_buffer;
    std::size_t m_start = 0;
};

} // namespace scwire
