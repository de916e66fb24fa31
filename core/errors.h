#pragma once
// The program's two error types: errors the user must act on, and failed
// text conversions.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace qrv {

// An error for the user; what() is "code: message", or the message alone for
// code 99. The code is also kept as a field so that callers and tests need
// not parse it back out of the text.
class UserErrorException : public std::runtime_error {
public:
    UserErrorException(int code, const std::string& message);
    int code() const noexcept { return m_code; }

private:
    int m_code;
};

} // namespace qrv

namespace win32 {

// Conversion directions of Utf8ConversionException.
constexpr std::uint32_t UTF8_TO_UTF16 = 0;
constexpr std::uint32_t UTF16_TO_UTF8 = 1;
// Windows' ERROR_NO_UNICODE_TRANSLATION, reported for invalid input.
constexpr std::uint32_t ERROR_NO_UNICODE_TRANSLATION_CODE = 1113;

class Utf8ConversionException : public std::runtime_error {
public:
    Utf8ConversionException(const std::string& message, std::uint32_t errorCode, std::uint32_t direction)
        : std::runtime_error(message), m_errorCode(errorCode), m_direction(direction)
    {}
    std::uint32_t errorCode() const noexcept { return m_errorCode; }
    std::uint32_t direction() const noexcept { return m_direction; }

private:
    std::uint32_t m_errorCode;
    std::uint32_t m_direction;
};

} // namespace win32
