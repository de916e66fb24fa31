#pragma once
// The program's own SimConnect client layer: the functions, records and
// constants the program uses to talk to the simulator, with the simulator's
// names. It speaks the simulator's SimConnect protocol (wire.h) on the
// simulator's local pipe, or on the pipe or TCP address that the section
// of SimConnect.cfg beside the program names (config.h).
//
// The calls are not thread-safe: one thread uses a session at a time (the
// program routes every call through the SimClient thread or its queue lock).
#include <chrono>
#include <cstdint>
#include <functional>

using SIMCONNECT_HRESULT = std::int32_t;
constexpr SIMCONNECT_HRESULT SIMCONNECT_OK = 0;
constexpr SIMCONNECT_HRESULT SIMCONNECT_FAIL = -1;
constexpr bool sc_succeeded(SIMCONNECT_HRESULT result)
{
    return result >= 0;
}
constexpr bool sc_failed(SIMCONNECT_HRESULT result)
{
    return result < 0;
}
// gf_simConnectOpen only: the connection was made, but the simulator dropped
// it, did not answer in time or answered with another record first. A
// simulator that is loading does the first two.
constexpr SIMCONNECT_HRESULT SIMCONNECT_OPEN_UNANSWERED = -2;

struct SimConnectSession;
using SIMCONNECT_HANDLE = SimConnectSession*;

constexpr std::uint32_t SIMCONNECT_UNUSED = 0xFFFFFFFFu;
constexpr std::uint32_t SIMCONNECT_OBJECT_ID_USER = 0;
constexpr std::uint32_t SIMCONNECT_GROUP_PRIORITY_HIGHEST = 1;

enum SIMCONNECT_DATATYPE : std::uint32_t {
    SIMCONNECT_DATATYPE_INVALID = 0,
    SIMCONNECT_DATATYPE_INT32 = 1,
    SIMCONNECT_DATATYPE_INT64 = 2,
    SIMCONNECT_DATATYPE_FLOAT32 = 3,
    SIMCONNECT_DATATYPE_FLOAT64 = 4,
    SIMCONNECT_DATATYPE_STRING8 = 5,
    SIMCONNECT_DATATYPE_STRING32 = 6,
    SIMCONNECT_DATATYPE_STRING64 = 7,
    SIMCONNECT_DATATYPE_STRING128 = 8,
    SIMCONNECT_DATATYPE_STRING256 = 9,
    SIMCONNECT_DATATYPE_STRING260 = 10,
    SIMCONNECT_DATATYPE_STRINGV = 11, // NUL-terminated, variable length
};

enum SIMCONNECT_PERIOD : std::uint32_t {
    SIMCONNECT_PERIOD_NEVER = 0,
    SIMCONNECT_PERIOD_ONCE = 1,
    SIMCONNECT_PERIOD_VISUAL_FRAME = 2,
    SIMCONNECT_PERIOD_SIM_FRAME = 3,
    SIMCONNECT_PERIOD_SECOND = 4,
};

enum SIMCONNECT_SIMOBJECT_TYPE : std::uint32_t {
    SIMCONNECT_SIMOBJECT_TYPE_USER = 0,
    SIMCONNECT_SIMOBJECT_TYPE_ALL = 1,
    SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT = 2,
    SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER = 3,
    SIMCONNECT_SIMOBJECT_TYPE_BOAT = 4,
    SIMCONNECT_SIMOBJECT_TYPE_GROUND = 5,
};

enum SIMCONNECT_RECV_ID : std::uint32_t {
    SIMCONNECT_RECV_ID_NULL = 0,
    SIMCONNECT_RECV_ID_EXCEPTION = 1,
    SIMCONNECT_RECV_ID_OPEN = 2,
    SIMCONNECT_RECV_ID_QUIT = 3,
    SIMCONNECT_RECV_ID_EVENT = 4,
    SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE = 5,
    SIMCONNECT_RECV_ID_EVENT_FILENAME = 6,
    SIMCONNECT_RECV_ID_EVENT_FRAME = 7,
    SIMCONNECT_RECV_ID_SIMOBJECT_DATA = 8,
    SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE = 9,
    SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID = 12,
    SIMCONNECT_RECV_ID_CLIENT_DATA = 16,
    SIMCONNECT_RECV_ID_EVENT_EX1 = 27,
};

enum SIMCONNECT_EXCEPTION : std::uint32_t {
    SIMCONNECT_EXCEPTION_NONE = 0,
    SIMCONNECT_EXCEPTION_ERROR = 1,
    SIMCONNECT_EXCEPTION_SIZE_MISMATCH = 2,
    SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID = 3,
    SIMCONNECT_EXCEPTION_VERSION_MISMATCH = 5,
    SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED = 7, // an unknown simulation variable, unit or event name
    SIMCONNECT_EXCEPTION_TOO_MANY_OBJECTS = 11,
    SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE = 19,
    SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED = 22,
    SIMCONNECT_EXCEPTION_LOAD_FLIGHTPLAN_FAILED = 23,
    SIMCONNECT_EXCEPTION_OPERATION_INVALID_FOR_OBJECT_TYPE = 24,
};

// Every received record starts with this header.
struct SIMCONNECT_RECV {
    std::uint32_t dwSize; // bytes of the whole record
    std::uint32_t dwVersion;
    std::uint32_t dwID; // SIMCONNECT_RECV_ID
};

struct SIMCONNECT_RECV_EXCEPTION : SIMCONNECT_RECV {
    std::uint32_t dwException; // SIMCONNECT_EXCEPTION
    std::uint32_t dwSendID;    // the packet id of the call that failed
    std::uint32_t dwIndex;     // the parameter that was wrong
};

struct SIMCONNECT_RECV_OPEN : SIMCONNECT_RECV {
    char szApplicationName[256];
    std::uint32_t dwApplicationVersionMajor;
    std::uint32_t dwApplicationVersionMinor;
    std::uint32_t dwApplicationBuildMajor;
    std::uint32_t dwApplicationBuildMinor;
    std::uint32_t dwSimConnectVersionMajor;
    std::uint32_t dwSimConnectVersionMinor;
    std::uint32_t dwSimConnectBuildMajor;
    std::uint32_t dwSimConnectBuildMinor;
};

struct SIMCONNECT_RECV_QUIT : SIMCONNECT_RECV {};

struct SIMCONNECT_RECV_EVENT : SIMCONNECT_RECV {
    std::uint32_t uGroupID;
    std::uint32_t uEventID;
    std::uint32_t dwData;
};

struct SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE : SIMCONNECT_RECV_EVENT {
    SIMCONNECT_SIMOBJECT_TYPE eObjType;
};

struct SIMCONNECT_RECV_EVENT_FILENAME : SIMCONNECT_RECV_EVENT {
    char szFileName[260];
    std::uint32_t dwFlags;
};

struct SIMCONNECT_RECV_EVENT_FRAME : SIMCONNECT_RECV_EVENT {
    float fFrameRate;
    float fSimSpeed;
};

// The requested data follow the header: dwData is the first 4 bytes of the
// block, which goes on for as many bytes as the definition describes.
struct SIMCONNECT_RECV_SIMOBJECT_DATA : SIMCONNECT_RECV {
    std::uint32_t dwRequestID;
    std::uint32_t dwObjectID;
    std::uint32_t dwDefineID;
    std::uint32_t dwFlags;
    std::uint32_t dwentrynumber; // 1-based, of dwoutof, for a by-type reply
    std::uint32_t dwoutof;
    std::uint32_t dwDefineCount;
    std::uint32_t dwData;
};

struct SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE : SIMCONNECT_RECV_SIMOBJECT_DATA {};

// After an AI creation: the object id the simulator gave the request.
struct SIMCONNECT_RECV_ASSIGNED_OBJECT_ID : SIMCONNECT_RECV {
    std::uint32_t dwRequestID;
    std::uint32_t dwObjectID;
};

struct SIMCONNECT_DATA_INITPOSITION {
    double Latitude;  // degrees
    double Longitude; // degrees
    double Altitude;  // feet
    double Pitch;     // degrees
    double Bank;      // degrees
    double Heading;   // degrees
    std::uint32_t OnGround;
    std::uint32_t Airspeed; // knots
};

using SIMCONNECT_DISPATCHPROC = void (*)(SIMCONNECT_RECV* data, std::uint32_t size, void* context);

// A simulator that is loading may take seconds to answer an open.
constexpr std::chrono::milliseconds SIMCONNECT_OPEN_REPLY_TIMEOUT{10000};

// Opens a session; fails while no simulator listens (the caller retries).
// Succeeds also when the simulator answers with an exception (a version
// mismatch): the first CallDispatch hands it over, and the session ends.
// Waits up to SIMCONNECT_OPEN_REPLY_TIMEOUT for the answer.
SIMCONNECT_HRESULT SimConnect_Open(SIMCONNECT_HANDLE* handle, const char* name, void* window,
                                   std::uint32_t userEventWin32, void* eventHandle, std::uint32_t configIndex);
SIMCONNECT_HRESULT SimConnect_Close(SIMCONNECT_HANDLE handle);
// Calls the procedure for every record that has arrived, then returns.
SIMCONNECT_HRESULT SimConnect_CallDispatch(SIMCONNECT_HANDLE handle, SIMCONNECT_DISPATCHPROC dispatch, void* context);
SIMCONNECT_HRESULT SimConnect_SubscribeToSystemEvent(SIMCONNECT_HANDLE handle, std::uint32_t eventId,
                                                     const char* systemEventName);
SIMCONNECT_HRESULT SimConnect_AddToDataDefinition(SIMCONNECT_HANDLE handle, std::uint32_t defineId,
                                                  const char* datumName, const char* unitsName,
                                                  SIMCONNECT_DATATYPE datumType = SIMCONNECT_DATATYPE_FLOAT64,
                                                  float epsilon = 0.0f, std::uint32_t datumId = SIMCONNECT_UNUSED);
SIMCONNECT_HRESULT SimConnect_MapClientEventToSimEvent(SIMCONNECT_HANDLE handle, std::uint32_t eventId,
                                                       const char* eventName);
SIMCONNECT_HRESULT SimConnect_AddClientEventToNotificationGroup(SIMCONNECT_HANDLE handle, std::uint32_t groupId,
                                                                std::uint32_t eventId, bool maskable);
SIMCONNECT_HRESULT SimConnect_SetNotificationGroupPriority(SIMCONNECT_HANDLE handle, std::uint32_t groupId,
                                                           std::uint32_t priority);
SIMCONNECT_HRESULT SimConnect_RequestDataOnSimObject(SIMCONNECT_HANDLE handle, std::uint32_t requestId,
                                                     std::uint32_t defineId, std::uint32_t objectId,
                                                     SIMCONNECT_PERIOD period, std::uint32_t flags = 0,
                                                     std::uint32_t origin = 0, std::uint32_t interval = 0,
                                                     std::uint32_t limit = 0);
SIMCONNECT_HRESULT SimConnect_RequestDataOnSimObjectType(SIMCONNECT_HANDLE handle, std::uint32_t requestId,
                                                         std::uint32_t defineId, std::uint32_t radiusMeters,
                                                         SIMCONNECT_SIMOBJECT_TYPE type);
SIMCONNECT_HRESULT SimConnect_SetDataOnSimObject(SIMCONNECT_HANDLE handle, std::uint32_t defineId,
                                                 std::uint32_t objectId, std::uint32_t flags, std::uint32_t arrayCount,
                                                 std::uint32_t unitSize, const void* data);
SIMCONNECT_HRESULT SimConnect_TransmitClientEvent(SIMCONNECT_HANDLE handle, std::uint32_t objectId,
                                                  std::uint32_t eventId, std::uint32_t data, std::uint32_t groupId,
                                                  std::uint32_t flags);
// MSFS 2024 still creates aircraft with a title of their own this way; its
// modular aircraft would need the livery-naming successor, which only its
// protocol 6 has and MSFS 2020 does not serve.
SIMCONNECT_HRESULT SimConnect_AICreateNonATCAircraft(SIMCONNECT_HANDLE handle, const char* containerTitle,
                                                     const char* tailNumber, SIMCONNECT_DATA_INITPOSITION init,
                                                     std::uint32_t requestId);
// The packet id of the last call sent on this session.
SIMCONNECT_HRESULT SimConnect_GetLastSentPacketID(SIMCONNECT_HANDLE handle, std::uint32_t* sendId);
SIMCONNECT_HRESULT SimConnect_AIRemoveObject(SIMCONNECT_HANDLE handle, std::uint32_t objectId, std::uint32_t requestId);
SIMCONNECT_HRESULT SimConnect_AIReleaseControl(SIMCONNECT_HANDLE handle, std::uint32_t objectId,
                                               std::uint32_t requestId);
SIMCONNECT_HRESULT SimConnect_AISetAircraftFlightPlan(SIMCONNECT_HANDLE handle, std::uint32_t objectId,
                                                      const char* flightPlanPath, std::uint32_t requestId);

// Not in the simulator's own library (which signals an event handle for
// this): sends what the calls have queued, then waits up to `timeout` until
// records arrive or the connection ends. Returns at once when some wait.
SIMCONNECT_HRESULT gf_simConnectWait(SIMCONNECT_HANDLE handle, std::chrono::milliseconds timeout);

// Not in the simulator's own library either: SimConnect_Open without a
// window or event, whose wait for the simulator's answer lasts up to
// `replyTimeout` and looks at `cancelled` at least every 100 ms; a cancelled
// open fails. SIMCONNECT_OPEN_UNANSWERED when the connection was made but no
// answer came.
SIMCONNECT_HRESULT gf_simConnectOpen(SIMCONNECT_HANDLE* handle, const char* name, std::uint32_t configIndex,
                                     std::chrono::milliseconds replyTimeout, const std::function<bool()>& cancelled);
