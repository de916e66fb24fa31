// The saved window position: values at a limit never survive.
#include "app/windowPosition.h"
#include "core/fileUtil.h"
#include "core/parameters.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Each test has its own parameters.xml and log, and leaves the position at
// its defaults.
class WindowPositionTest : public ::testing::Test {
protected:
    // m_dir is declared before m_previousFile and both are ready when the body runs, so the old
    // path is saved before the global is redirected into the new folder.
    WindowPositionTest() : m_previousFile(g_parametersFile)
    {
        g_parametersFile = m_dir / "parameters.xml";
        gf_initLog(m_dir / "Log.txt");
    }
    // The log is closed here, before m_dir is destroyed, because an open file can keep its folder
    // from being deleted on Windows. The settings are process-wide and would otherwise carry over
    // into later tests.
    ~WindowPositionTest() override
    {
        gf_closeLog();
        g_parametersFile = m_previousFile;
        MAIN_WINDOW_X.set(MAIN_WINDOW_X.defaultValue());
        MAIN_WINDOW_Y.set(MAIN_WINDOW_Y.defaultValue());
    }

    // The value saved for the setting, or nothing when it has no entry.
    static std::optional<int> saved(const char* name)
    {
        // A file that is missing or does not parse also gives nothing, so the tests can read an
        // empty result as "never written".
        pugi::xml_document document;
        if (!gf_loadXmlFile(document, g_parametersFile)) {
            return std::nullopt;
        }
        for (pugi::xml_node entry : document.child("parameters").children("parameter")) {
            if (std::string(entry.attribute("name").value()) == name) {
                // Text that is no number reads as 0, which is still different from having no
                // entry.
                return entry.attribute("value").as_int();
            }
        }
        return std::nullopt;
    }

    TempDir m_dir{"bwx-position"};
    std::filesystem::path m_previousFile;
};

// Serves both as input and as the exact text expected afterwards, so even a rewrite with the same
// values but another layout would be noticed.
std::string lf_positionXml(int x, int y)
{
    return "<?xml version=\"1.0\"?>\n<parameters>\n"
           "<parameter name=\"MAIN_WINDOW_X\" value=\"" +
           std::to_string(x) +
           "\"/>\n"
           "<parameter name=\"MAIN_WINDOW_Y\" value=\"" +
           std::to_string(y) +
           "\"/>\n"
           "</parameters>\n";
}

} // namespace

// The limits are -30000 and 30000, and each coordinate is judged alone. At (100, 30000) with
// replacements (400, 20), x stays 100 and is not saved, while y becomes 20 and is. A replacement
// is clamped like any other value: 50000 is stored and saved as 30000.
TEST_F(WindowPositionTest, OnlyACoordinateAtItsLimitIsReplacedAndSaved)
{
    struct Case {
        const char* name;
        int x, y;               // current values
        int replaceX, replaceY; // given replacements
        int expectX, expectY;
        std::optional<int> savedX, savedY;
    };
    const Case cases[] = {
        {"minimum x", -30000, 20, 400, 20, 400, 20, 400, std::nullopt},
        {"maximum x", 30000, 20, 400, 20, 400, 20, 400, std::nullopt},
        {"one above the minimum", -29999, 20, 400, 20, -29999, 20, std::nullopt, std::nullopt},
        {"one below the maximum", 29999, 29999, 400, 20, 29999, 29999, std::nullopt, std::nullopt},
        {"maximum y", 100, 30000, 400, 20, 100, 20, std::nullopt, 20},
        {"both at limits", -30000, -30000, 400, 20, 400, 20, 400, 20},
        {"replacement clamped", 30000, 20, 50000, 20, 30000, 20, 30000, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts without a file, so that any entry found later was written by this case. Removing
        // a file that does not exist is no error.
        std::filesystem::remove(g_parametersFile);
        MAIN_WINDOW_X.set(c.x);
        MAIN_WINDOW_Y.set(c.y);
        gf_fixWindowPosition(c.replaceX, c.replaceY);
        EXPECT_EQ(MAIN_WINDOW_X.value(), c.expectX);
        EXPECT_EQ(MAIN_WINDOW_Y.value(), c.expectY);
        EXPECT_EQ(saved("MAIN_WINDOW_X"), c.savedX);
        EXPECT_EQ(saved("MAIN_WINDOW_Y"), c.savedY);
    }
}

// Here both coordinates are saved in every case, including one that kept its previous value.
// Windows reports about -32000 for a minimised window; storing that would open the window off
// screen next time. The limit itself already counts as unusable, while -29999 and 29999 are
// accepted.
TEST_F(WindowPositionTest, SavedPositionKeepsThePreviousValueWhereTheWindowReportsALimit)
{
    struct Case {
        const char* name;
        int left, top;
        int expectX, expectY;
    };
    const Case cases[] = {
        {"ordinary move", 120, 64, 120, 64},
        {"minimised window", -32000, -32000, 400, 20},
        {"minimised, previous left kept", -32000, 20, 400, 20},
        {"far right", 40000, 80, 400, 80},
        {"exactly at the limit", 30000, -30000, 400, 20},
        {"one inside the limit", -29999, 29999, -29999, 29999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous position, which a rejected coordinate falls back to: for (40000, 80) x
        // stays 400 and y becomes 80.
        MAIN_WINDOW_X.set(400);
        MAIN_WINDOW_Y.set(20);
        gf_saveWindowPosition(c.left, c.top);
        EXPECT_EQ(MAIN_WINDOW_X.value(), c.expectX);
        EXPECT_EQ(MAIN_WINDOW_Y.value(), c.expectY);
        EXPECT_EQ(saved("MAIN_WINDOW_X"), c.expectX);
        EXPECT_EQ(saved("MAIN_WINDOW_Y"), c.expectY);
    }
}

// Loading clamps first and repairs afterwards: an x of -99999 becomes -30000, which is a limit,
// and is then replaced by 400, while the y of 456 is kept.
TEST_F(WindowPositionTest, LoadedPositionIsRepairedWithTheDefaults)
{
    struct Case {
        const char* name;
        std::optional<std::string> file; // nothing: no parameters.xml
        int expectX, expectY;
        std::optional<std::string> fileAfter; // nothing: no parameters.xml
    };
    // Cut off in the middle of a tag, so it cannot be parsed. The load must leave such a file
    // exactly as it is and not replace it with defaults.
    const std::string broken = "<parameters><parameter name=";
    const Case cases[] = {
        {"no file", std::nullopt, 400, 20, std::nullopt},
        {"unreadable file", broken, 400, 20, broken},
        {"ordinary position", lf_positionXml(123, 456), 123, 456, lf_positionXml(123, 456)},
        {"far off, clamped to a limit", lf_positionXml(-99999, 456), 400, 456, std::nullopt},
        {"both at the maximum", lf_positionXml(30000, 30000), 400, 20, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(g_parametersFile);
        if (c.file) {
            testFiles::writeFile(g_parametersFile, *c.file);
        }
        // With no readable file nothing is loaded, and these values are what must remain.
        MAIN_WINDOW_X.set(400);
        MAIN_WINDOW_Y.set(20);
        gf_loadWindowPosition();
        EXPECT_EQ(MAIN_WINDOW_X.value(), c.expectX);
        EXPECT_EQ(MAIN_WINDOW_Y.value(), c.expectY);
        // A case that has a file but no fileAfter is one that gets repaired. Its file is
        // rewritten, so the branch below compares the saved entries and not the exact text.
        if (!c.file || c.fileAfter) {
            // Nothing to repair: the file stays as it was (or absent).
            EXPECT_EQ(std::filesystem::exists(g_parametersFile), c.fileAfter.has_value());
            if (c.fileAfter) {
                EXPECT_EQ(testFiles::readFile(g_parametersFile), *c.fileAfter);
            }
        } else {
            EXPECT_EQ(saved("MAIN_WINDOW_X"), c.expectX);
            EXPECT_EQ(saved("MAIN_WINDOW_Y"), c.expectY);
        }
    }
}
