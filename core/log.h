#pragma once
// Log.txt: one process-wide file, written one whole line at a time by every
// thread. Writers take text that is already formatted and never throw; before
// the log is open (or after it failed) they drop their line.
#include <filesystem>
#include <string>
#include <string_view>

// Keeps two older generations (Log0.txt, Log00.txt), opens the log and writes
// the banner. Throws std::runtime_error "Failed to write file <path>" when the
// file cannot be opened; a failed rotation is logged and the run goes on.
void gf_initLog(const std::filesystem::path& logPath = "Log.txt");
// Closes the log; later lines are dropped. Used at exit and by tests.
void gf_closeLog();
bool gf_logIsOpen();

void gf_logLine(std::string_view text);
void gf_logAlert(std::string_view text);    // "===> " + text
void gf_logIndented(std::string_view text); // ten blanks + text
// Dropped once a stop has been requested or the program is closing down.
void gf_logWhileRunning(std::string_view text);

// The log line of a catch block: pattern "{}: {}" or "{} exception {}" with
// the function name and the exception text.
std::string gf_formatWhereWhat(std::string_view pattern, std::string_view where, std::string_view what);
