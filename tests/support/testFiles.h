#pragma once
// Whole files as bytes and a log opened for one test, so that a test checks
// exactly what the program wrote (binary mode: no line-end translation).
#include "core/log.h"
#include "tests/support/tempDir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testFiles {

// Empty when the file cannot be opened.
inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Lines without their LF (a CR stays); a final LF gives no last empty line.
inline std::vector<std::string> readLines(const std::filesystem::path& path)
{
    const std::string text = readFile(path);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The log opened at a given path for one test and closed again before the
// folder holding it goes away.
class ScopedLog {
public:
    explicit ScopedLog(std::filesystem::path path) : m_path(std::move(path)) { gf_initLog(m_path); }
    ~ScopedLog() { gf_closeLog(); }
    ScopedLog(const ScopedLog&) = delete;
    ScopedLog& operator=(const ScopedLog&) = delete;

    std::string text() const { return readFile(m_path); }
    std::vector<std::string> linesContaining(std::string_view part) const
    {
        std::vector<std::string> found;
        for (auto& line : readLines(m_path)) {
            if (line.find(part) != std::string::npos) {
                found.push_back(std::move(line));
            }
        }
        return found;
    }

private:
    std::filesystem::path m_path;
};

// The log in a fresh folder of its own, for tests that only read it back.
class LogCapture {
public:
    explicit LogCapture(const std::string& tag) : m_dir(tag), m_log(m_dir / "Log.txt") {}

    std::vector<std::string> linesContaining(std::string_view part) const { return m_log.linesContaining(part); }

private:
    TempDir m_dir; // declared first: the log closes before the folder is removed
    ScopedLog m_log;
};

} // namespace testFiles
