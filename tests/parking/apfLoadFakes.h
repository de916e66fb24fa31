/*
 * Lets a test run gf_readApf as a whole and then see what it did. LoadFixture::load hands over the
 * fixture's stands, airport and state together with the recording port and the counting seams, and
 * the recorders turn calls into strings that a test compares as text. The helpers textCall,
 * checkCall and enableCall build the same spelling as the recorders, so both sides have to change
 * together. Settings and the control port are global: the constructor prepares them and the
 * destructor undoes it, or a later test could reach a destroyed port.
 */
#pragma once
// The surroundings of a park-airport load in a test: a working folder with an
// airports tree, the log, settings at their defaults, and recording fakes of
// the parking port and of the control port through which settings show.
#include "core/controlPort.h"
#include "core/fileUtil.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "parking/apfLoad.h"
#include "parking/parkingPort.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tests/support/testSettings.h"
#include "tests/traffic/support/fakeReferenceData.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace apfLoadTest {

inline const std::filesystem::path LOAD_DATA_DIR = std::filesystem::path(BWX_PARKING_TEST_DATA_DIR) / "load";

// Calls that change something go into one list, so the order between different methods can be
// compared. Pure questions (snapRadius, maxFitHours, manualRange) are answered without an entry.
class RecordingParkingPort : public ParkingPort {
public:
    std::vector<std::string> calls;
    // Holds the content of each showParkingFields call, for which the call list has only the word
    // "fields".
    std::vector<ParkingFields> fields;
    int userManualRange = 40;

    void showParkingFields(const ParkingFields& f) override
    {
        fields.push_back(f);
        calls.push_back("fields");
    }
    void enableControl(std::uint16_t controlId, bool enable) override
    {
        calls.push_back(fmt::format("enable {} {}", controlId, enable));
    }
    // Snaps down to an even number, so a test sees that the snapped value is used.
    int snapRadius(int nm) override { return nm / 2 * 2; }
    void setRadius(int nm) override
    {
        // The global setting is changed too, so code that reads RANGE after this call sees the new
        // radius.
        RANGE.set(nm);
        calls.push_back(fmt::format("setRadius {}", nm));
    }
    void autoRange() override { calls.push_back("autoRange"); }
    // Half an hour per step, counted from one: 0 gives 0.5 and 3 gives 2.0.
    float maxFitHours(int maxFit) override { return static_cast<float>(maxFit + 1) * 0.5f; }
    void clearMessage() override { calls.push_back("clearMessage"); }
    int manualRange() override { return userManualRange; }
    void setManualRange(int nm) override
    {
        userManualRange = nm;
        calls.push_back(fmt::format("setManualRange {}", nm));
    }
    void setParkAirport(const LatLon& position, double elevationFt) override
    {
        // Positions are rounded to four decimals, while the elevation has no fixed precision:
        // 1417.0 is recorded as "1417".
        calls.push_back(fmt::format("setParkAirport {:.4f} {:.4f} {}", position.lat, position.lon, elevationFt));
    }

    // Compares the whole entry, arguments included, so "setRadius" alone does not match "setRadius
    // 40".
    std::size_t count(const std::string& call) const
    {
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }
};

// Check boxes get their control id as window handle, so a recorded check
// names its setting.
class RecordingControlPort : public ControlPort {
public:
    std::vector<std::string> calls;

    // Handles in these tests are control ids cast to pointers. They may be compared with null but
    // must not be dereferenced.
    bool isWindow(WindowHandle window) override { return window != nullptr; }
    // Filling a combo box leaves no entry; a selection by index does.
    void comboReset(WindowHandle) override {}
    void comboAdd(WindowHandle, const std::u16string&) override {}
    void comboSetCurSel(WindowHandle combo, int index) override
    {
        calls.push_back(fmt::format("select {} {}", reinterpret_cast<std::uintptr_t>(combo), index));
    }
    void comboSelectPrefix(WindowHandle, const std::u16string&) override {}
    void setCheck(WindowHandle checkbox, bool checked) override
    {
        calls.push_back(fmt::format("check {} {}", reinterpret_cast<std::uintptr_t>(checkbox), checked));
    }
    void setControlText(std::uint16_t controlId, const std::u16string& text) override
    {
        calls.push_back(fmt::format("text {} {}", controlId, gf_utf16ToUtf8(text)));
    }

    bool has(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
};

template <class P>
std::string textCall(const P& parameter, std::int32_t value)
{
    return fmt::format("text {} {}", parameter.controlId(), value);
}
inline std::string checkCall(const CheckboxParameter& parameter, bool value)
{
    return fmt::format("check {} {}", parameter.controlId(), value);
}
// Matches entries of RecordingParkingPort, which owns enableControl; textCall and checkCall match
// those of RecordingControlPort.
inline std::string enableCall(const ParameterControl& control, bool enable)
{
    return fmt::format("enable {} {}", control.controlId(), enable);
}

// Counts the seam calls; the fetch answers from a map of archive paths.
struct CountingSeams {
    // The value is a complete result, so a test can serve bytes or an error of its own for a path.
    std::map<std::string, ApfFetchResult> served;
    int fetches = 0;
    int qualityCalls = 0;
    int fakeCalls = 0;
    std::string fakeCode;
    // Differs from the pair 63 and 32 in the archived fixture, so a result tells whether it was
    // computed or read.
    QualityFactorPair computed{70, 40};

    // The functions capture this, so the object must outlive them and stay in place. Assigning a
    // fresh CountingSeams to the same variable is fine.
    ApfLoadSeams seams()
    {
        ApfLoadSeams s;
        s.fetch = [this](const std::string& path) {
            ++fetches;
            const auto found = served.find(path);
            // A path that is not served gives empty bytes and an error text naming it, not an
            // exception.
            return found != served.end() ? found->second : ApfFetchResult{{}, "download of " + path + " failed"};
        };
        s.calcQualityFactors = [this](const std::vector<ParkPos>&) {
            ++qualityCalls;
            return computed;
        };
        // Adds no stand; it only counts the call and remembers the code.
        s.makeFakes = [this](const std::string& code, std::vector<ParkPos>&) {
            ++fakeCalls;
            fakeCode = code;
        };
        return s;
    }
};

class LoadFixture : public ::testing::Test {
protected:
    LoadFixture() : m_folder(m_dir.path()), m_log(m_dir / "Log.txt")
    {
        testSettings::resetToDefaults();
        MAX_FIT_FL.set(MAX_FIT_FL.defaultValue());
        gf_setControlPort(&controls);
        for (CheckboxParameter* p : checkboxes()) {
            p->setWindow(reinterpret_cast<WindowHandle>(static_cast<std::uintptr_t>(p->controlId())));
        }
        MAX_FIT_FL.setWindow(reinterpret_cast<WindowHandle>(static_cast<std::uintptr_t>(MAX_FIT_FL.controlId())));
        airport.code = "TSTA";
        airport.lat = 47.45;
        airport.lon = 8.55;
        // Not the altitude of the archived fixture (1417), so a test can tell whether the file's
        // value was applied.
        airport.alt = 1400.0;
    }
    ~LoadFixture() override
    {
        // Windows go first, then the port, then the settings return to their defaults, so that
        // reset finds neither a window nor a port of this test.
        for (CheckboxParameter* p : checkboxes()) {
            p->setWindow(nullptr);
        }
        MAX_FIT_FL.setWindow(nullptr);
        gf_setControlPort(nullptr);
        testSettings::resetToDefaults();
    }

    // Used by constructor and destructor alike, so each box that is given a handle also loses it.
    static std::vector<CheckboxParameter*> checkboxes()
    {
        return {&LEARN_SOFT, &AUTO_RANGE, &PARK_FAKE, &WEEK, &PARK_SOFT, &INITIAL_LOAD_ONLY};
    }

    // Copies a fixture to a path below the working folder.
    void place(const std::string& fixture, const std::filesystem::path& target)
    {
        std::filesystem::create_directories(target.parent_path());
        std::error_code ec;
        // A failing ASSERT leaves only this helper; the calling test is marked as failed but
        // carries on.
        ASSERT_TRUE(gf_copyFileOver(LOAD_DATA_DIR / fixture, target, ec)) << ec.message();
    }
    std::string fixtureBytes(const std::string& fixture) const { return testFiles::readFile(LOAD_DATA_DIR / fixture); }

    std::string load(const std::string& path)
    {
        const ApfLoadSeams s = seams.seams();
        return gf_readApf(path, ApfLoadTarget{stands, airport, state}, port, s, data);
    }
    std::string logText() const { return m_log.text(); }
    std::vector<std::string> logLines(std::string_view part) const { return m_log.linesContaining(part); }

    const ReferenceData data = fakeReferenceData::make();
    RecordingParkingPort port;
    RecordingControlPort controls;
    CountingSeams seams;
    std::vector<ParkPos> stands;
    Airport airport;
    ParkingState state;

private:
    // The order of these three matters: the folder and the log are built from m_dir, and
    // destruction runs backwards, so the directory goes last.
    TempDir m_dir{"apfload"};
    ScopedWorkingFolder m_folder;
    testFiles::ScopedLog m_log;
};

// The same file in two forms: a path for placing it on disk, and the text with forward slashes
// that is passed to load.
inline const std::filesystem::path LOCAL_PATH = std::filesystem::path("airports") / "my_simaddon" / "TSTA.xml";
inline const std::string LOCAL_TEXT = "airports/my_simaddon/TSTA.xml";
inline const std::filesystem::path LOCAL_LEARNED =
    std::filesystem::path("airports") / "learned" / "my_simaddon" / "TSTA.xml";
// Not a place on disk but the key under which CountingSeams serves the download.
inline const std::string ARCHIVE_TEXT = "archive/stock/TSTA.xml";
inline const std::filesystem::path ARCHIVE_LEARNED =
    std::filesystem::path("airports") / "learned" / "stock" / "TSTA.xml";

} // namespace apfLoadTest
