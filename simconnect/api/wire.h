#pragma once
// SimConnect's own binary protocol, as Microsoft Flight Simulator 2020 and
// 2024 speak it on their pipe and TCP servers. Everything is little-endian.
//
// Client -> simulator, one packet per SimConnect_* call:
//   u32 packet bytes (header included) | u32 protocol version |
//   u32 0xF0000000 + call id | u32 send id | the call's arguments
// Arguments are u32, f32 and f64 fields and NUL-padded text fields of a
// fixed width (256 for names, 12 for a tail number, 260 for a path); a
// SetDataOnSimObject block follows its five fields to the packet's end.
//
// Simulator -> client: the SIMCONNECT_RECV_* records themselves, one after
// the other; each begins with its dwSize, which counts the whole record.
//
// Every call decoder checks each size against the bytes received and throws
// WireError; the side that gets one ends the session. A record of the
// simulator's that does not fit the struct it is read as is skipped instead
// (gf_checkRecord, gf_checkBlock): only a size field outside the limits
// makes the stream unreadable.
#include "simconnect/api/SimConnect.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace scwire {

// The protocol of MSFS 2020 ("KittyHawk"). MSFS 2024 serves it as well, so
// one client reaches both; it has every call the program makes.
constexpr std::uint32_t PROTOCOL_VERSION = 5;
// The oldest and newest versions a simulator of these generations serves.
constexpr std::uint32_t OLDEST_PROTOCOL_VERSION = 2;
constexpr std::uint32_t NEWEST_PROTOCOL_VERSION = 6;
constexpr std::uint32_t CALL_ID_FLAG = 0xF0000000u;
constexpr std::size_t CALL_HEADER_BYTES = 16;
constexpr std::size_t MAX_PACKET_BYTES = 1u << 20; // one packet or record, either direction

// The widths of the text fields.
constexpr std::size_t NAME_BYTES = 256;
constexpr std::size_t TAIL_NUMBER_BYTES = 12;
constexpr std::size_t PATH_BYTES = 260;
constexpr std::size_t ALIAS_BYTES = 3;

// The records are read in place as these structs: both builds (mingw and
// g++ on x86-64) must lay them out as the simulator does.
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

// The call ids of the protocol.
enum class CallKind : std::uint32_t {
    Open = 0x01,
    MapClientEventToSimEvent = 0x04,
    TransmitClientEvent = 0x05,
    AddClientEventToNotificationGroup = 0x07,
    SetNotificationGroupPriority = 0x09,
    AddToDataDefinition = 0x0C,
    RequestDataOnSimObject = 0x0E,
    RequestDataOnSimObjectType = 0x0F,
    SetDataOnSimObject = 0x10,
    SubscribeToSystemEvent = 0x17,
    AICreateNonATCAircraft = 0x29,
    AIReleaseControl = 0x2B,
    AIRemoveObject = 0x2C,
    AISetAircraftFlightPlan = 0x2D,
};

// The client's own version, which the simulator checks against the
// protocol version: MSFS 2020's client library, 11.0 build 62651.3.
struct OpenCall {
    std::string clientName;
    std::string alias = "HK";
    std::uint32_t versionMajor = 11;
    std::uint32_t versionMinor = 0;
    std::uint32_t buildMajor = 62651;
    std::uint32_t buildMinor = 3;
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
    std::uint32_t arrayCount = 1; // the caller's 0 (one unit) goes out as 1
    std::uint32_t unitSize = 0;
    std::string block; // arrayCount * unitSize bytes, as the caller gave them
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
    std::uint32_t packetId = 0; // the send id
    std::uint32_t protocol = PROTOCOL_VERSION;
    CallArgs args;
};

// The SimConnect function's name without the prefix: "AIReleaseControl".
const char* gf_callName(const CallArgs& args);
CallKind gf_callKind(const CallArgs& args);

// The whole packet, header included. Throws WireError when a text does not
// fit its field or the packet would be longer than the protocol allows.
std::string gf_encodeCall(const Call& call);
// One whole packet, header included; its size field must match.
Call gf_decodeCall(std::string_view packet);

// The bytes of a record of this id at the least (the header for ids the
// layer does not describe).
std::size_t gf_minimumRecordBytes(std::uint32_t recvId);
// The records the program's dispatch procedure handles; others are skipped.
bool gf_isHandledRecord(std::uint32_t recvId);

// Why a record of a handled id is skipped rather than handed over.
enum class RecordFault {
    WrongSize,         // dwSize is not the record's length
    ShortRecord,       // fewer bytes than its struct
    TextWithoutNul,    // a fixed-width text field without its NUL
    EmptyByTypeReply,  // a by-type request found nothing (dwoutof 0)
    UnknownDefinition, // data of a definition the session never made
    ShortBlock,        // the data block ends before its definition's datums
};
const char* gf_recordFaultText(RecordFault fault);

struct RecordProblem {
    RecordFault fault;
    std::string detail; // of this record: sizes, field names
};

// Checks one whole record that gf_isHandledRecord accepts: dwSize, at least
// the bytes of its struct, NUL-terminated text fields, and a by-type reply
// that carries data. Nothing when a dispatch procedure that reads the struct
// stays inside the record; a data block is checked by gf_checkBlock too.
std::optional<RecordProblem> gf_checkRecord(std::string_view record);

// A data block holds the datums of a definition in its order: numbers in
// their type, STRINGn zero-padded to n bytes. A STRINGV is its text up to its
// NUL, followed by any number of zero bytes (servers pad it differently), or
// without a NUL up to the end of the record. So its length is known only for
// the last datum, and a STRINGV is always last: the client layer refuses a
// datum added after one (SimConnect_AddToDataDefinition).

// The bytes a datum of a fixed-size type takes; 0 for STRINGV (its length is
// in the block) and for unknown types.
std::size_t gf_datumBytes(std::uint32_t type);
// Checks the block of a SIMOBJECT_DATA record (either id) against the datum
// types of its definition: each fixed datum whole, and at least one byte of a
// STRINGV, which takes the rest. Bytes after the last datum are allowed.
std::optional<RecordProblem> gf_checkBlock(std::string_view record, const std::vector<std::uint32_t>& datumTypes);

// Splits a byte stream into packets (or records): each starts with its own
// size, which counts itself.
class PacketReader {
public:
    // The smallest size a packet may give: 16 for calls, 12 for records.
    explicit PacketReader(std::size_t minimumBytes) : m_minimumBytes(minimumBytes) {}
    void append(const char* data, std::size_t bytes);
    // The next complete packet, or nothing until more bytes arrive. Throws
    // WireError on a size outside minimumBytes .. MAX_PACKET_BYTES, as soon
    // as the size has arrived.
    std::optional<std::string> next();
    // Bytes of an incomplete packet.
    std::size_t pending() const { return m_buffer.size() - m_start; }

private:
    std::size_t m_minimumBytes;
    std::string m_buffer;
    std::size_t m_start = 0;
};

} // namespace scwire
