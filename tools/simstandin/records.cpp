#include "tools/simstandin/records.h"

#include "simconnect/api/SimConnect.h"
#include "simconnect/api/wire.h"

#include <algorithm>
#include <cstring>

namespace simstandin::records {
namespace {

constexpr std::uint32_t RECORD_VERSION = scwire::PROTOCOL_VERSION;
constexpr std::size_t OPEN_RESERVED_BYTES = 8;

template <typename T>
std::string lf_frame(T& record, SIMCONNECT_RECV_ID id)
{
    record.dwSize = sizeof(T);
    record.dwVersion = RECORD_VERSION;
    record.dwID = id;
    return std::string(reinterpret_cast<const char*>(&record), sizeof(T));
}

template <std::size_t N>
void lf_copyText(char (&field)[N], std::string_view text)
{
    const std::size_t length = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

} // namespace

std::string open(const Identity& identity)
{
    SIMCONNECT_RECV_OPEN record{};
    lf_copyText(record.szApplicationName, identity.applicationName);
    record.dwApplicationVersionMajor = identity.applicationVersion[0];
    record.dwApplicationVersionMinor = identity.applicationVersion[1];
    record.dwApplicationBuildMajor = identity.applicationVersion[2];
    record.dwApplicationBuildMinor = identity.applicationVersion[3];
    record.dwSimConnectVersionMajor = identity.simConnectVersion[0];
    record.dwSimConnectVersionMinor = identity.simConnectVersion[1];
    record.dwSimConnectBuildMajor = identity.simConnectVersion[2];
    record.dwSimConnectBuildMinor = identity.simConnectVersion[3];
    // The simulator's OPEN record ends with two reserved fields.
    std::string bytes = lf_frame(record, SIMCONNECT_RECV_ID_OPEN) + std::string(OPEN_RESERVED_BYTES, '\0');
    const auto size = static_cast<std::uint32_t>(bytes.size());
    std::memcpy(bytes.data(), &size, sizeof(size));
    return bytes;
}

std::string quit()
{
    SIMCONNECT_RECV_QUIT record{};
    return lf_frame(record, SIMCONNECT_RECV_ID_QUIT);
}

std::string exception(std::uint32_t exception, std::uint32_t sendId, std::uint32_t index)
{
    SIMCONNECT_RECV_EXCEPTION record{};
    record.dwException = exception;
    record.dwSendID = sendId;
    record.dwIndex = index;
    return lf_frame(record, SIMCONNECT_RECV_ID_EXCEPTION);
}

std::string event(std::uint32_t eventId, std::uint32_t data)
{
    SIMCONNECT_RECV_EVENT record{};
    record.uGroupID = SIMCONNECT_UNUSED; // system events belong to no group
    record.uEventID = eventId;
    record.dwData = data;
    return lf_frame(record, SIMCONNECT_RECV_ID_EVENT);
}

std::string objectAddRemove(std::uint32_t eventId, std::uint32_t objectId)
{
    SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE record{};
    record.uGroupID = SIMCONNECT_UNUSED;
    record.uEventID = eventId;
    record.dwData = objectId;
    record.eObjType = SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT;
    return lf_frame(record, SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE);
}

std::string fileName(std::uint32_t eventId, std::string_view name)
{
    SIMCONNECT_RECV_EVENT_FILENAME record{};
    record.uGroupID = SIMCONNECT_UNUSED;
    record.uEventID = eventId;
    lf_copyText(record.szFileName, name);
    return lf_frame(record, SIMCONNECT_RECV_ID_EVENT_FILENAME);
}

std::string frame(std::uint32_t eventId, float frameRate)
{
    SIMCONNECT_RECV_EVENT_FRAME record{};
    record.uGroupID = SIMCONNECT_UNUSED;
    record.uEventID = eventId;
    record.fFrameRate = frameRate;
    record.fSimSpeed = 1.0f;
    return lf_frame(record, SIMCONNECT_RECV_ID_EVENT_FRAME);
}

std::string assignedObjectId(std::uint32_t requestId, std::uint32_t objectId)
{
    SIMCONNECT_RECV_ASSIGNED_OBJECT_ID record{};
    record.dwRequestID = requestId;
    record.dwObjectID = objectId;
    return lf_frame(record, SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID);
}

std::string objectData(const DataHeader& header, std::string_view block)
{
    SIMCONNECT_RECV_SIMOBJECT_DATA fields{};
    fields.dwVersion = RECORD_VERSION;
    fields.dwID = header.byType ? SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE : SIMCONNECT_RECV_ID_SIMOBJECT_DATA;
    fields.dwRequestID = header.requestId;
    fields.dwObjectID = header.objectId;
    fields.dwDefineID = header.defineId;
    fields.dwentrynumber = header.entry;
    fields.dwoutof = header.outOf;
    fields.dwDefineCount = header.defineCount;
    std::string record(reinterpret_cast<const char*>(&fields), scwire::DATA_BLOCK_OFFSET);
    record.append(block);
    // Never shorter than the struct: a reader may look at dwData.
    record.resize(std::max(record.size(), sizeof(SIMCONNECT_RECV_SIMOBJECT_DATA)), '\0');
    const auto size = static_cast<std::uint32_t>(record.size());
    std::memcpy(record.data(), &size, sizeof(size));
    return record;
}

} // namespace simstandin::records
