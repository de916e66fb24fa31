#pragma once
// The parking tool's command line: one command word, then its arguments.
// A command is a row of the table in commands.cpp: its word, its argument
// count, its usage line and the function that runs it.
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace parkingtool {

constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1; // the command ran and refused or failed
constexpr int EXIT_USAGE = 2;

// "2015-09-03" as the seconds of that day's 00:00 UTC; none for anything but
// a real date of the years 1970 to 9999 in that form.
std::optional<std::int64_t> gf_utcSecondsOfDate(std::string_view text);

// The arguments after the program name, as UTF-8 texts. Results go to out,
// messages and the usage to err.
int gf_runParking(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

} // namespace parkingtool
