/*
 * Runs VersionData through tables of cases: building one from text, turning it back into text, and
 * ordering two of them. The parsing rows pin down that bad input does not throw out of the
 * constructor: it logs one line and leaves the fields not yet read at zero. Each loop puts the
 * name of its row into SCOPED_TRACE, so a failed check tells which case it belongs to and a new
 * case needs only a new row.
 */
#include "core/version.h"

#include "tests/support/testFiles.h"

#include <gtest/gtest.h>

#include <compare>
#include <string>
#include <vector>

using testFiles::LogCapture;

TEST(Version, ParsesTextAndJson)
{
    struct Case {
        const char* name;
        std::string text;
        VersionData expected;
        const char* logged; // part of the one exception line, or nullptr for none
    };
    // Three digit groups are read as a dotted version, other text as JSON. A group may go up to
    // 2147483647, so 2147483648 is refused although it has no more digits. Fields are stored one
    // by one: "1.2.12345678901" fails at its third group and leaves 1, 2, 0.
    const Case cases[] = {
        {"dotted", "11.3.0", {11, 3, 0}, nullptr},
        {"any separator", "1-2-3", {1, 2, 3}, nullptr},
        {"largest group", "2147483647.0.1", {2147483647, 0, 1}, nullptr},
        {"group above int32", "2147483648.0.0", {0, 0, 0}, "parse error in version string"},
        {"eleven digits", "12345678901.2.3", {0, 0, 0}, "VersionData exception: parse error in version string"},
        {"fields before a bad group are kept", "1.2.12345678901", {1, 2, 0}, "parse error in version string"},
        {"empty", "", {0, 0, 0}, nullptr},
        {"not a version nor JSON", "abc", {0, 0, 0}, "VersionData exception: "},
        {"four groups", "1.2.3.4", {0, 0, 0}, "VersionData exception: "},
        {"JSON without minor", R"({"major":2,"patch":5})", {2, 0, 5}, nullptr},
        {"JSON all fields", R"({"major":11,"minor":4,"patch":1})", {11, 4, 1}, nullptr},
        {"JSON that is no object", "[1,2,3]", {0, 0, 0}, nullptr},
        {"JSON number", "1.2", {0, 0, 0}, nullptr},
        {"JSON negative", R"({"major":-1})", {0, 0, 0}, "VersionData exception: "},
        {"JSON fraction", R"({"major":2.5})", {0, 0, 0}, "VersionData exception: "},
        {"JSON text value", R"({"major":"2"})", {0, 0, 0}, "VersionData exception: "},
        {"JSON above int32", R"({"major":4294967296})", {0, 0, 0}, "VersionData exception: "},
        {"JSON largest unsigned", R"({"major":18446744073709551615})", {0, 0, 0}, "VersionData exception: "},
        {"JSON bad minor keeps major", R"({"major":3,"minor":-1,"patch":1})", {3, 0, 0}, "VersionData exception: "},
        {"very long text", std::string(10000, '1'), {0, 0, 0}, "VersionData exception: "},
        {"very long last group", "1.2." + std::string(10000, '9'), {0, 0, 0}, "VersionData exception: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The capture has to exist before the constructor runs, since parsing and logging both
        // happen inside it.
        LogCapture log("bwx-version");
        const VersionData v(c.text);
        EXPECT_EQ(v.major, c.expected.major);
        EXPECT_EQ(v.minor, c.expected.minor);
        EXPECT_EQ(v.patch, c.expected.patch);
        const auto lines = log.linesContaining("VersionData");
        if (c.logged == nullptr) {
            // The streamed part is evaluated only when the check fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE(lines.empty()) << lines.front();
        } else {
            // ASSERT and not EXPECT, because the next line reads lines[0]; a failure here ends the
            // whole test, not just this row.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
        }
    }
}

TEST(Version, ToString)
{
    struct Case {
        const char* name;
        VersionData version;
        const char* expected;
    };
    const Case cases[] = {
        {"program version", {11, 3, 0}, "11.3.0"},
        {"zero", {}, "0.0.0"},
        {"largest fields", {4294967295u, 10, 200}, "4294967295.10.200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.version.toString(), c.expected);
    }
    // The round trip goes through "7.0.12", which keeps the zero in the middle.
    EXPECT_EQ(VersionData(VersionData(7, 0, 12).toString()), VersionData(7, 0, 12));
}

TEST(Version, ComparesFieldByField)
{
    struct Case {
        const char* name;
        VersionData a;
        VersionData b;
        std::strong_ordering expected;
    };
    const Case cases[] = {
        {"patch decides", {1, 2, 3}, {1, 2, 4}, std::strong_ordering::less},
        {"numbers, not text", {1, 10, 0}, {1, 9, 9}, std::strong_ordering::greater},
        {"major before the rest", {2, 0, 0}, {1, 99, 99}, std::strong_ordering::greater},
        {"equal", {11, 3, 0}, {11, 3, 0}, std::strong_ordering::equal},
        {"above zero", {0, 0, 1}, {0, 0, 0}, std::strong_ordering::greater},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the ordering itself checks all outcomes with one line. As text "1.10.0" would
        // sort before "1.9.9"; as numbers 10 beats 9 and the patch is not looked at.
        EXPECT_EQ(c.a <=> c.b, c.expected);
    }
}
