// Paths in the system's ANSI code page: Windows-1252 under Wine (and on most
// western systems), UTF-8 natively.
#include "core/codePage.h"

#include "core/textConvert.h"
#include "tests/support/tempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

constexpr unsigned WESTERN_CODE_PAGE = 1252;

const char* const CAFE = "caf\xC3\xA9";        // é: one byte, E9, in code page 1252
const char* const ZHENYA = "\xD0\x96\xD0\xB5"; // Же: in no western code page

} // namespace

TEST(CodePage, TextOfTheCodePageRoundTripsAndOtherTextIsRefused)
{
    const unsigned codePage = gf_ansiCodePage();
    struct Case {
        const char* name;
        std::string utf8;
        std::optional<std::string> ansi; // in code page 1252
    };
    const Case cases[] = {
        {"empty", "", std::string()},
        {"ASCII", "C:\\Users\\Zoe\\plans\\1.pln", std::string("C:\\Users\\Zoe\\plans\\1.pln")},
        {"a letter of the code page", std::string("C:\\") + CAFE, std::string("C:\\caf\xE9")},
        {"the euro sign, 80 in it", "\xE2\x82\xAC", std::string("\x80")},
        {"a letter outside it", std::string("C:\\") + ZHENYA, std::nullopt},
        {"a look-alike is not taken for it", "\xC4\x8D", std::nullopt}, // č, not c
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = gf_pathFromUtf8(c.utf8);
        if (codePage == UTF8_CODE_PAGE) {
            EXPECT_EQ(gf_pathToAnsi(path), c.utf8);
            EXPECT_EQ(gf_pathFromAnsi(c.utf8), path);
        } else if (codePage == WESTERN_CODE_PAGE) {
            EXPECT_EQ(gf_pathToAnsi(path), c.ansi);
            if (c.ansi) {
                EXPECT_EQ(gf_pathFromAnsi(*c.ansi), path);
            }
        } else {
            GTEST_SKIP() << "no cases for code page " << codePage;
        }
    }
    // In a code page of single bytes every byte is a character; in UTF-8 a
    // lone continuation byte is none.
    if (codePage == UTF8_CODE_PAGE) {
        EXPECT_EQ(gf_pathFromAnsi("a\x80z"), std::nullopt);
    }
}

// A folder named outside the code page is reached through its short form,
// which is plain ASCII; natively there are no short forms.
TEST(CodePage, ShortFormOfAPathOutsideTheCodePage)
{
    TempDir dir("bwx-codepage");
    const auto folder = dir / gf_pathFromUtf8(ZHENYA) / gf_pathFromUtf8(std::string(CAFE) + " plans");
    std::filesystem::create_directories(folder);
    const auto file = folder / "1.pln";
    std::ofstream(file) << "plan";

    const std::optional<std::filesystem::path> shortPath = gf_shortPath(file);
#ifdef _WIN32
    ASSERT_TRUE(shortPath.has_value());
    EXPECT_NE(*shortPath, file);
    EXPECT_TRUE(std::filesystem::equivalent(*shortPath, file));
    const std::optional<std::string> text = gf_pathToAnsi(*shortPath);
    ASSERT_TRUE(text.has_value()) << gf_pathToUtf8(*shortPath);
    EXPECT_EQ(gf_pathFromAnsi(*text), *shortPath);
    EXPECT_EQ(gf_shortPath(folder / "missing.pln"), std::nullopt);
#else
    EXPECT_EQ(shortPath, std::nullopt);
#endif
}
