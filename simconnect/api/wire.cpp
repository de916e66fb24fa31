/*
 * Turns SimConnect calls into packets and back, cuts a received byte stream into whole packets,
 * and checks records from the simulator before their structs are read. gf_encodeCall writes the
 * header and then the arguments through a Writer; gf_decodeCall follows the same layout with a
 * Reader and accepts no byte left over. Bad calls and impossible packet sizes throw WireError,
 * while a faulty record comes back as a RecordProblem, leaving the decision to the caller. The
 * layout exists once for writing and once for reading, so a change to one needs the same change in
 * the other.
 */
#include "simconnect/api/wire.h"

#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <type_traits>

namespace scwire {
namespace {

// Appends little-endian fields to a packet; the size is patched in by finish().
class Writer {
public:
    // Room for the header and 64 bytes of arguments, which covers calls made only of 32-bit
    // fields, such as the 32 bytes of a RequestDataCall. Longer calls simply make the string grow.
    Writer() { m_bytes.reserve(CALL_HEADER_BYTES + 64); }
    void u8(std::uint8_t value) { m_bytes.push_back(static_cast<char>(value)); }
    // Shifting gives the low byte first whatever the host's own byte order: 0x00010203 goes out as
    // 03 02 01 00.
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
    // The bit pattern is sent, not a converted number: 1.0f is 0x3F800000 and goes out as 00 00 80
    // 3F.
    void f32(float value) { u32(std::bit_cast<std::uint32_t>(value)); }
    void f64(double value) { u64(std::bit_cast<std::uint64_t>(value)); }
    // A NUL-padded field of `width` bytes; the text must leave room for its NUL.
    void text(std::string_view value, std::size_t width, const char* what)
    {
        // Equality is refused too, because the NUL needs a byte: in a field of 8, seven characters
        // fit and eight throw.
        if (value.size() >= width) {
            throw WireError(fmt::format("{} of {} bytes does not fit its {} bytes", what, value.size(), width));
        }
        // Reader::text stops at the first NUL, so a text with one inside would arrive shortened
        // without an error.
        if (value.find('\0') != std::string_view::npos) {
            throw WireError(fmt::format("{} contains a NUL", what));
        }
        m_bytes.append(value);
        // Padding to the full width keeps the fields behind this one at fixed offsets, however
        // short the text is.
        m_bytes.append(width - value.size(), '\0');
    }
    void raw(std::string_view value) { m_bytes.append(value); }
    // Writes the length over the first four bytes, so the caller must have put a placeholder there
    // before anything else. The length includes those four bytes. The buffer is moved out, so a
    // Writer makes one packet and is then spent.
    std::string finish()
    {
        // Checked before the length is narrowed to the 32 bits of the size field.
        if (m_bytes.size() > MAX_PACKET_BYTES) {
            throw WireError(fmt::format("a packet of {} bytes is longer than {}", m_bytes.size(), MAX_PACKET_BYTES));
        }
        const auto size = static_cast<std::uint32_t>(m_bytes.size());
        for (std::size_t i = 0; i < 4; ++i) {
            m_bytes[i] = static_cast<char>((size >> (8 * i)) & 0xFFu);
        }
        return std::move(m_bytes);
    }

private:
    std::string m_bytes;
};

// Checks no bounds: the caller must know that four bytes exist at the offset. The cast to unsigned
// char matters where char is signed, since a byte 0xFF would otherwise widen to 0xFFFFFFFF and
// overwrite the bits of the higher bytes.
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
    // Keeps only a view, so the bytes must outlive the Reader.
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
        // The halves are read in two statements because the order of two reads within one
        // expression would not be fixed, and the low half comes first on the wire.
        const std::uint64_t low = u32(what);
        const std::uint64_t high = u32(what);
        return low | (high << 32);
    }
    float f32(const char* what) { return std::bit_cast<float>(u32(what)); }
    double f64(const char* what) { return std::bit_cast<double>(u64(what)); }
    std::uint8_t u8(const char* what)
    {
        require(1, what);
        return static_cast<std::uint8_t>(m_bytes[m_offset++]);
    }
    // A NUL-padded field of `width` bytes: the text before its NUL.
    std::string text(std::size_t width, const char* what)
    {
        // Remembered because bytes() moves the cursor, and the error should name where the field
        // starts.
        const auto start = m_offset;
        const std::string field = bytes(width, what);
        const auto end = field.find('\0');
        if (end == std::string::npos) {
            throw WireError(fmt::format("{} at offset {}: no NUL in its {} bytes", what, start, width));
        }
        // The cursor has already passed the whole field, so what follows the first NUL is dropped
        // without a look and the next read starts at the next field.
        return field.substr(0, end);
    }
    // Gives an empty string when nothing is left, and leaves the cursor at the end, so a later
    // finish() passes.
    std::string rest()
    {
        std::string value(m_bytes.substr(m_offset));
        m_offset = m_bytes.size();
        return value;
    }
    // Bytes left over mean that sender and reader disagree about the layout, even though each
    // single read succeeded.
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
        // Compares with what is left instead of adding to the offset. The subtraction cannot wrap
        // because the offset never passes the end, whereas a sum with a huge length could.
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
    // Never greater than the size of m_bytes: it moves only after require() has passed, or
    // straight to the end in rest().
    std::size_t m_offset = 0;
};

// One place per call kind for both directions, so the two cannot drift apart.
void lf_writeArgs(Writer& w, const CallArgs& args)
{
    // The branch is chosen at compile time from the type held in the variant. The order of the
    // writes is the wire format, so it must match the reads in lf_readArgs field by field.
    std::visit(
        [&w](const auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, OpenCall>) {
                w.text(a.clientName, NAME_BYTES, "client name");
                // Five zero bytes lie between the name and the alias. The decoder reads past them
                // without checking their value, but leaving one out would shift the alias and the
                // version numbers.
                w.u32(0);
                w.u8(0);
                w.text(a.alias, ALIAS_BYTES, "client alias");
                for (const auto value : {a.versionMajor, a.versionMinor, a.buildMajor, a.buildMinor}) {
                    w.u32(value);
                }
            } else if constexpr (std::is_same_v<T, SubscribeCall>) {
                w.u32(a.eventId);
                w.text(a.eventName, NAME_BYTES, "system event name");
            } else if constexpr (std::is_same_v<T, AddDefinitionCall>) {
                w.u32(a.defineId);
                w.text(a.datumName, NAME_BYTES, "datum name");
                w.text(a.unitsName, NAME_BYTES, "units name");
                w.u32(a.datumType);
                w.f32(a.epsilon);
                w.u32(a.datumId);
            } else if constexpr (std::is_same_v<T, MapEventCall>) {
                w.u32(a.eventId);
                w.text(a.eventName, NAME_BYTES, "event name");
            } else if constexpr (std::is_same_v<T, AddToGroupCall>) {
                w.u32(a.groupId);
                w.u32(a.eventId);
                // The flag takes a full 32-bit field; the decoder accepts any value but 0 as true.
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
                // A count of 0 means one unit, and the packet then carries 1: count 0 with a unit
                // size of 8 needs a block of 8 bytes.
                const std::uint32_t count = a.arrayCount == 0 ? 1 : a.arrayCount;
                // The product is taken in 64 bits. In 32 bits, 65536 units of 65536 bytes would
                // wrap to 0 and match an empty block.
                if (static_cast<std::uint64_t>(count) * a.unitSize != a.block.size()) {
                    throw WireError(
                        fmt::format("a block of {} bytes is not {} units of {}", a.block.size(), count, a.unitSize));
                }
                for (const auto value : {a.defineId, a.objectId, a.flags, count, a.unitSize}) {
                    w.u32(value);
                }
                // The block has no length of its own and the decoder takes all that remains, so it
                // must stay the last field.
                w.raw(a.block);
            } else if constexpr (std::is_same_v<T, TransmitEventCall>) {
                for (const auto value : {a.objectId, a.eventId, a.data, a.groupId, a.flags}) {
                    w.u32(value);
                }
            } else if constexpr (std::is_same_v<T, CreateAircraftCall>) {
                w.text(a.containerTitle, NAME_BYTES, "container title");
                w.text(a.tailNumber, TAIL_NUMBER_BYTES, "tail number");
                // Written member by member rather than copied as a struct, so padding and host
                // byte order do not reach the packet.
                for (const auto value :
                     {a.init.Latitude, a.init.Longitude, a.init.Altitude, a.init.Pitch, a.init.Bank, a.init.Heading}) {
                    w.f64(value);
                }
                w.u32(a.init.OnGround);
                w.u32(a.init.Airspeed);
                w.u32(a.requestId);
            } else if constexpr (std::is_same_v<T, RemoveObjectCall> || std::is_same_v<T, ReleaseControlCall>) {
                // These two calls have the same layout; only the call id in the header tells them
                // apart.
                w.u32(a.objectId);
                w.u32(a.requestId);
            } else if constexpr (std::is_same_v<T, FlightPlanCall>) {
                w.u32(a.objectId);
                w.text(a.path, PATH_BYTES, "flight plan path");
                w.u32(a.requestId);
            } else {
                // The condition depends on T, so it fails only when this branch is instantiated: a
                // new alternative in CallArgs without a branch above stops the build.
                static_assert(sizeof(T) == 0, "every call kind is written");
            }
        },
        args);
}

// Expects the call id with its flag bits already removed and the cursor just behind the header. It
// does not check for leftover bytes; gf_decodeCall does that afterwards.
CallArgs lf_readArgs(Reader& r, std::uint32_t kind)
{
    switch (static_cast<CallKind>(kind)) {
    case CallKind::Open: {
        OpenCall a;
        a.clientName = r.text(NAME_BYTES, "client name");
        // Read only to move the cursor over the filler; any value is accepted.
        r.u32("reserved");
        r.u8("reserved");
        a.alias = r.text(ALIAS_BYTES, "client alias");
        a.versionMajor = r.u32("version major");
        a.versionMinor = r.u32("version minor");
        a.buildMajor = r.u32("build major");
        a.buildMinor = r.u32("build minor");
        return a;
    }
    case CallKind::SubscribeToSystemEvent: {
        SubscribeCall a;
        a.eventId = r.u32("event id");
        a.eventName = r.text(NAME_BYTES, "system event name");
        return a;
    }
    case CallKind::AddToDataDefinition: {
        AddDefinitionCall a;
        a.defineId = r.u32("define id");
        a.datumName = r.text(NAME_BYTES, "datum name");
        a.unitsName = r.text(NAME_BYTES, "units name");
        a.datumType = r.u32("datum type");
        a.epsilon = r.f32("epsilon");
        a.datumId = r.u32("datum id");
        return a;
    }
    case CallKind::MapClientEventToSimEvent: {
        MapEventCall a;
        a.eventId = r.u32("event id");
        a.eventName = r.text(NAME_BYTES, "event name");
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
        // Kept as it arrived: a 0 stays 0 in the decoded call, although encoding that call again
        // would send 1.
        a.arrayCount = r.u32("array count");
        a.unitSize = r.u32("unit size");
        // This empties the reader, so the leftover check in gf_decodeCall can find nothing here
        // and the comparison below is what catches a block of the wrong length.
        a.block = r.rest();
        // Uses the encoder's rule: 3 units of 16 bytes need 48, and a count of 0 with the same
        // unit size needs 16.
        const std::uint64_t expected = static_cast<std::uint64_t>(a.arrayCount == 0 ? 1 : a.arrayCount) * a.unitSize;
        if (expected != a.block.size()) {
            throw WireError(fmt::format("SetDataOnSimObject: {} units of {} bytes, but a block of {}", a.arrayCount,
                                        a.unitSize, a.block.size()));
        }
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
        a.containerTitle = r.text(NAME_BYTES, "container title");
        a.tailNumber = r.text(TAIL_NUMBER_BYTES, "tail number");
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
        a.path = r.text(PATH_BYTES, "flight plan path");
        a.requestId = r.u32("request id");
        return a;
    }
    }
    // Reached when no case matches. The number shown is the id without its flag bits.
    throw WireError(fmt::format("unknown call id {:#x}", kind));
}

// A text field of a record must end inside its array.
std::optional<RecordProblem> lf_unterminated(std::string_view record, std::size_t offset, std::size_t length,
                                             const char* what)
{
    // The caller must first make sure that the record holds the whole field: substr throws if the
    // offset is past the end, and a field cut short would be searched only up to the cut.
    if (record.substr(offset, length).find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return RecordProblem{RecordFault::TextWithoutNul, fmt::format("{} has no NUL in its {} bytes", what, length)};
}

} // namespace

// Goes by the type held, not by its position in the variant, so reordering the alternatives of
// CallArgs leaves the ids on the wire unchanged.
CallKind gf_callKind(const CallArgs& args)
{
    return std::visit(
        [](const auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, OpenCall>) {
                return CallKind::Open;
            } else if constexpr (std::is_same_v<T, SubscribeCall>) {
                return CallKind::SubscribeToSystemEvent;
            } else if constexpr (std::is_same_v<T, AddDefinitionCall>) {
                return CallKind::AddToDataDefinition;
            } else if constexpr (std::is_same_v<T, MapEventCall>) {
                return CallKind::MapClientEventToSimEvent;
            } else if constexpr (std::is_same_v<T, AddToGroupCall>) {
                return CallKind::AddClientEventToNotificationGroup;
            } else if constexpr (std::is_same_v<T, GroupPriorityCall>) {
                return CallKind::SetNotificationGroupPriority;
            } else if constexpr (std::is_same_v<T, RequestDataCall>) {
                return CallKind::RequestDataOnSimObject;
            } else if constexpr (std::is_same_v<T, RequestByTypeCall>) {
                return CallKind::RequestDataOnSimObjectType;
            } else if constexpr (std::is_same_v<T, SetDataCall>) {
                return CallKind::SetDataOnSimObject;
            } else if constexpr (std::is_same_v<T, TransmitEventCall>) {
                return CallKind::TransmitClientEvent;
            } else if constexpr (std::is_same_v<T, CreateAircraftCall>) {
                return CallKind::AICreateNonATCAircraft;
            } else if constexpr (std::is_same_v<T, RemoveObjectCall>) {
                return CallKind::AIRemoveObject;
            } else if constexpr (std::is_same_v<T, ReleaseControlCall>) {
                return CallKind::AIReleaseControl;
            } else if constexpr (std::is_same_v<T, FlightPlanCall>) {
                return CallKind::AISetAircraftFlightPlan;
            } else {
                static_assert(sizeof(T) == 0, "every call kind has its id");
            }
        },
        args);
}

// The names are string literals, so the pointer stays valid and must not be freed. gf_decodeCall
// uses them to say which call had bytes left over.
const char* gf_callName(const CallArgs& args)
{
    switch (gf_callKind(args)) {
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
    // No kind that gf_callKind returns gets here, as each has a case above.
    return "?";
}

// The header is four 32-bit fields, 16 bytes, followed by the arguments. A GroupPriorityCall adds
// two more fields, so its packet is 24 bytes and starts with 18 00 00 00. Throws WireError if a
// text, a block or the whole packet does not fit.
std::string gf_encodeCall(const Call& call)
{
    Writer w;
    // Must be the first write, since finish() overwrites the first four bytes whatever they hold.
    w.u32(0); // the size, patched in
    w.u32(call.protocol);
    w.u32(CALL_ID_FLAG | static_cast<std::uint32_t>(gf_callKind(call.args)));
    w.u32(call.packetId);
    lf_writeArgs(w, call.args);
    return w.finish();
}

// Takes exactly one whole packet, as PacketReader::next() returns it, and throws WireError for
// anything it cannot read completely.
Call gf_decodeCall(std::string_view packet)
{
    Reader r(packet);
    const auto size = r.u32("packet size");
    // A mismatch either way is refused: a packet cut short as well as one with further bytes
    // behind it.
    if (size != packet.size()) {
        throw WireError(fmt::format("a packet of {} bytes gives its size as {}", packet.size(), size));
    }
    Call call;
    call.protocol = r.u32("protocol version");
    const auto id = r.u32("call id");
    // Compared with the full mask, so an id that has only some of the flag bits is refused as
    // well.
    if ((id & CALL_ID_FLAG) != CALL_ID_FLAG) {
        throw WireError(fmt::format("call id {:#x} without its flag bits", id));
    }
    call.packetId = r.u32("send id");
    // Only the flag bits are cleared. Any other stray bit stays in the number, which then matches
    // no case and is reported as an unknown call.
    call.args = lf_readArgs(r, id & ~CALL_ID_FLAG);
    r.finish(gf_callName(call.args));
    return call;
}

// A lower bound, not an exact length: records may run on behind their struct.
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
    // An id not listed needs just the common header, so gf_checkRecord does not refuse a record
    // merely because its kind is unknown; gf_isHandledRecord tells those apart.
    default: return sizeof(SIMCONNECT_RECV);
    }
}

// Lists the same ids as gf_minimumRecordBytes. An id added here alone would be called handled
// while its length was checked against the bare header only.
bool gf_isHandledRecord(std::uint32_t recvId)
{
    switch (recvId) {
    case SIMCONNECT_RECV_ID_EXCEPTION:
    case SIMCONNECT_RECV_ID_OPEN:
    case SIMCONNECT_RECV_ID_QUIT:
    case SIMCONNECT_RECV_ID_EVENT:
    case SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE:
    case SIMCONNECT_RECV_ID_EVENT_FILENAME:
    case SIMCONNECT_RECV_ID_EVENT_FRAME:
    case SIMCONNECT_RECV_ID_SIMOBJECT_DATA:
    case SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE:
    case SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID: return true;
    default: return false;
    }
}

const char* gf_recordFaultText(RecordFault fault)
{
    switch (fault) {
    case RecordFault::WrongSize: return "dwSize is not its length";
    case RecordFault::ShortRecord: return "shorter than its struct";
    case RecordFault::TextWithoutNul: return "a text field without its NUL";
    case RecordFault::EmptyByTypeReply: return "a by-type reply without data";
    case RecordFault::UnknownDefinition: return "data of an unknown definition";
    case RecordFault::ShortBlock: return "a data block shorter than its definition";
    }
    return "?";
}

// Returns the first fault found, or nullopt. The order matters: each check makes sure of the bytes
// that the next ones read. The contents of a data block are left to gf_checkBlock.
std::optional<RecordProblem> gf_checkRecord(std::string_view record)
{
    if (record.size() < sizeof(SIMCONNECT_RECV)) {
        return RecordProblem{RecordFault::ShortRecord, fmt::format("{} bytes, fewer than its header's {}",
                                                                   record.size(), sizeof(SIMCONNECT_RECV))};
    }
    // The size is the first header field and the id the third; the one between them is not
    // checked.
    const auto size = lf_u32At(record, 0);
    const auto id = lf_u32At(record, 8);
    if (size != record.size()) {
        return RecordProblem{RecordFault::WrongSize, fmt::format("dwSize {} but {} bytes", size, record.size())};
    }
    // A by-type request that finds nothing is answered by one reply with
    // dwoutof (after the request, object and definition ids, the flags and
    // the entry number) 0, with or without a block: nothing in it to read.
    constexpr std::size_t OUT_OF_OFFSET = sizeof(SIMCONNECT_RECV) + 5 * sizeof(std::uint32_t);
    // Must come before the check against the struct's size, because such a reply may lack its
    // block and would then be reported as a short record. With a header of 12 bytes dwoutof lies
    // at offset 32, so the record needs at least 36 bytes for it to be read.
    if (id == SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE && record.size() >= OUT_OF_OFFSET + 4 &&
        lf_u32At(record, OUT_OF_OFFSET) == 0) {
        return RecordProblem{RecordFault::EmptyByTypeReply, fmt::format("{} bytes, dwoutof 0", record.size())};
    }
    if (record.size() < gf_minimumRecordBytes(id)) {
        return RecordProblem{RecordFault::ShortRecord,
                             fmt::format("{} bytes, fewer than its {}", record.size(), gf_minimumRecordBytes(id))};
    }
    // The name starts right behind the common header, and the length check above has made sure
    // that its whole array is present.
    if (id == SIMCONNECT_RECV_ID_OPEN) {
        return lf_unterminated(record, sizeof(SIMCONNECT_RECV), sizeof(SIMCONNECT_RECV_OPEN::szApplicationName),
                               "szApplicationName");
    }
    // This record extends SIMCONNECT_RECV_EVENT, so the file name begins where that struct ends.
    if (id == SIMCONNECT_RECV_ID_EVENT_FILENAME) {
        return lf_unterminated(record, sizeof(SIMCONNECT_RECV_EVENT),
                               sizeof(SIMCONNECT_RECV_EVENT_FILENAME::szFileName), "szFileName");
    }
    return std::nullopt;
}

// Returns 0 for a type without a fixed width, which includes STRINGV as well as unknown numbers;
// gf_checkBlock handles STRINGV itself and treats the other zeros as a fault.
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

// Walks the definition's types over the record, with data packed end to end and no alignment gaps.
// An INT32 followed by a FLOAT64 needs 4 + 8 = 12 bytes from DATA_BLOCK_OFFSET; with only 10
// there, datum 1 of 2 is reported. An empty list passes for any record.
std::optional<RecordProblem> gf_checkBlock(std::string_view record, const std::vector<std::uint32_t>& datumTypes)
{
    std::size_t offset = DATA_BLOCK_OFFSET;
    for (std::size_t i = 0; i < datumTypes.size(); ++i) {
        // A STRINGV takes the rest of the block, but at least its NUL or one
        // character; anything after it could not be found.
        const bool stringV = datumTypes[i] == SIMCONNECT_DATATYPE_STRINGV;
        const std::size_t needed = stringV ? 1 : gf_datumBytes(datumTypes[i]);
        // Refused however long the record is: without a width for this datum, the start of the
        // next one is unknown.
        if (needed == 0 || (stringV && i + 1 < datumTypes.size())) {
            return RecordProblem{RecordFault::ShortBlock,
                                 fmt::format("datum {} of type {} cannot be measured", i, datumTypes[i])};
        }
        // The first test guards the subtraction, which would wrap to a huge number if the record
        // ended before its block began.
        if (offset > record.size() || record.size() - offset < needed) {
            return RecordProblem{RecordFault::ShortBlock, fmt::format("{} bytes end inside datum {} of {}",
                                                                      record.size(), i, datumTypes.size())};
        }
        offset += stringV ? record.size() - offset : needed;
    }
    // Bytes behind the last datum are accepted; only a shortage is a fault.
    return std::nullopt;
}

// Takes any slice of the stream, from part of a size field to several packets at once, and does
// not look at its contents; next() does the cutting.
void PacketReader::append(const char* data, std::size_t bytes)
{
    // Drop what was consumed before the buffer grows again.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        // Erasing moves the unread bytes to the front, so it waits until about half the buffer is
        // consumed: of 1000 bytes, 400 consumed stay in place, while at 500 the other 500 are
        // moved.
        m_buffer.erase(0, m_start);
        m_start = 0;
    }
    m_buffer.append(data, bytes);
}

// Call it after each append until it returns nullopt, since one append may complete several
// packets. Say packets of 24 and 16 bytes arrive as 30 and then 10: the first call returns 24
// bytes, the second finds 6 of 16 and returns nullopt, and after the next append the 16 come out.
std::optional<std::string> PacketReader::next()
{
    const std::string_view rest = std::string_view(m_buffer).substr(m_start);
    if (rest.size() < 4) {
        return std::nullopt;
    }
    const std::uint32_t size = lf_u32At(rest, 0);
    // Checked before waiting for the body, or a nonsense size would keep the reader waiting for
    // bytes that may never come. Nothing is consumed on a throw, so the next call meets the same
    // size and throws again: the stream has no other mark from which to find the next packet.
    if (size < m_minimumBytes || size > MAX_PACKET_BYTES) {
        throw WireError(fmt::format("a size of {} bytes (allowed {} to {})", size, m_minimumBytes, MAX_PACKET_BYTES));
    }
    // The position stays at the size field, so the next call starts again from the same packet.
    if (rest.size() < size) {
        return std::nullopt;
    }
    // Copied out before the buffer is touched, because rest is only a view into it.
    std::string packet(rest.substr(0, size));
    m_start += size;
    // With nothing unread the buffer can be emptied without moving any bytes, which spares the
    // next append its erase.
    if (m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
    }
    return packet;
}

} // namespace scwire
