#pragma once
// Reading the data block of a received record. The block's layout is that of
// the data definition it answers; the record may be shorter than expected,
// so every read is checked against the bytes that arrived.
#include "simconnect/api/SimConnect.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <string>

// The bytes from dwData to the end of the record.
inline std::span<const std::byte> gf_replyBlock(const SIMCONNECT_RECV_SIMOBJECT_DATA& message, std::uint32_t size)
{
    const auto* start = reinterpret_cast<const std::byte*>(&message);
    const auto offset = static_cast<std::size_t>(reinterpret_cast<const std::byte*>(&message.dwData) - start);
    const std::size_t total = std::min<std::size_t>(size, message.dwSize);
    if (total <= offset) {
        return {};
    }
    return {start + offset, total - offset};
}

template <class T>
std::optional<T> gf_readBlock(std::span<const std::byte> bytes, std::size_t offset = 0)
{
    if (bytes.size() < offset || bytes.size() - offset < sizeof(T)) {
        return std::nullopt;
    }
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// A text field: up to its NUL, at most maxBytes, never past the record.
inline std::string gf_readText(std::span<const std::byte> bytes, std::size_t offset, std::size_t maxBytes)
{
    if (bytes.size() <= offset) {
        return {};
    }
    const char* text = reinterpret_cast<const char*>(bytes.data() + offset);
    const std::size_t limit = std::min(maxBytes, bytes.size() - offset);
    return {text, static_cast<std::size_t>(std::find(text, text + limit, '\0') - text)};
}
