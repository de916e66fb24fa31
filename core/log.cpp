/*
 * Keeps one process-wide log stream behind a mutex. gf_initLog copies the previous logs back one
 * generation, then truncates and opens the file; until that succeeds, and again after gf_closeLog,
 * written lines are dropped. The writers differ only in prefix and condition and all end in
 * lf_write, which flushes after each line.
 */
#include "core/log.h"

#include "core/clock.h"
#include "core/fileUtil.h"
#include "core/stopState.h"
#include "core/textConvert.h"
#include "core/timeUtc.h"
#include "core/version.h"

#include <fmt/format.h>

#include <fstream>
#include <mutex>
#include <system_error>

namespace {

constexpr std::string_view ALERT_PREFIX = "===> ";
constexpr std::string_view INDENT_PREFIX = "          ";

// The stream is built on first use, so writers called during static
// initialisation of other files find it constructed (and closed).
struct LogState {
    std::mutex logMutex;
    std::ofstream logStream;
};

LogState& lf_state()
{
    static LogState state;
    return state;
}

void lf_write(std::string_view prefix, std::string_view text)
{
    LogState& s = lf_state();
    std::lock_guard lock(s.logMutex);
    if (!s.logStream.is_open()) {
        return;
    }
    s.logStream << prefix << text << '\n';
    s.logStream.flush();
}

// "Log.txt" -> "Log0.txt": a "0" before the last '.' of the file name.
std::filesystem::path lf_olderGeneration(const std::filesystem::path& path)
{
    std::filesystem::path older = path;
    // Only the last dot counts, so "a.b.txt" becomes "a.b0.txt". Joining native strings avoids a
    // character set conversion of the path.
    older.replace_filename(path.stem().native() + std::filesystem::path("0").native() + path.extension().native());
    return older;
}

// Copies Log0 over Log00 and Log over Log0. Returns what went wrong, if anything.
std::string lf_rotate(const std::filesystem::path& logPath)
{
    if (!logPath.has_extension()) {
        return {};
    }
    const auto gen0 = lf_olderGeneration(logPath);
    const auto gen00 = lf_olderGeneration(gen0);
    std::error_code ec;
    // The older pair goes first, since the second copy overwrites Log0. If the first copy fails,
    // ec stays set and the second is skipped, which keeps Log0 intact. A file that does not exist
    // yet is no error.
    if (std::filesystem::exists(gen0, ec)) {
        gf_copyFileOver(gen0, gen00, ec);
    }
    if (!ec && std::filesystem::exists(logPath, ec)) {
        gf_copyFileOver(logPath, gen0, ec);
    }
    if (ec) {
        return ec.message();
    }
    return {};
}

} // namespace

void gf_initLog(const std::filesystem::path& logPath)
{
    // Must run before the open below, which truncates the old log. The error text is held back
    // until the log can take it.
    const std::string rotationError = lf_rotate(logPath);
    LogState& s = lf_state();
    {
        // The lock ends with this block because gf_logLine below takes the same non-recursive
        // mutex.
        std::lock_guard lock(s.logMutex);
        if (s.logStream.is_open()) {
            s.logStream.close();
        }
        s.logStream.clear();
        s.logStream.open(logPath, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!s.logStream.is_open()) {
            throw std::runtime_error("Failed to write file " + gf_pathToUtf8(logPath));
        }
    }
    gf_logLine(fmt::format("{} (utc) {} version {} for {}", gf_timeText(gf_utcNowSeconds()), "Brindlewax",
                           g_programVersion.toString(), "MSFS 2020/2024"));
    if (!rotationError.empty()) {
        gf_logAlert(fmt::format("gf_initLog: older logs not kept: {}", rotationError));
    }
}

void gf_closeLog()
{
    LogState& s = lf_state();
    std::lock_guard lock(s.logMutex);
    if (s.logStream.is_open()) {
        s.logStream.close();
    }
}

bool gf_logIsOpen()
{
    LogState& s = lf_state();
    std::lock_guard lock(s.logMutex);
    return s.logStream.is_open();
}

void gf_logLine(std::string_view text)
{
    lf_write({}, text);
}

void gf_logAlert(std::string_view text)
{
    lf_write(ALERT_PREFIX, text);
}

void gf_logIndented(std::string_view text)
{
    lf_write(INDENT_PREFIX, text);
}

void gf_logWhileRunning(std::string_view text)
{
    // The flags are read outside the log mutex, so a line already past this test can still appear
    // just after a stop.
    if (g_stopRequested.load() || g_closingDown.load()) {
        return;
    }
    lf_write({}, text);
}

std::string gf_formatWhereWhat(std::string_view pattern, std::string_view where, std::string_view what)
{
    // The pattern is checked only at run time; one that does not fit two arguments throws
    // fmt::format_error.
    return fmt::format(fmt::runtime(pattern), where, what);
}
