#include "tools/simstandin/records.h"

#include <algorithm>
#include <bit>

namespace simstandin::records {
namespace {

constexpr std::uint32_t RECORD_VERSION = 5;
constexpr std::uint32_t NO_GROUP = 0xFFFFFFFFu; // system events belong to no group
constexpr std::uint32_t OBJECT_TYPE_AIRCRAFT = 2;
constexpr std::size_t APPLICATION_NAME_BYTES = 256;
constexpr std::size_t FILE_NAME_BYTES = 260;
constexpr std::size_t DATA_MIN_BLOCK_BYTES = 4;

// One record: the header first, its size patched in at the end.
class RecordWriter {
public:
    explicit RecordWriter(RecordId id)
    {
        u32(0);
        u32(RECORD_VERSION);
        u32(id);
    }
    RecordWriter& u32(std::uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8) {
            m_bytes.push_back(static_cast<char>((value >> shift) & 0xFFu));
        }
        return *this;
    }
    RecordWriter& f32(float value) { return u32(std::bit_cast<std::uint32_t>(value)); }
    // A field of `width` bytes: the text cut to leave room for its NUL, then zeros.
    RecordWriter& text(std::string_view value, std::size_t width)
    {
        const std::size_t length = std::min(value.size(), width - 1);
        m_bytes.append(value.substr(0, length));
        m_bytes.append(width - length, '\0');
        return *this;
    }
    RecordWriter& raw(std::string_view bytes)
    {
        m_bytes.append(bytes);
        return *this;
    }
    std::string finish()
    {
        const auto size = static_cast<std::uint32_t>(m_bytes.size());
        for (std::size_t i = 0; i < 4; ++i) {
            m_bytes[i] = static_cast<char>((size >> (8 * i)) & 0xFFu);
        }
        return std::move(m_bytes);
    }

private:
    std::string m_bytes;
};

// The group, event and data of every event record.
RecordWriter lf_event(RecordId id, std::uint32_t eventId, std::uint32_t data)
{
    RecordWriter writer(id);
    writer.u32(NO_GROUP).u32(eventId).u32(data);
    return writer;
}

} // namespace

std::string open(const Identity& identity, std::size_t openBytes)
{
    RecordWriter writer(ID_OPEN);
    writer.text(identity.applicationName, APPLICATION_NAME_BYTES);
    for (const auto value : identity.applicationVersion) {
        writer.u32(value);
    }
    for (const auto value : identity.simConnectVersion) {
        writer.u32(value);
    }
    if (openBytes == OPEN_BYTES_FULL) {
        writer.u32(0).u32(0);
    }
    return writer.finish();
}

std::string quit()
{
    return RecordWriter(ID_QUIT).finish();
}

std::string exception(std::uint32_t exception, std::uint32_t sendId, std::uint32_t index)
{
    return RecordWriter(ID_EXCEPTION).u32(exception).u32(sendId).u32(index).finish();
}

std::string event(std::uint32_t eventId, std::uint32_t data)
{
    return lf_event(ID_EVENT, eventId, data).finish();
}

std::string objectAddRemove(std::uint32_t eventId, std::uint32_t objectId)
{
    return lf_event(ID_EVENT_OBJECT_ADDREMOVE, eventId, objectId).u32(OBJECT_TYPE_AIRCRAFT).finish();
}

std::string fileName(std::uint32_t eventId, std::string_view name)
{
    // Then the flags.
    return lf_event(ID_EVENT_FILENAME, eventId, 0).text(name, FILE_NAME_BYTES).u32(0).finish();
}

std::string frame(std::uint32_t eventId, float frameRate)
{
    // The simulation rate: this world runs at 1x.
    return lf_event(ID_EVENT_FRAME, eventId, 0).f32(frameRate).f32(1.0f).finish();
}

std::string assignedObjectId(std::uint32_t requestId, std::uint32_t objectId)
{
    return RecordWriter(ID_ASSIGNED_OBJECT_ID).u32(requestId).u32(objectId).finish();
}

std::string objectData(const DataHeader& header, std::string_view block)
{
    RecordWriter writer(header.byType ? ID_SIMOBJECT_DATA_BYTYPE : ID_SIMOBJECT_DATA);
    writer.u32(header.requestId).u32(header.objectId).u32(header.defineId);
    writer.u32(0); // flags
    writer.u32(header.entry).u32(header.outOf).u32(header.defineCount);
    writer.raw(block);
    // A block fills at least dwData, the record's last u32 (a lone empty
    // STRINGV is a single byte).
    if (!block.empty() && block.size() < DATA_MIN_BLOCK_BYTES) {
        writer.raw(std::string(DATA_MIN_BLOCK_BYTES - block.size(), '\0'));
    }
    return writer.finish();
}

} // namespace simstandin::records
