#pragma once
// A recording fake of the client layer for the link's unit tests. It defines
// every SimConnect_* function; each call is recorded with its arguments and
// the calling thread. Chosen calls fail, and records fed by the test reach
// the dispatch procedure at the next SimConnect_CallDispatch.
#include "simconnect/api/SimConnect.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fakeSim {

struct Call {
    std::string function;               // without the "SimConnect_" prefix
    std::vector<std::uint64_t> numbers; // numeric arguments in order, the handle left out
    std::vector<std::string> texts;     // text arguments in order; "(null)" for nullptr
    std::vector<std::byte> data;        // a data block, or the init position of a creation
    std::thread::id thread;
    std::chrono::steady_clock::time_point at;
    std::uint32_t packetId = 0; // 0 for calls that send nothing
};

// Forgets every call, failure and record; Open succeeds again.
void reset();
// The calls so far, CallDispatch left out.
std::vector<Call> calls();
std::vector<Call> callsOf(std::string_view function);
void clearCalls();
// The next `count` calls of the function fail (-1: all of them).
void failNext(std::string_view function, int count = 1);
// The next `count` opens that do not fail find a simulator that does not
// answer: gf_simConnectOpen returns SIMCONNECT_OPEN_UNANSWERED.
void leaveOpensUnanswered(int count);
// Records for the next CallDispatch, in order.
void feedBytes(const void* record, std::size_t size);
template <class Record>
void feed(const Record& record)
{
    feedBytes(&record, sizeof(Record));
}
int dispatchRounds();
// The calling thread is inside SimConnect_CallDispatch.
bool insideDispatch();
// The session handle Open hands out.
SIMCONNECT_HANDLE handle();

// Records as the simulator sends them.
SIMCONNECT_RECV_OPEN openRecord(const char* applicationName, std::uint32_t major = 11, std::uint32_t minor = 0,
                                std::uint32_t buildMajor = 282174, std::uint32_t buildMinor = 999);
SIMCONNECT_RECV_EXCEPTION exceptionRecord(std::uint32_t exception, std::uint32_t sendId = 0, std::uint32_t index = 0);
SIMCONNECT_RECV_EVENT eventRecord(std::uint32_t eventId, std::uint32_t data = 0);
SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE addRemoveRecord(std::uint32_t eventId, std::uint32_t objectId,
                                                       SIMCONNECT_SIMOBJECT_TYPE type);
SIMCONNECT_RECV_EVENT_FRAME frameRecord(float frameRate);
SIMCONNECT_RECV_ASSIGNED_OBJECT_ID assignedRecord(std::uint32_t requestId, std::uint32_t objectId);
SIMCONNECT_RECV simpleRecord(std::uint32_t id);
// A SIMOBJECT_DATA (or by-type) record whose data block is `block`. Kept in
// 8-byte units so that the block is aligned as the layer aligns it.
struct DataRecord {
    std::vector<std::uint64_t> storage;
    std::uint32_t size = 0;
    SIMCONNECT_RECV* record() { return reinterpret_cast<SIMCONNECT_RECV*>(storage.data()); }
};
DataRecord dataRecord(SIMCONNECT_RECV_ID id, std::uint32_t requestId, std::uint32_t objectId, std::uint32_t defineId,
                      const void* block, std::size_t blockBytes);
void feedData(const DataRecord& record);

template <class Block>
std::vector<std::byte> bytesOf(const Block& block)
{
    std::vector<std::byte> bytes(sizeof(Block));
    std::memcpy(bytes.data(), &block, sizeof(Block));
    return bytes;
}

} // namespace fakeSim
