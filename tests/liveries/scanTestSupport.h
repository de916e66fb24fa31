#pragma once
// A scan set up in a temporary folder: its output paths, its log and settings
// with the fake parser, and small helpers to lay out package folders.
#include "core/textConvert.h"
#include "liveries/scanDriver.h"
#include "tests/liveries/fakeCfgParser.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"

#include <filesystem>
#include <string>

class ScanFixture {
public:
    ScanFixture() : m_log(m_dir / "Log.txt")
    {
        settings.automatic = false;
        settings.packageChoices = {"AIG, FSLTL, JF", "AIG, JF, FSLTL", "FSLTL, AIG, JF",
                                   "FSLTL, JF, AIG", "JF, AIG, FSLTL", "JF, FSLTL, AIG"};
        settings.packageSelector = settings.packageChoices[0];
        settings.communityFolder = m_dir / "Community";
        settings.workers = 2;
        settings.parse = fakeParser::parse;
        settings.stopRequested = [] { return false; };
        settings.paths = {m_dir / "output" / "LiveriesScanned.xml", m_dir / "output" / "errors",
                          m_dir / "output" / "info"};
        std::filesystem::create_directories(settings.paths.infoFolder);
    }

    // Writes a file below the fixture's folder; the path is UTF-8 text.
    std::filesystem::path write(const std::string& relative, const std::string& text) const
    {
        const std::filesystem::path path = this->path(relative);
        std::filesystem::create_directories(path.parent_path());
        testFiles::writeFile(path, text);
        return path;
    }
    // With the platform's separators, as the walk builds its paths.
    std::filesystem::path path(const std::string& relative) const
    {
        return (m_dir / gf_pathFromUtf8(relative)).make_preferred();
    }
    std::string text(const std::string& relative) const { return gf_pathToUtf8(path(relative)); }
    std::string log() const { return m_log.text(); }
    std::vector<std::string> logLines(const std::string& part) const { return m_log.linesContaining(part); }
    std::string cache() const { return testFiles::readFile(settings.paths.cacheFile); }
    std::string report(ScanReport report) const
    {
        return testFiles::readFile(gf_scanReportFile(settings.paths, report));
    }

    LiveryScanSettings settings;

private:
    TempDir m_dir{"bwx-scan"};
    testFiles::ScopedLog m_log;
};
