/*
 * Checks that gf_winsockErrorText returns the decimal code followed by its listed text, or by one
 * shared fallback text when the code has no entry.
 */
#include "realtraffic/winsockErrors.h"

#include <gtest/gtest.h>

namespace {

TEST(WinsockErrorsTest, CodeAndTextOrFallback)
{
    struct Case {
        const char* name;
        int code;
        const char* expected;
    };
    // 10004 and 11004 are the ends of the table; 10005 and 11002 fall between entries, so a plain
    // range check can't pass.
    const Case cases[] = {
        {"listed", 10061, "10061 Connection refused"},
        {"the program's own spelling", 10040, "10040 Messenger too long"},
        {"last entry", 11004, "11004 No host data of that type was found"},
        {"first entry", 10004, "10004 Interrupted system call"},
        {"gap inside the table", 10005, "10005 Unknown errror code"},
        {"gap between the last two", 11002, "11002 Unknown errror code"},
        {"zero", 0, "0 Unknown errror code"},
        {"negative", -1, "-1 Unknown errror code"},
        {"beyond the table", 11005, "11005 Unknown errror code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gf_winsockErrorText(c.code), c.expected);
    }
}

} // namespace
