#pragma once
// The records the simulator sends, each whole and ready for the transport.
// Written field by field, little-endian, with the stand-in's own layout: it
// shares no struct or size with the client layer, so that the two can
// disagree as a real simulator and the client might.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace simstandin::records {

// The record ids.
enum RecordId : std::uint32_t {
    ID_EXCEPTION = 1,
    ID_OPEN = 2,
    ID_QUIT = 3,
    ID_EVENT = 4,
    ID_EVENT_OBJECT_ADDREMOVE = 5,
    ID_EVENT_FILENAME = 6,
    ID_EVENT_FRAME = 7,
    ID_SIMOBJECT_DATA = 8,
    ID_SIMOBJECT_DATA_BYTYPE = 9,
    ID_ASSIGNED_OBJECT_ID = 12,
};

// Every record starts with its size, the protocol version and its id.
constexpr std::size_t HEADER_BYTES = 12;
// The OPEN record: the application's name (256 bytes), its version and
// build, the SimConnect version and build (four u32 each), then two
// reserved u32 that not every server sends.
constexpr std::size_t OPEN_BYTES_SHORT = HEADER_BYTES + 256 + 8 * 4;
constexpr std::size_t OPEN_BYTES_FULL = OPEN_BYTES_SHORT + 2 * 4;
// A data record: request, object, definition, flags, entry, out of and
// datum count (u32 each) after the header, then the block.
constexpr std::size_t DATA_HEADER_BYTES = HEADER_BYTES + 7 * 4;
static_assert(OPEN_BYTES_SHORT == 300 && OPEN_BYTES_FULL == 308 && DATA_HEADER_BYTES == 40);

struct Identity {
    std::string applicationName;                     // "KittyHawk" (2020) or "SunRise" (2024)
    std::array<std::uint32_t, 4> applicationVersion; // major, minor, build major, build minor
    std::array<std::uint32_t, 4> simConnectVersion;
};

// openBytes: OPEN_BYTES_SHORT or OPEN_BYTES_FULL.
std::string open(const Identity& identity, std::size_t openBytes);
std::string quit();
std::string exception(std::uint32_t exception, std::uint32_t sendId, std::uint32_t index);
std::string event(std::uint32_t eventId, std::uint32_t data);
std::string objectAddRemove(std::uint32_t eventId, std::uint32_t objectId);
std::string fileName(std::uint32_t eventId, std::string_view name);
std::string frame(std::uint32_t eventId, float frameRate);
std::string assignedObjectId(std::uint32_t requestId, std::uint32_t objectId);

struct DataHeader {
    bool byType = false;
    std::uint32_t requestId = 0;
    std::uint32_t objectId = 0;
    std::uint32_t defineId = 0;
    std::uint32_t entry = 1;
    std::uint32_t outOf = 1;
    std::uint32_t defineCount = 0;
};
// The header, then the block, zero-padded to at least 4 bytes; an empty block
// gives a record of DATA_HEADER_BYTES (a by-type request that found nothing).
std::string objectData(const DataHeader& header, std::string_view block);

} // namespace simstandin::records
