#pragma once
// The records the simulator sends, each whole and ready for the transport.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace simstandin::records {

struct Identity {
    std::string applicationName;                     // "KittyHawk" (2020) or "SunRise" (2024)
    std::array<std::uint32_t, 4> applicationVersion; // major, minor, build major, build minor
    std::array<std::uint32_t, 4> simConnectVersion;
};

std::string open(const Identity& identity);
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
// The block follows the header from dwData on.
std::string objectData(const DataHeader& header, std::string_view block);

} // namespace simstandin::records
