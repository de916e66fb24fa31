/*
 * Stands in for the simulator's client library: requests are written to a call log and answered
 * with success unless a test has ordered a failure. Tests feed received records into a queue, and
 * the next SimConnect_CallDispatch hands them to the callback on the calling thread. Log, queue,
 * ordered failures and packet ids live in one process-wide state behind a mutex, so tests and the
 * code under test may use it from different threads. As that state outlives a test, reset has to
 * run before the next one starts.
 */
#include "tests/simconnect/fakeSimConnect.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

// The fake's session: only its address is used.
struct SimConnectSession {
    int unused = 0;
};

namespace {

// The mutex guards all other fields. It is not recursive, so a function holding it must not call
// another that locks, such as lf_record or calls.
struct FakeState {
    std::mutex mutex;
    std::vector<fakeSim::Call> calls;
    // Keyed by the name as recorded, without the SimConnect_ prefix. An entry that has run down to
    // 0 stays in the map and counts as no failure.
    std::map<std::string, int, std::less<>> failures; // function -> calls still to fail (-1: all)
    std::deque<std::vector<std::uint64_t>> records;   // in 8-byte units, so that blocks are aligned
    // Exact byte sizes, since the storage is rounded up to whole units. Entry i belongs to
    // records[i], so both queues must be filled, swapped and cleared together.
    std::deque<std::uint32_t> recordSizes;
    std::uint32_t lastPacketId = 0;
    int dispatchRounds = 0;
    int unansweredOpens = 0;
};

FakeState& lf_state()
{
    // Built on first use, which the language makes thread-safe. The reference is handed out
    // unlocked; callers take the mutex themselves.
    static FakeState state;
    return state;
}

// Each successful open returns this one address, so handles from different opens compare equal and
// cannot tell sessions apart.
SimConnectSession g_session;
// Per thread, so code can ask whether it runs inside a callback itself; a dispatch on another
// thread does not show here.
thread_local bool t_insideDispatch = false;

std::string lf_text(const char* text)
{
    return text != nullptr ? std::string(text) : std::string("(null)");
}

// Records the call; true when it is to fail. Calls that send a packet get the
// next packet id.
bool lf_record(std::string function, std::vector<std::uint64_t> numbers, std::vector<std::string> texts = {},
               std::vector<std::byte> data = {}, bool sendsPacket = true)
{
    FakeState& s = lf_state();
    // One lock covers taking the id and appending the call, so packet ids rise in the order of the
    // log even when several threads send.
    std::lock_guard lock(s.mutex);
    // The name is copied, not moved, because the failure lookup below still needs it.
    fakeSim::Call call{function,
                       std::move(numbers),
                       std::move(texts),
                       std::move(data),
                       std::this_thread::get_id(),
                       std::chrono::steady_clock::now(),
                       0};
    // The id is taken before the outcome is known, so a call that fails uses one up as well. The
    // first after a reset is 1.
    if (sendsPacket) {
        call.packetId = ++s.lastPacketId;
    }
    s.calls.push_back(std::move(call));
    // Looked up after the call is logged, so failed calls appear in the log too.
    const auto it = s.failures.find(function);
    if (it == s.failures.end() || it->second == 0) {
        return false;
    }
    // A positive count runs down: failNext("Open", 2) fails two opens and lets the third through.
    // A negative one is left alone and fails until it is replaced or reset.
    if (it->second > 0) {
        --it->second;
    }
    return true;
}

SIMCONNECT_HRESULT lf_result(bool fail)
{
    return fail ? SIMCONNECT_FAIL : SIMCONNECT_OK;
}

template <class Record>
Record lf_header(SIMCONNECT_RECV_ID id)
{
    // Value-initialised, so fields that a builder does not set are zero. The size is that of the
    // fixed structure; records with a block of variable length are built in dataRecord.
    Record record{};
    record.dwSize = sizeof(Record);
    record.dwVersion = 1;
    record.dwID = id;
    return record;
}

} // namespace

namespace fakeSim {

void reset()
{
    FakeState& s = lf_state();
    std::lock_guard lock(s.mutex);
    s.calls.clear();
    s.failures.clear();
    s.records.clear();
    s.recordSizes.clear();
    s.lastPacketId = 0;
    s.dispatchRounds = 0;
    s.unansweredOpens = 0;
}

std::vector<Call> calls()
{
    FakeState& s = lf_state();
    std::lock_guard lock(s.mutex);
    // Returns a copy made under the lock, so a test can walk through it while other threads go on
    // recording.
    return s.calls;
}

std::vector<Call> callsOf(std::string_view function)
{
    std::vector<Call> found;
    // Takes no lock here because calls locks by itself. The entries moved out belong to its copy,
    // so the log stays whole.
    for (Call& call : calls()) {
        if (call.function == function) {
            found.push_back(std::move(call));
        }
    }
    return found;
}

void clearCalls()
{
    FakeState& s = lf_state();
    std::lock_guard lock(s.mutex);
    // Only the log is emptied. Ordered failures, queued records and the packet counter go on, so
    // later ids do not start at 1 again.
    s.calls.clear();
}

void failNext(std::string_view function, int count)
{
    FakeState& s = lf_state();
    std::lock_guard lock(s.mutex);
    // Replaces an earlier count and does not add to it; 0 cancels a failure still pending.
    s.failures[std::string(function)] = count;
}

void leaveOpensUnanswered(int count)
{
    FakeState& s = lf_state();
    std::lock_guard lock(s.mutex);
    s.unansweredOpens = count;
}

void feedBytes(const void* record, std::size_t size)
{
    // Rounds up to whole 8-byte units: 20 bytes take (20 + 7) / 8 = 3 units, and the last 4 bytes
    // stay zero. The record is copied, so the caller's own may go out of scope.
    std::vector<std::uint64_t> storage((size + 7) / 8, 0);
    std::memcpy(storage.data(), record, size);
    FakeState& s = lf_state();
    std::lock_guard lock(s.mutex);
    s.records.push_back(std::move(storage));
    s.recordSizes.push_back(static_cast<std::uint32_t>(size));
}

int dispatchRounds()
{
    FakeState& s = lf_state();
    std::lock_guard lock(s.mutex);
    return s.dispatchRounds;
}

bool insideDispatch()
{
    return t_insideDispatch;
}

SIMCONNECT_HANDLE handle()
{
    return &g_session;
}

SIMCONNECT_RECV_OPEN openRecord(const char* applicationName, std::uint32_t major, std::uint32_t minor,
                                std::uint32_t buildMajor, std::uint32_t buildMinor)
{
    auto record = lf_header<SIMCONNECT_RECV_OPEN>(SIMCONNECT_RECV_ID_OPEN);
    // Copies at most one byte less than the field holds. The record starts zeroed, so a longer
    // name is cut but still terminated.
    std::strncpy(record.szApplicationName, applicationName, sizeof(record.szApplicationName) - 1);
    record.dwApplicationVersionMajor = major;
    record.dwApplicationVersionMinor = minor;
    record.dwApplicationBuildMajor = buildMajor;
    record.dwApplicationBuildMinor = buildMinor;
    return record;
}

SIMCONNECT_RECV_EXCEPTION exceptionRecord(std::uint32_t exception, std::uint32_t sendId, std::uint32_t index)
{
    auto record = lf_header<SIMCONNECT_RECV_EXCEPTION>(SIMCONNECT_RECV_ID_EXCEPTION);
    record.dwException = exception;
    // Names the request that is refused, so a test passes the packetId logged with that call.
    record.dwSendID = sendId;
    record.dwIndex = index;
    return record;
}

SIMCONNECT_RECV_EVENT eventRecord(std::uint32_t eventId, std::uint32_t data)
{
    auto record = lf_header<SIMCONNECT_RECV_EVENT>(SIMCONNECT_RECV_ID_EVENT);
    record.uGroupID = SIMCONNECT_UNUSED;
    record.uEventID = eventId;
    record.dwData = data;
    return record;
}

SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE addRemoveRecord(std::uint32_t eventId, std::uint32_t objectId,
                                                       SIMCONNECT_SIMOBJECT_TYPE type)
{
    auto record = lf_header<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>(SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE);
    record.uGroupID = SIMCONNECT_UNUSED;
    record.uEventID = eventId;
    // The object's id travels in the data field of the event, only its type has a field of its
    // own.
    record.dwData = objectId;
    record.eObjType = type;
    return record;
}

SIMCONNECT_RECV_EVENT_FRAME frameRecord(float frameRate)
{
    auto record = lf_header<SIMCONNECT_RECV_EVENT_FRAME>(SIMCONNECT_RECV_ID_EVENT_FRAME);
    record.uGroupID = SIMCONNECT_UNUSED;
    // Fixed here and not passed in as in the other event builders. Event ids are chosen by the
    // client, so this one has to agree with the id it uses for frames.
    record.uEventID = 204;
    record.fFrameRate = frameRate;
    record.fSimSpeed = 1.0f;
    return record;
}

SIMCONNECT_RECV_ASSIGNED_OBJECT_ID assignedRecord(std::uint32_t requestId, std::uint32_t objectId)
{
    auto record = lf_header<SIMCONNECT_RECV_ASSIGNED_OBJECT_ID>(SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID);
    record.dwRequestID = requestId;
    record.dwObjectID = objectId;
    return record;
}

SIMCONNECT_RECV simpleRecord(std::uint32_t id)
{
    // Takes a plain number instead of the enum, so a test can also feed ids that the enum does not
    // have.
    SIMCONNECT_RECV record{};
    record.dwSize = sizeof(SIMCONNECT_RECV);
    record.dwVersion = 1;
    record.dwID = id;
    return record;
}

DataRecord dataRecord(SIMCONNECT_RECV_ID id, std::uint32_t requestId, std::uint32_t objectId, std::uint32_t defineId,
                      const void* block, std::size_t blockBytes)
{
    SIMCONNECT_RECV_SIMOBJECT_DATA header{};
    // Measured from addresses, which also works for a structure that inherits its header fields,
    // where offsetof is not guaranteed.
    const auto blockOffset = static_cast<std::size_t>(reinterpret_cast<const char*>(&header.dwData) -
                                                      reinterpret_cast<const char*>(&header));
    // The block starts in place of dwData, but a record is never shorter than its structure. If
    // dwData lay at byte 40 of 44, a block of 16 bytes would give 56 and one of 2 bytes still 44.
    const std::size_t total = std::max(blockOffset + blockBytes, sizeof(header));
    header.dwSize = static_cast<std::uint32_t>(total);
    header.dwVersion = 1;
    header.dwID = id;
    header.dwRequestID = requestId;
    header.dwObjectID = objectId;
    header.dwDefineID = defineId;
    header.dwentrynumber = 1;
    header.dwoutof = 1;
    header.dwDefineCount = 1;
    DataRecord record;
    record.storage.assign((total + 7) / 8, 0);
    record.size = static_cast<std::uint32_t>(total);
    auto* bytes = reinterpret_cast<char*>(record.storage.data());
    // Stops before dwData, where the block is copied next. What a short block leaves over stays
    // zero from the assign above.
    std::memcpy(bytes, &header, blockOffset);
    std::memcpy(bytes + blockOffset, block, blockBytes);
    return record;
}

void feedData(const DataRecord& record)
{
    feedBytes(record.storage.data(), record.size);
}

} // namespace fakeSim

SIMCONNECT_HRESULT SimConnect_Open(SIMCONNECT_HANDLE* handle, const char* name, void* window,
                                   std::uint32_t userEventWin32, void* eventHandle, std::uint32_t configIndex)
{
    // The window and event handle are logged only as given or not, since their addresses mean
    // nothing to a test. Opening takes no packet id.
    const bool fail =
        lf_record("Open", {window != nullptr ? 1u : 0u, userEventWin32, eventHandle != nullptr ? 1u : 0u, configIndex},
                  {lf_text(name)}, {}, false);
    *handle = fail ? nullptr : &g_session;
    return lf_result(fail);
}

// Recorded as Open; nothing waits, so the cancel is never asked.
SIMCONNECT_HRESULT gf_simConnectOpen(SIMCONNECT_HANDLE* handle, const char* name, std::uint32_t configIndex,
                                     std::chrono::milliseconds /*replyTimeout*/,
                                     const std::function<bool()>& /*cancelled*/)
{
    // Has to come before the lock below, because it locks the same mutex while recording.
    const auto opened = SimConnect_Open(handle, name, nullptr, 0, nullptr, configIndex);
    // An open that fails outright does not use up an unanswered one. With one of each ordered, the
    // first open fails, the second goes unanswered and the third succeeds.
    if (sc_failed(opened)) {
        return opened;
    }
    FakeState& s = lf_state();
    std::lock_guard lock(s.mutex);
    if (s.unansweredOpens > 0) {
        --s.unansweredOpens;
        *handle = nullptr;
        return SIMCONNECT_OPEN_UNANSWERED;
    }
    return opened;
}

SIMCONNECT_HRESULT SimConnect_Close(SIMCONNECT_HANDLE /*handle*/)
{
    return lf_result(lf_record("Close", {}, {}, {}, false));
}

// Not recorded: the link waits between dispatches as long as a period.
SIMCONNECT_HRESULT gf_simConnectWait(SIMCONNECT_HANDLE /*handle*/, std::chrono::milliseconds timeout)
{
    // Sleeps for the full timeout; a record fed meanwhile does not wake it, so long periods slow a
    // test down.
    std::this_thread::sleep_for(timeout);
    return SIMCONNECT_OK;
}

SIMCONNECT_HRESULT SimConnect_CallDispatch(SIMCONNECT_HANDLE /*handle*/, SIMCONNECT_DISPATCHPROC dispatch,
                                           void* context)
{
    std::deque<std::vector<std::uint64_t>> records;
    std::deque<std::uint32_t> sizes;
    bool fail = false;
    {
        FakeState& s = lf_state();
        std::lock_guard lock(s.mutex);
        // Counts empty and failing rounds too, so a test can wait for the number to rise to know
        // that a dispatch has begun.
        ++s.dispatchRounds;
        // The queue is taken over under the lock and handed out after it is released. A callback
        // may call functions here that lock, and would deadlock otherwise. Records it feeds wait
        // for the next round.
        records.swap(s.records);
        sizes.swap(s.recordSizes);
        // Like a closed connection: what arrived before is still handed over.
        if (const auto it = s.failures.find("CallDispatch"); it != s.failures.end() && it->second != 0) {
            fail = true;
            if (it->second > 0) {
                --it->second;
            }
        }
    }
    t_insideDispatch = true;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The record lives in a local queue that is freed on return, so a receiver has to copy
        // what it wants to keep.
        dispatch(reinterpret_cast<SIMCONNECT_RECV*>(records[i].data()), sizes[i], context);
    }
    t_insideDispatch = false;
    return fail ? SIMCONNECT_FAIL : SIMCONNECT_OK;
}

SIMCONNECT_HRESULT SimConnect_SubscribeToSystemEvent(SIMCONNECT_HANDLE /*handle*/, std::uint32_t eventId,
                                                     const char* systemEventName)
{
    return lf_result(lf_record("SubscribeToSystemEvent", {eventId}, {lf_text(systemEventName)}));
}

SIMCONNECT_HRESULT SimConnect_AddToDataDefinition(SIMCONNECT_HANDLE /*handle*/, std::uint32_t defineId,
                                                  const char* datumName, const char* unitsName,
                                                  SIMCONNECT_DATATYPE datumType, float epsilon, std::uint32_t datumId)
{
    std::uint32_t epsilonBits = 0;
    // The log holds integers, so the float is stored as its bits: 1.0f becomes 0x3F800000. A
    // conversion by value would turn 0.5 into 0.
    std::memcpy(&epsilonBits, &epsilon, sizeof(epsilonBits));
    return lf_result(lf_record("AddToDataDefinition", {defineId, datumType, epsilonBits, datumId},
                               {lf_text(datumName), lf_text(unitsName)}));
}

SIMCONNECT_HRESULT SimConnect_MapClientEventToSimEvent(SIMCONNECT_HANDLE /*handle*/, std::uint32_t eventId,
                                                       const char* eventName)
{
    return lf_result(lf_record("MapClientEventToSimEvent", {eventId}, {lf_text(eventName)}));
}

SIMCONNECT_HRESULT SimConnect_AddClientEventToNotificationGroup(SIMCONNECT_HANDLE /*handle*/, std::uint32_t groupId,
                                                                std::uint32_t eventId, bool maskable)
{
    return lf_result(lf_record("AddClientEventToNotificationGroup", {groupId, eventId, maskable ? 1u : 0u}));
}

SIMCONNECT_HRESULT SimConnect_SetNotificationGroupPriority(SIMCONNECT_HANDLE /*handle*/, std::uint32_t groupId,
                                                           std::uint32_t priority)
{
    return lf_result(lf_record("SetNotificationGroupPriority", {groupId, priority}));
}

SIMCONNECT_HRESULT SimConnect_RequestDataOnSimObject(SIMCONNECT_HANDLE /*handle*/, std::uint32_t requestId,
                                                     std::uint32_t defineId, std::uint32_t objectId,
                                                     SIMCONNECT_PERIOD period, std::uint32_t flags,
                                                     std::uint32_t origin, std::uint32_t interval, std::uint32_t limit)
{
    // The numbers are logged in parameter order without the handle, so the period is at position 3
    // and the interval at 6. Nothing is fed in reply; a test supplies the data itself.
    return lf_result(
        lf_record("RequestDataOnSimObject", {requestId, defineId, objectId, period, flags, origin, interval, limit}));
}

SIMCONNECT_HRESULT SimConnect_RequestDataOnSimObjectType(SIMCONNECT_HANDLE /*handle*/, std::uint32_t requestId,
                                                         std::uint32_t defineId, std::uint32_t radiusMeters,
                                                         SIMCONNECT_SIMOBJECT_TYPE type)
{
    return lf_result(lf_record("RequestDataOnSimObjectType", {requestId, defineId, radiusMeters, type}));
}

SIMCONNECT_HRESULT SimConnect_SetDataOnSimObject(SIMCONNECT_HANDLE /*handle*/, std::uint32_t defineId,
                                                 std::uint32_t objectId, std::uint32_t flags, std::uint32_t arrayCount,
                                                 std::uint32_t unitSize, const void* data)
{
    // The data is copied during the call, as the caller's buffer may be gone when a test reads the
    // log.
    std::vector<std::byte> bytes(unitSize);
    std::memcpy(bytes.data(), data, unitSize);
    return lf_result(
        lf_record("SetDataOnSimObject", {defineId, objectId, flags, arrayCount, unitSize}, {}, std::move(bytes)));
}

SIMCONNECT_HRESULT SimConnect_TransmitClientEvent(SIMCONNECT_HANDLE /*handle*/, std::uint32_t objectId,
                                                  std::uint32_t eventId, std::uint32_t data, std::uint32_t groupId,
                                                  std::uint32_t flags)
{
    return lf_result(lf_record("TransmitClientEvent", {objectId, eventId, data, groupId, flags}));
}

SIMCONNECT_HRESULT SimConnect_AICreateNonATCAircraft(SIMCONNECT_HANDLE /*handle*/, const char* containerTitle,
                                                     const char* tailNumber, SIMCONNECT_DATA_INITPOSITION init,
                                                     std::uint32_t requestId)
{
    // The position is logged as bytes, because its fractional values would not survive in the list
    // of integers.
    return lf_result(lf_record("AICreateNonATCAircraft", {requestId}, {lf_text(containerTitle), lf_text(tailNumber)},
                               fakeSim::bytesOf(init)));
}

SIMCONNECT_HRESULT SimConnect_GetLastSentPacketID(SIMCONNECT_HANDLE /*handle*/, std::uint32_t* sendId)
{
    std::uint32_t last = 0;
    {
        FakeState& s = lf_state();
        std::lock_guard lock(s.mutex);
        // The id is the last one sent by any thread, so a request sent in between by another
        // thread is the one reported. The lock ends with this block because lf_record takes it
        // again.
        last = s.lastPacketId;
    }
    const bool fail = lf_record("GetLastSentPacketID", {}, {}, {}, false);
    // On failure the caller's variable is left as it was.
    if (!fail) {
        *sendId = last;
    }
    return lf_result(fail);
}

SIMCONNECT_HRESULT SimConnect_AIRemoveObject(SIMCONNECT_HANDLE /*handle*/, std::uint32_t objectId,
                                             std::uint32_t requestId)
{
    // Only logged: no removal event follows unless a test feeds one through addRemoveRecord.
    return lf_result(lf_record("AIRemoveObject", {objectId, requestId}));
}

SIMCONNECT_HRESULT SimConnect_AIReleaseControl(SIMCONNECT_HANDLE /*handle*/, std::uint32_t objectId,
                                               std::uint32_t requestId)
{
    return lf_result(lf_record("AIReleaseControl", {objectId, requestId}));
}

SIMCONNECT_HRESULT SimConnect_AISetAircraftFlightPlan(SIMCONNECT_HANDLE /*handle*/, std::uint32_t objectId,
                                                      const char* flightPlanPath, std::uint32_t requestId)
{
    // The path is logged as given and the file is never opened, so a test needs no real flight
    // plan for this call.
    return lf_result(lf_record("AISetAircraftFlightPlan", {objectId, requestId}, {lf_text(flightPlanPath)}));
}
