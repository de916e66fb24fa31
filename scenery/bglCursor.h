#pragma once
// Reading the little-endian fields of a BGL file without ever leaving the
// bytes at hand. Scenery files come from anyone, so every read checks its
// range in 64-bit arithmetic and a failed check throws BglFormatError, which
// names the file, the byte offset and the field.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

class BglFormatError : public std::runtime_error {
public:
    // what(): "<file>: offset <n> (0x<n>): <field>: <problem>"
    BglFormatError(std::string file, std::uint64_t offset, std::string field, std::string_view problem);

    const std::string& file() const { return m_file; }
    std::uint64_t offset() const { return m_offset; }
    const std::string& field() const { return m_field; }

private:
    std::string m_file;
    std::uint64_t m_offset = 0;
    std::string m_field;
};

// The fields read from one file, counted over every cursor on its parts, so
// that the work on a hostile file can be held to the file's size.
struct BglReadCount {
    std::uint64_t reads = 0;
};

// A checked view of a part of a file: bytes[0] lies at fileOffset in the file.
// Offsets given to the reads are relative to the part; errors name the file
// offset. The file name and the count must outlive the cursor.
class BglCursor {
public:
    BglCursor(std::span<const std::uint8_t> bytes, std::string_view fileName, std::uint64_t fileOffset,
              BglReadCount& count);

    std::uint64_t size() const { return m_bytes.size(); }
    std::uint64_t fileOffset() const { return m_fileOffset; }
    std::string_view fileName() const { return m_fileName; }
    BglReadCount& readCount() const { return *m_count; }

    std::uint16_t u16(std::uint64_t offset, std::string_view field) const;
    std::uint32_t u32(std::uint64_t offset, std::string_view field) const;
    std::int32_t i32(std::uint64_t offset, std::string_view field) const;
    float f32(std::uint64_t offset, std::string_view field) const;

    // Whether length bytes from offset lie inside the part.
    bool holds(std::uint64_t offset, std::uint64_t length) const;
    // The part [offset, offset + length) as a cursor of its own; throws like
    // a read when it does not lie inside.
    BglCursor part(std::uint64_t offset, std::uint64_t length, std::string_view field) const;
    [[noreturn]] void fail(std::uint64_t offset, std::string_view field, std::string_view problem) const;

private:
    const std::uint8_t* checked(std::uint64_t offset, std::uint64_t width, std::string_view field) const;

    std::span<const std::uint8_t> m_bytes;
    std::string_view m_fileName;
    std::uint64_t m_fileOffset = 0;
    BglReadCount* m_count = nullptr;
};
