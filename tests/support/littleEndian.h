#pragma once
// Wire bytes for tests that write protocol records by hand.
#include <cstdint>
#include <string>

namespace testBytes {

// Four bytes, least significant first.
inline std::string u32(std::uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFFu);
    }
    return bytes;
}

} // namespace testBytes
