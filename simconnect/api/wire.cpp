#include "simconnect/api/wire.h"

#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <type_traits>

namespace scwire {
namespace {

// Appends little-endian fields to a frame; the length prefix is patched in by finish().
class Writer {
public:
    Writer() { m_bytes.assign(LENGTH_BYTES, '\0'); }
    void u32(std::uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8) {
            m_bytes.push_back(static_cast<char>((value >> shift) & 0xFFu));
        }
    }
    void u64(std::uint64_t value)
    {
        u32(static_cast<std::uint32_t>(value & 0xFFFFFFFFu));
        u32(static_cast<std::uint32_t>(value >> 32));
    }
    void f32(float value) { u32(std::bit_cast<std::uint32_t>(value)); }
    void f64(double value) { u64(std::bit_cast<std::uint64_t>(value)); }
    void text(std::string_view value, const char* what)
    {
        if (value.size() > MAX_TEXT_BYTES) {
            throw WireError(fmt::format("{} of {} bytes is longer than {}", what, value.size(), MAX_TEXT_BYTES));
        }
        bytes(value);
    }
    void bytes(std::string_view value)
    {
        u32(static_cast<std::uint32_t>(value.size()));
        m_bytes.append(value);
    }
    void raw(std::string_view value) { m_bytes.append(value); }
    std::string finish()
    {
        const std::size_t body = m_bytes.size() - LENGTH_BYTES;
        if (body > MAX_BODY_BYTES) {
            throw WireError(fmt::format("a message of {} bytes is longer than {}", body, MAX_BODY_BYTES));
        }
        for (std::size_t i = 0; i < LENGTH_BYTES; ++i) {
            m_bytes[i] = static_cast<char>((body >> (8 * i)) & 0xFFu);
        }
        return std::move(m_bytes);
    }

private:
    std::string m_bytes;
};

std::uint32_t lf_u32At(std::string_view bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    }
    return value;
}

// A checked cursor over one frame body: every read names what it reads and
// where, and fails rather than reading past the end.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}
    std::uint32_t u32(const char* what)
    {
        require(4, what);
        const auto value = lf_u32At(m_bytes, m_offset);
        m_offset += 4;
        return value;
    }
    std::uint64_t u64(const char* what)
    {
        const std::uint64_t low = u32(what);
        const std::uint64_t high = u32(what);
        return low | (high << 32);
    }
    float f32(const char* what) { return std::bit_cast<float>(u32(what)); }
    double f64(const char* what) { return std::bit_cast<double>(u64(what)); }
    std::string text(const char* what)
    {
        const auto length = u32(what);
        if (length > MAX_TEXT_BYTES) {
            throw WireError(
                fmt::format("{} at offset {}: {} bytes, more than {}", what, m_offset - 4, length, MAX_TEXT_BYTES));
        }
        std::string value = bytes(length, what);
        if (value.find('\0') != std::string::npos) {
            throw WireError(fmt::format("{} before offset {}: contains a NUL", what, m_offset));
        }
        return value;
    }
    std::string block(const char* what) { return bytes(u32(what), what); }
    std::string rest() const { return std::string(m_bytes.substr(m_offset)); }
    void finish(const char* what) const
    {
        if (m_offset != m_bytes.size()) {
            throw WireError(
                fmt::format("{}: {} bytes left over after offset {}", what, m_bytes.size() - m_offset, m_offset));
        }
    }

private:
    void require(std::size_t bytes, const char* what) const
    {
        if (bytes > m_bytes.size() - m_offset) {
            throw WireError(fmt::format("{} at offset {}: needs {} bytes, {} left", what, m_offset, bytes,
                                        m_bytes.size() - m_offset));
        }
    }
    std::string bytes(std::size_t length, const char* what)
    {
        require(length, what);
        std::string value(m_bytes.substr(m_offset, length));
        m_offset += length;
        return value;
    }

    std::string_view m_bytes;
    std::size_t m_offset = 0;
};

// One place per call kind for both directions, so the two cannot drift apart.
void lf_writeArgs(Writer& w, const CallArgs& args)
{
    std::visit(
        [&w](const auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, OpenCall>) {
                w.u32(a.magic);
                w.u32(a.version);
                w.text(a.clientName, "client name");
            } else if constexpr (std::is_same_v<T, SubscribeCall>) {
                w.u32(a.eventId);
                w.text(a.eventName, "system event name");
            } else if constexpr (std::is_same_v<T, AddDefinitionCall>) {
                w.u32(a.defineId);
                w.text(a.datumName, "datum name");
                w.text(a.unitsName, "units name");
                w.u32(a.datumType);
                w.f32(a.epsilon);
                w.u32(a.datumId);
            } else if constexpr (std::is_same_v<T, MapEventCall>) {
                w.u32(a.eventId);
                w.text(a.eventName, "event name");
            } else if constexpr (std::is_same_v<T, AddToGroupCall>) {
                w.u32(a.groupId);
                w.u32(a.eventId);
                w.u32(a.maskable ? 1u : 0u);
            } else if constexpr (std::is_same_v<T, GroupPriorityCall>) {
                w.u32(a.groupId);
                w.u32(a.priority);
            } else if constexpr (std::is_same_v<T, RequestDataCall>) {
                for (const auto value :
                     {a.requestId, a.defineId, a.objectId, a.period, a.flags, a.origin, a.interval, a.limit}) {
                    w.u32(value);
                }
            } else if constexpr (std::is_same_v<T, RequestByTypeCall>) {
                for (const auto value : {a.requestId, a.defineId, a.radiusMeters, a.objectType}) {
                    w.u32(value);
                }
            } else if constexpr (std::is_same_v<T, SetDataCall>) {
                for (const auto value : {a.defineId, a.objectId, a.flags, a.arrayCount, a.unitSize}) {
                    w.u32(value);
                }
                w.bytes(a.block);
            } else if constexpr (std::is_same_v<T, TransmitEventCall>) {
                for (const auto value : {a.objectId, a.eventId, a.data, a.groupId, a.flags}) {
                    w.u32(value);
                }
            } else if constexpr (std::is_same_v<T, CreateAircraftCall>) {
                w.text(a.containerTitle, "container title");
                w.text(a.tailNumber, "tail number");
                for (const auto value :
                     {a.init.Latitude, a.init.Longitude, a.init.Altitude, a.init.Pitch, a.init.Bank, a.init.Heading}) {
                    w.f64(value);
                }
                w.u32(a.init.OnGround);
                w.u32(a.init.Airspeed);
                w.u32(a.requestId);
            } else if constexpr (std::is_same_v<T, RemoveObjectCall> || std::is_same_v<T, ReleaseControlCall>) {
                w.u32(a.objectId);
                w.u32(a.requestId);
            } else if constexpr (std::is_same_v<T, FlightPlanCall>) {
                w.u32(a.objectId);
                w.text(a.path, "flight plan path");
                w.u32(a.requestId);
            } else {
                static_assert(sizeof(T) == 0, "every call kind is written");
            }
        },
        args);
}

CallArgs lf_readArgs(Reader& r, CallKind kind)
{
    switch (kind) {
    case CallKind::Open: {
        OpenCall a;
        a.magic = r.u32("protocol magic");
        a.version = r.u32("protocol version");
        a.clientName = r.text("client name");
        return a;
    }
    case CallKind::SubscribeToSystemEvent: {
        SubscribeCall a;
        a.eventId = r.u32("event id");
        a.eventName = r.text("system event name");
        return a;
    }
    case CallKind::AddToDataDefinition: {
        AddDefinitionCall a;
        a.defineId = r.u32("define id");
        a.datumName = r.text("datum name");
        a.unitsName = r.text("units name");
        a.datumType = r.u32("datum type");
        a.epsilon = r.f32("epsilon");
        a.datumId = r.u32("datum id");
        return a;
    }
    case CallKind::MapClientEventToSimEvent: {
        MapEventCall a;
        a.eventId = r.u32("event id");
        a.eventName = r.text("event name");
        return a;
    }
    case CallKind::AddClientEventToNotificationGroup: {
        AddToGroupCall a;
        a.groupId = r.u32("group id");
        a.eventId = r.u32("event id");
        a.maskable = r.u32("maskable") != 0;
        return a;
    }
    case CallKind::SetNotificationGroupPriority: {
        GroupPriorityCall a;
        a.groupId = r.u32("group id");
        a.priority = r.u32("priority");
        return a;
    }
    case CallKind::RequestDataOnSimObject: {
        RequestDataCall a;
        a.requestId = r.u32("request id");
        a.defineId = r.u32("define id");
        a.objectId = r.u32("object id");
        a.period = r.u32("period");
        a.flags = r.u32("flags");
        a.origin = r.u32("origin");
        a.interval = r.u32("interval");
        a.limit = r.u32("limit");
        return a;
    }
    case CallKind::RequestDataOnSimObjectType: {
        RequestByTypeCall a;
        a.requestId = r.u32("request id");
        a.defineId = r.u32("define id");
        a.radiusMeters = r.u32("radius");
        a.objectType = r.u32("object type");
        return a;
    }
    case CallKind::SetDataOnSimObject: {
        SetDataCall a;
        a.defineId = r.u32("define id");
        a.objectId = r.u32("object id");
        a.flags = r.u32("flags");
        a.arrayCount = r.u32("array count");
        a.unitSize = r.u32("unit size");
        a.block = r.block("data block");
        return a;
    }
    case CallKind::TransmitClientEvent: {
        TransmitEventCall a;
        a.objectId = r.u32("object id");
        a.eventId = r.u32("event id");
        a.data = r.u32("data");
        a.groupId = r.u32("group id");
        a.flags = r.u32("flags");
        return a;
    }
    case CallKind::AICreateNonATCAircraft: {
        CreateAircraftCall a;
        a.containerTitle = r.text("container title");
        a.tailNumber = r.text("tail number");
        a.init.Latitude = r.f64("latitude");
        a.init.Longitude = r.f64("longitude");
        a.init.Altitude = r.f64("altitude");
        a.init.Pitch = r.f64("pitch");
        a.init.Bank = r.f64("bank");
        a.init.Heading = r.f64("heading");
        a.init.OnGround = r.u32("on ground");
        a.init.Airspeed = r.u32("airspeed");
        a.requestId = r.u32("request id");
        return a;
    }
    case CallKind::AIRemoveObject: {
        RemoveObjectCall a;
        a.objectId = r.u32("object id");
        a.requestId = r.u32("request id");
        return a;
    }
    case CallKind::AIReleaseControl: {
        ReleaseControlCall a;
        a.objectId = r.u32("object id");
        a.requestId = r.u32("request id");
        return a;
    }
    case CallKind::AISetAircraftFlightPlan: {
        FlightPlanCall a;
        a.objectId = r.u32("object id");
        a.path = r.text("flight plan path");
        a.requestId = r.u32("request id");
        return a;
    }
    }
    throw WireError(fmt::format("unknown call kind {}", static_cast<std::uint32_t>(kind)));
}

CallKind lf_kindOf(const CallArgs& args)
{
    // The variant's alternatives are in the order of CallKind, from 1.
    return static_cast<CallKind>(args.index() + 1);
}

// A text field of a record must end inside its array.
void lf_requireTerminated(std::string_view record, std::size_t offset, std::size_t length, const char* what)
{
    if (record.substr(offset, length).find('\0') == std::string_view::npos) {
        throw WireError(fmt::format("record field {} is not NUL-terminated", what));
    }
}

} // namespace

const char* gf_callName(const CallArgs& args)
{
    switch (lf_kindOf(args)) {
    case CallKind::Open: return "Open";
    case CallKind::SubscribeToSystemEvent: return "SubscribeToSystemEvent";
    case CallKind::AddToDataDefinition: return "AddToDataDefinition";
    case CallKind::MapClientEventToSimEvent: return "MapClientEventToSimEvent";
    case CallKind::AddClientEventToNotificationGroup: return "AddClientEventToNotificationGroup";
    case CallKind::SetNotificationGroupPriority: return "SetNotificationGroupPriority";
    case CallKind::RequestDataOnSimObject: return "RequestDataOnSimObject";
    case CallKind::RequestDataOnSimObjectType: return "RequestDataOnSimObjectType";
    case CallKind::SetDataOnSimObject: return "SetDataOnSimObject";
    case CallKind::TransmitClientEvent: return "TransmitClientEvent";
    case CallKind::AICreateNonATCAircraft: return "AICreateNonATCAircraft";
    case CallKind::AIRemoveObject: return "AIRemoveObject";
    case CallKind::AIReleaseControl: return "AIReleaseControl";
    case CallKind::AISetAircraftFlightPlan: return "AISetAircraftFlightPlan";
    }
    return "?";
}

std::string gf_encodeCall(const Call& call)
{
    Writer w;
    w.u32(static_cast<std::uint32_t>(lf_kindOf(call.args)));
    w.u32(call.packetId);
    w.u32(call.threadTag);
    lf_writeArgs(w, call.args);
    return w.finish();
}

Call gf_decodeCall(std::string_view body)
{
    Reader r(body);
    const auto kind = static_cast<CallKind>(r.u32("call kind"));
    Call call;
    call.packetId = r.u32("packet id");
    call.threadTag = r.u32("thread tag");
    call.args = lf_readArgs(r, kind);
    r.finish(gf_callName(call.args));
    return call;
}

std::string gf_encodeWelcome()
{
    Writer w;
    w.u32(static_cast<std::uint32_t>(ReplyKind::Welcome));
    return w.finish();
}

std::string gf_encodeRefused(std::string_view reason)
{
    Writer w;
    w.u32(static_cast<std::uint32_t>(ReplyKind::Refused));
    w.text(reason.substr(0, MAX_TEXT_BYTES), "reason");
    return w.finish();
}

std::string gf_encodeRecord(std::string_view record)
{
    if (record.size() < sizeof(SIMCONNECT_RECV) || lf_u32At(record, 0) != record.size()) {
        throw WireError(fmt::format("a record of {} bytes without a matching dwSize", record.size()));
    }
    Writer w;
    w.u32(static_cast<std::uint32_t>(ReplyKind::Record));
    w.raw(record);
    return w.finish();
}

std::size_t gf_minimumRecordBytes(std::uint32_t recvId)
{
    switch (recvId) {
    case SIMCONNECT_RECV_ID_EXCEPTION: return sizeof(SIMCONNECT_RECV_EXCEPTION);
    case SIMCONNECT_RECV_ID_OPEN: return sizeof(SIMCONNECT_RECV_OPEN);
    case SIMCONNECT_RECV_ID_QUIT: return sizeof(SIMCONNECT_RECV_QUIT);
    case SIMCONNECT_RECV_ID_EVENT: return sizeof(SIMCONNECT_RECV_EVENT);
    case SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE: return sizeof(SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE);
    case SIMCONNECT_RECV_ID_EVENT_FILENAME: return sizeof(SIMCONNECT_RECV_EVENT_FILENAME);
    case SIMCONNECT_RECV_ID_EVENT_FRAME: return sizeof(SIMCONNECT_RECV_EVENT_FRAME);
    case SIMCONNECT_RECV_ID_SIMOBJECT_DATA: return sizeof(SIMCONNECT_RECV_SIMOBJECT_DATA);
    case SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE: return sizeof(SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE);
    case SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID: return sizeof(SIMCONNECT_RECV_ASSIGNED_OBJECT_ID);
    default: return sizeof(SIMCONNECT_RECV);
    }
}

std::size_t gf_datumBytes(std::uint32_t type)
{
    switch (type) {
    case SIMCONNECT_DATATYPE_INT32:
    case SIMCONNECT_DATATYPE_FLOAT32: return 4;
    case SIMCONNECT_DATATYPE_INT64:
    case SIMCONNECT_DATATYPE_FLOAT64:
    case SIMCONNECT_DATATYPE_STRING8: return 8;
    case SIMCONNECT_DATATYPE_STRING32: return 32;
    case SIMCONNECT_DATATYPE_STRING64: return 64;
    case SIMCONNECT_DATATYPE_STRING128: return 128;
    case SIMCONNECT_DATATYPE_STRING256: return 256;
    case SIMCONNECT_DATATYPE_STRING260: return 260;
    default: return 0;
    }
}

std::optional<std::size_t> gf_datumBytesAt(std::uint32_t type, std::string_view block, std::size_t offset)
{
    if (type != SIMCONNECT_DATATYPE_STRINGV) {
        return gf_datumBytes(type);
    }
    const auto end = block.find('\0', offset);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return gf_stringVBytes(end - offset);
}

Reply gf_decodeReply(std::string_view body)
{
    Reader r(body);
    Reply reply;
    const auto kind = r.u32("reply kind");
    switch (static_cast<ReplyKind>(kind)) {
    case ReplyKind::Welcome:
        reply.kind = ReplyKind::Welcome;
        r.finish("welcome");
        return reply;
    case ReplyKind::Refused:
        reply.kind = ReplyKind::Refused;
        reply.reason = r.text("reason");
        r.finish("refusal");
        return reply;
    case ReplyKind::Record: break;
    default: throw WireError(fmt::format("unknown reply kind {}", kind));
    }
    reply.kind = ReplyKind::Record;
    reply.record = r.rest();
    const std::string_view record = reply.record;
    if (record.size() < sizeof(SIMCONNECT_RECV)) {
        throw WireError(fmt::format("a record of {} bytes is shorter than its header", record.size()));
    }
    const auto size = lf_u32At(record, 0);
    const auto id = lf_u32At(record, 8);
    if (size != record.size()) {
        throw WireError(fmt::format("record {}: dwSize {} but {} bytes", id, size, record.size()));
    }
    if (record.size() < gf_minimumRecordBytes(id)) {
        throw WireError(
            fmt::format("record {}: {} bytes, fewer than its {}", id, record.size(), gf_minimumRecordBytes(id)));
    }
    if (id == SIMCONNECT_RECV_ID_OPEN) {
        lf_requireTerminated(record, sizeof(SIMCONNECT_RECV), sizeof(SIMCONNECT_RECV_OPEN::szApplicationName),
                             "szApplicationName");
    } else if (id == SIMCONNECT_RECV_ID_EVENT_FILENAME) {
        lf_requireTerminated(record, sizeof(SIMCONNECT_RECV_EVENT), sizeof(SIMCONNECT_RECV_EVENT_FILENAME::szFileName),
                             "szFileName");
    }
    return reply;
}

void FrameReader::append(const char* data, std::size_t bytes)
{
    // Drop what was consumed before the buffer grows again.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        m_buffer.erase(0, m_start);
        m_start = 0;
    }
    m_buffer.append(data, bytes);
}

std::optional<std::string> FrameReader::next()
{
    const std::string_view rest = std::string_view(m_buffer).substr(m_start);
    if (rest.size() < LENGTH_BYTES) {
        return std::nullopt;
    }
    const std::uint32_t length = lf_u32At(rest, 0);
    if (length < 4 || length > MAX_BODY_BYTES) {
        throw WireError(fmt::format("a message length of {} bytes (allowed 4 to {})", length, MAX_BODY_BYTES));
    }
    if (rest.size() - LENGTH_BYTES < length) {
        return std::nullopt;
    }
    std::string body(rest.substr(LENGTH_BYTES, length));
    m_start += LENGTH_BYTES + length;
    if (m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
    }
    return body;
}

} // namespace scwire
