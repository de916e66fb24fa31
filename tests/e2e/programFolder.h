#pragma once
// The program's folder for a replay run, and where the build keeps what the
// runs read.
#include "refdata/referenceData.h"
#include "tools/parking/commands.h"

#include "tests/support/tempDir.h"
#include "tests/support/testEnvironment.h"
#include "tests/support/testFiles.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// Absolute before the working folder changes.
struct Paths {
    std::filesystem::path built = std::filesystem::absolute(BWX_REFDATA_BUILD_DIR);
    std::filesystem::path trajectories = std::filesystem::absolute(BWX_TRAJECTORIES_DIR);
    std::filesystem::path scenarios = std::filesystem::absolute(BWX_SCENARIO_DIR);
    std::filesystem::path output = std::filesystem::absolute(BWX_E2E_OUTPUT_DIR);
    std::filesystem::path convertedLszh = std::filesystem::absolute(BWX_CONVERTED_LSZH);
    std::filesystem::path lszhGroundnet = std::filesystem::absolute(BWX_LSZH_GROUNDNET);
};

// The program downloads its airport files from the loopback server that
// ctest starts for these tests, as from its own server.
inline bool gf_serverGiven()
{
    const char* stubDir = std::getenv("BWX_TEST_STUB_DIR");
    if (stubDir == nullptr) {
        return false;
    }
    const std::string port = testFiles::readFile(std::filesystem::path(stubDir) / "http.port");
    testEnv::set("BRINDLEWAX_DOWNLOAD_BASE", "http://127.0.0.1:" + std::to_string(std::stoi(port)) + "/downloads/");
    return true;
}

// The program's folder with its data packages and its log, and the reference
// data read from them once, as the program reads them once for all its runs.
class ProgramFolder {
public:
    // With seedWeek, the parking tool's made-up week of stays on the
    // converted LSZH file's stands is its learned file, where the program's
    // load looks for it (the tool logs and closes the log: before the run's).
    ProgramFolder(const Paths& paths, bool seedWeek) : m_dir("trafficE2e")
    {
        std::filesystem::create_directories(m_dir / "input");
        for (const char* package : {"dbase.enc", "airports.enc"}) {
            std::filesystem::copy_file(paths.built / "input" / package, m_dir / "input" / package);
        }
        m_working.emplace(m_dir.path());
        if (seedWeek) {
            const std::string groundnet = paths.lszhGroundnet.string();
            const std::vector<std::string_view> args = {"seed-week", "LSZH", groundnet};
            std::ostringstream out;
            std::ostringstream err;
            seeded = parkingtool::gf_runParking(args, out, err) == parkingtool::EXIT_DONE;
            seedReport = out.str() + err.str();
        }
        m_log.emplace(m_dir / "Log.txt");
    }
    ~ProgramFolder()
    {
        m_log.reset();
        m_working.reset();
    }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const std::filesystem::path& path() const { return m_dir.path(); }
    ReferenceData referenceData;
    bool seeded = false;
    std::string seedReport; // the tool's output

private:
    TempDir m_dir;
    std::optional<ScopedWorkingFolder> m_working;
    std::optional<testFiles::ScopedLog> m_log;
};
