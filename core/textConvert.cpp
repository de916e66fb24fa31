/*
 * Converts strictly between UTF-8 and UTF-16, and between UTF-8 and filesystem paths. The UTF
 * conversions check the length, then walk the input one code point at a time; a malformed sequence
 * throws with the direction it failed in, so no partial result is returned. The Windows
 * wide-string forms reuse the same two conversions, while the path functions bypass these checks
 * and leave the encoding to std::filesystem.
 */
#include "core/textConvert.h"

#include "core/errors.h"

#include <climits>
#include <cstdint>
#include <stdexcept>

namespace {

constexpr const char* INVALID_UTF8 = "Invalid UTF-8 sequence found in input string.";
constexpr const char* INVALID_UTF16 = "Invalid UTF-16 sequence found in input string.";
constexpr const char* TOO_LONG = "Input string too long: size_t-length doesn't fit into int.";

[[noreturn]] void lf_invalid(const char* message, std::uint32_t direction)
{
    throw win32::Utf8ConversionException(message, win32::ERROR_NO_UNICODE_TRANSLATION_CODE, direction);
}

// The limit counts input units, bytes or char16_t, not the length of the output; INT_MAX itself
// passes.
void lf_checkLength(std::size_t units)
{
    if (units > static_cast<std::size_t>(INT_MAX)) {
        throw std::overflow_error(TOO_LONG);
    }
}

// Decodes one code point starting at text[i]; advances i. Rejects overlong
// forms, surrogates and values above U+10FFFF, as Windows does.
char32_t lf_decodeUtf8(std::string_view text, std::size_t& i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t length = 0;
    char32_t cp = 0;
    // The smallest value that needs this length: C0 80 decodes to 0, below 0x80, and is refused as
    // overlong.
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        // A stray continuation byte (80 to BF) or a lead of F8 and above lands here.
        lf_invalid(INVALID_UTF8, win32::UTF8_TO_UTF16);
    }
    // Checked before the loop, so a sequence cut off by the end of the text is refused without
    // reading past it.
    if (text.size() - i < length) {
        lf_invalid(INVALID_UTF8, win32::UTF8_TO_UTF16);
    }
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80) {
            lf_invalid(INVALID_UTF8, win32::UTF8_TO_UTF16);
        }
        // E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        lf_invalid(INVALID_UTF8, win32::UTF8_TO_UTF16);
    }
    i += length;
    return cp;
}

// Picks the shortest form, high bits first: U+20AC becomes E2 82 AC. Surrogates are not checked
// here; the caller must have refused or paired them.
void lf_appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::u16string gf_utf8ToUtf16(std::string_view text)
{
    lf_checkLength(text.size());
    std::u16string out;
    // Enough for any valid input: one to three bytes give one unit, and four bytes give two.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = lf_decodeUtf8(text, i);
        if (cp < 0x10000) {
            out += static_cast<char16_t>(cp);
        } else {
            // U+1F600 leaves v = 0xF600, which splits into D83D and DE00.
            const char32_t v = cp - 0x10000;
            out += static_cast<char16_t>(0xD800 + (v >> 10));
            out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        }
    }
    return out;
}

std::string gf_utf16ToUtf8(std::u16string_view text)
{
    lf_checkLength(text.size());
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // The size test comes first, so a high surrogate at the very end is refused without
            // reading beyond it.
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                lf_invalid(INVALID_UTF16, win32::UTF16_TO_UTF8);
            }
            const char32_t cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            lf_appendUtf8(out, cp);
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            lf_invalid(INVALID_UTF16, win32::UTF16_TO_UTF8);
        } else {
            lf_appendUtf8(out, unit);
        }
    }
    return out;
}

std::filesystem::path gf_pathFromUtf8(std::string_view text)
{
    // char8_t makes std::filesystem read the bytes as UTF-8; plain char would mean the native
    // narrow encoding on Windows.
    const std::u8string u8(reinterpret_cast<const char8_t*>(text.data()), text.size());
    return std::filesystem::path(u8);
}

std::string gf_pathToUtf8(const std::filesystem::path& path)
{
    const std::u8string u8 = path.u8string();
    return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}

#ifdef _WIN32
// The casts below view wchar_t data as char16_t and back, which needs units of equal size.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring gf_utf8ToWide(std::string_view text)
{
    const std::u16string u16 = gf_utf8ToUtf16(text);
    return std::wstring(reinterpret_cast<const wchar_t*>(u16.data()), u16.size());
}

std::string gf_wideToUtf8(std::wstring_view text)
{
    return gf_utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}
#endif
