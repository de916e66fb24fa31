#pragma once
// Paths in the system's ANSI code page, for the one place that needs them:
// the simulator reads the flight-plan path we send it in that code page, not
// as UTF-8. The Windows build asks the system; on the native build the
// system's own text is UTF-8, so a path there is its UTF-8 text.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

constexpr unsigned UTF8_CODE_PAGE = 65001;

// The ANSI code page's number (UTF8_CODE_PAGE natively).
unsigned gf_ansiCodePage() noexcept;
// The path in the ANSI code page; empty when a character has no exact form
// there (no best-fit look-alikes, no '?').
std::optional<std::string> gf_pathToAnsi(const std::filesystem::path& path);
// Text in the ANSI code page as a path; empty when it is not valid there.
std::optional<std::filesystem::path> gf_pathFromAnsi(std::string_view text);
// The short (8.3) form of an existing file's or folder's path, as the system
// gives it; where the volume keeps no short names that is the path itself.
// Empty when the system has none to give (the path does not exist; natively
// always).
std::optional<std::filesystem::path> gf_shortPath(const std::filesystem::path& path);
