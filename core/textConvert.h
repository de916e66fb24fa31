#pragma once
// UTF-8 is the program's own text; UTF-16 appears only at Windows calls.
// The conversions are portable and strict: invalid input throws
// win32::Utf8ConversionException (code 1113) instead of being patched up.
#include <filesystem>
#include <string>
#include <string_view>

std::u16string gf_utf8ToUtf16(std::string_view text);
std::string gf_utf16ToUtf8(std::u16string_view text);

// Paths from and to UTF-8 text. A path built from a plain std::string would be
// read in the ANSI code page on Windows and mangle non-ASCII folder names.
std::filesystem::path gf_pathFromUtf8(std::string_view text);
std::string gf_pathToUtf8(const std::filesystem::path& path);

#ifdef _WIN32
// Windows' wchar_t is a UTF-16 unit.
std::wstring gf_utf8ToWide(std::string_view text);
std::string gf_wideToUtf8(std::wstring_view text);
#endif
