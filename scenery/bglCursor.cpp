/*
 * Decodes little-endian numbers from a byte range and throws BglFormatError rather than read
 * outside it. The typed reads go through checked, which tests the range and hands back the raw
 * bytes; the signed and float reads reinterpret the 32-bit value. Narrowed cursors keep offsets
 * absolute to the file and add to the same counter, which they do not own.
 */
#include "scenery/bglCursor.h"

#include <fmt/format.h>

#include <bit>
#include <utility>

// The base is initialised before the members, so the message is formatted while file and field
// still hold their text.
BglFormatError::BglFormatError(std::string file, std::uint64_t offset, std::string field, std::string_view problem)
    : std::runtime_error(fmt::format("{}: offset {} (0x{:X}): {}: {}", file, offset, offset, field, problem)),
      m_file(std::move(file)), m_offset(offset), m_field(std::move(field))
{}

BglCursor::BglCursor(std::span<const std::uint8_t> bytes, std::string_view fileName, std::uint64_t fileOffset,
                     BglReadCount& count)
    : m_bytes(bytes), m_fileName(fileName), m_fileOffset(fileOffset), m_count(&count)
{}

bool BglCursor::holds(std::uint64_t offset, std::uint64_t length) const
{
    // Written so that no sum can wrap: offset <= size first, then the rest.
    return offset <= m_bytes.size() && length <= m_bytes.size() - offset;
}

void BglCursor::fail(std::uint64_t offset, std::string_view field, std::string_view problem) const
{
    throw BglFormatError(std::string(m_fileName), m_fileOffset + offset, std::string(field), problem);
}

const std::uint8_t* BglCursor::checked(std::uint64_t offset, std::uint64_t width, std::string_view field) const
{
    // Counted before the range test, so a failed read counts too.
    ++m_count->reads;
    if (!holds(offset, width)) {
        const std::uint64_t end = m_fileOffset + m_bytes.size();
        fail(offset, field, fmt::format("{} bytes read here pass the end of the data at {} (0x{:X})", width, end, end));
    }
    return m_bytes.data() + offset;
}

std::uint16_t BglCursor::u16(std::uint64_t offset, std::string_view field) const
{
    const std::uint8_t* p = checked(offset, 2, field);
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t BglCursor::u32(std::uint64_t offset, std::string_view field) const
{
    const std::uint8_t* p = checked(offset, 4, field);
    // Each byte is widened to unsigned first, since p[3] << 24 as an int could reach the sign bit.
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

std::int32_t BglCursor::i32(std::uint64_t offset, std::string_view field) const
{
    return std::bit_cast<std::int32_t>(u32(offset, field));
}

float BglCursor::f32(std::uint64_t offset, std::string_view field) const
{
    // NaN and infinity pass through, so callers must test the value.
    return std::bit_cast<float>(u32(offset, field));
}

BglCursor BglCursor::part(std::uint64_t offset, std::uint64_t length, std::string_view field) const
{
    if (!holds(offset, length)) {
        const std::uint64_t end = m_fileOffset + m_bytes.size();
        fail(offset, field,
             fmt::format("{} bytes from here pass the end of the data at {} (0x{:X})", length, end, end));
    }
    // After the check both casts are lossless. Offsets add up: a part at 20 of a cursor starting
    // at 56 starts at 76.
    return BglCursor(m_bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)), m_fileName,
                     m_fileOffset + offset, *m_count);
}
