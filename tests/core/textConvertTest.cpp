/*
 * Checks the conversions between UTF-8, UTF-16 and file-system paths, and the message text of
 * UserErrorException. Valid rows are converted in both directions from one table, while malformed
 * input has to throw an exception that carries a message, a code and a direction. The path test
 * also creates a real file, to see that a non-ASCII name survives the trip through the file
 * system.
 */
#include "core/textConvert.h"

#include "core/errors.h"
#include "tests/support/tempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

TEST(TextConvert, ValidTextRoundTrips)
{
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    };
    // The rows sit where the encoded length changes: U+0080 and U+07FF bound the two-byte form,
    // and U+0800 is the first to need three. Above U+FFFF a pair is needed: U+1F600 less 0x10000
    // is 0xF600, whose upper ten bits 0x3D give D83D and lower ten bits 0x200 give DE00. The NUL
    // row passes its length, as a bare literal would end at the zero.
    const Case cases[] = {
        {"empty", "", u""},
        {"ASCII", "EDDF", u"EDDF"},
        {"embedded NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"two bytes", "Zo\xC3\xAB", u"Zo\u00EB"},
        {"lowest two-byte", "\xC2\x80", u"\u0080"},
        {"highest two-byte", "\xDF\xBF", u"\u07FF"},
        {"lowest three-byte", "\xE0\xA0\x80", u"\u0800"},
        {"euro sign", "\xE2\x82\xAC", u"\u20AC"},
        {"highest of the first plane", "\xEF\xBF\xBF", u"\uFFFF"},
        {"four bytes become a surrogate pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"highest code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gf_utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_EQ(gf_utf16ToUtf8(c.utf16), c.utf8);
    }
}

TEST(TextConvert, InvalidUtf8Throws)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Several rows have well-formed bit patterns but forbidden values: E0 80 AF would decode to
    // 0x2F, which fits in one byte, ED A0 80 to the surrogate U+D800, and F4 90 80 80 to U+110000.
    const Case cases[] = {
        {"lone continuation byte", "\x80"},
        {"continuation byte inside text", "a\x80z"},
        {"lead byte without continuation", "\xC3("},
        {"cut short at the end", "ab\xE2\x82"},
        {"overlong slash", "\xC0\xAF"},
        {"overlong three-byte", "\xE0\x80\xAF"},
        {"encoded surrogate", "\xED\xA0\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80"},
        {"five-byte lead", "\xF8\x88\x80\x80\x80"},
        {"byte FF", "\xFF"},
        {"cp1252 e acute", "caf\xE9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Caught by hand because the fields of the exception are checked as well as its type.
        try {
            gf_utf8ToUtf16(c.bytes);
            ADD_FAILURE() << "no exception";
        } catch (const win32::Utf8ConversionException& e) {
            // A copy keeps code and direction; callers rethrow and log copies.
            const win32::Utf8ConversionException copy = e;
            EXPECT_STREQ(copy.what(), "Invalid UTF-8 sequence found in input string.");
            EXPECT_EQ(copy.errorCode(), 1113u);
            EXPECT_EQ(copy.direction(), win32::UTF8_TO_UTF16);
            // Pins the number behind the name; the opposite direction is expected to be 1 in the
            // next test.
            EXPECT_EQ(copy.direction(), 0u);
        }
    }
}

TEST(TextConvert, UnpairedSurrogateThrows)
{
    struct Case {
        const char* name;
        std::u16string units;
    };
    // In the last row both units are unpaired: DE00 has no high surrogate before it and D83D has
    // nothing after it.
    const Case cases[] = {
        {"high surrogate at the end", u"a\xD800"},
        {"lone low surrogate", u"\xDC00z"},
        {"high surrogate before a letter", u"\xD83Dz"},
        {"pair in the wrong order", u"\xDE00\xD83D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            gf_utf16ToUtf8(c.units);
            ADD_FAILURE() << "no exception";
        } catch (const win32::Utf8ConversionException& e) {
            EXPECT_STREQ(e.what(), "Invalid UTF-16 sequence found in input string.");
            EXPECT_EQ(e.errorCode(), 1113u);
            EXPECT_EQ(e.direction(), 1u);
        }
    }
}

TEST(TextConvert, PathsKeepNonAsciiNames)
{
    const std::string text = "Zo\xC3\xAB/\xC3\xA4.txt"; // Zoë/ä.txt
    EXPECT_EQ(gf_pathToUtf8(gf_pathFromUtf8(text)), text);

    TempDir dir("bwx-path");
    const std::filesystem::path folder = dir / gf_pathFromUtf8("Zo\xC3\xAB");
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / gf_pathFromUtf8("\xC3\xA4.txt");
    {
        // The block closes the stream before the folder is listed.
        std::ofstream out(file, std::ios::binary);
        ASSERT_TRUE(out.is_open());
        out << "x";
    }
    EXPECT_TRUE(std::filesystem::exists(file));

    // Listing the folder gives the same name back, so it was not mangled on the way.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(gf_pathToUtf8(entry.path().filename()));
    }
    // Compared byte for byte, so the same letter in another Unicode form would count as a
    // different name.
    EXPECT_EQ(names, std::vector<std::string>{"\xC3\xA4.txt"});
#ifdef _WIN32
    // Native paths are wide on Windows, so the name is also compared without converting it back to
    // UTF-8.
    EXPECT_EQ(file.filename().wstring(), L"\u00E4.txt");
    EXPECT_EQ(gf_utf8ToWide("Zo\xC3\xAB"), L"Zo\u00EB");
    EXPECT_EQ(gf_wideToUtf8(L"Zo\u00EB"), "Zo\xC3\xAB");
#endif
}

TEST(Errors, UserErrorText)
{
    struct Case {
        const char* name;
        int code;
        std::string message;
        const char* expected;
    };
    // Code 99 is the one code here that leaves out the number; zero, negative codes and an empty
    // message keep the "code: " prefix.
    const Case cases[] = {
        {"code and message", 61, "m", "61: m"},
        {"code 99 shows the message alone", 99, "m", "m"},
        {"file-system error", 5, "Filesystem error: x", "5: Filesystem error: x"},
        {"negative code", -1, "m", "-1: m"},
        {"empty message", 0, "", "0: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            throw qrv::UserErrorException(c.code, c.message);
        } catch (const std::runtime_error& e) {
            // Read through the base class, so handlers that know only std::runtime_error get the
            // full text too.
            EXPECT_STREQ(e.what(), c.expected);
            const auto* user = dynamic_cast<const qrv::UserErrorException*>(&e);
            // Fatal, because the next line dereferences the pointer.
            ASSERT_NE(user, nullptr);
            EXPECT_EQ(user->code(), c.code);
        }
    }
}
