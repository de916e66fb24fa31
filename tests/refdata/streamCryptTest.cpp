/*
 * Tests the chunked encryption of the data packages by encrypting known bytes, damaging the result
 * and decrypting it again. An encrypted file is a header followed by chunks, each 17 bytes longer
 * than its plain text, and the last one is marked FINAL so that a cut file can be told from a
 * complete one. decryptStream reports a failure by throwing, while gf_streamDecrypt uses the
 * program's own key, logs the failure and returns false. In both, a failed decryption must leave
 * no output file, not even one from an earlier run.
 */
#include "refdata/streamCrypt.h"
#include "core/textConvert.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using testFiles::readFile;
using testFiles::writeFile;

// OTHER_KEY is this sequence backwards, so the two differ in each of their 32 bytes.
const DataKey TEST_KEY{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                       17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const DataKey OTHER_KEY{32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
                        16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1};

// Bytes that differ from chunk to chunk, so that a lost or repeated chunk shows.
std::string lf_plainBytes(std::size_t count)
{
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        // Adding the chunk number shifts the pattern from one chunk to the next: with 4096-byte
        // chunks, byte 0 is 0 and byte 4096 is 28673 % 251 = 59. Swapped chunks therefore show as
        // well.
        bytes[i] = static_cast<char>((i * 7 + i / PLAIN_CHUNK_BYTES) % 251);
    }
    return bytes;
}

// The text of the std::runtime_error thrown, or "" when none was.
std::string lf_errorOf(const std::function<void()>& action)
{
    // Only std::runtime_error is turned into text; any other exception passes through and fails
    // the test. An error with an empty text would look like success.
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

// Leaves data.enc in the folder as well as returning its bytes. Some tests damage the returned
// bytes, others use the file as it stands.
std::string lf_encrypt(const TempDir& dir, const std::string& plain)
{
    writeFile(dir / "plain.bin", plain);
    encryptStream(TEST_KEY, dir / "plain.bin", dir / "data.enc");
    return readFile(dir / "data.enc");
}

constexpr std::size_t CHUNK_PAIR_BYTES = 2 * PLAIN_CHUNK_BYTES;

struct DecryptCase {
    const char* name;
    std::size_t plainBytes;
    std::function<void(std::string&)> damage; // applied to the encrypted bytes
    // Used for decryption only; lf_encrypt works with TEST_KEY in each case, so OTHER_KEY here
    // gives a mismatch.
    const DataKey* key;
    std::size_t expectedFileBytes; // 0: not checked
    const char* error;             // "" for success with the whole plain text
};

// The sizes follow from the 17 extra bytes per chunk: a last chunk of 100 plain bytes takes 117,
// one byte takes 18, and empty input still needs a FINAL chunk of 17. In CutAtChunkBoundary the
// two remaining chunks are intact, so only the absent FINAL mark reveals the cut. A file too short
// for the header fails before any chunk is tried, hence the other text.
const DecryptCase DECRYPT_CASES[] = {
    {"SeveralChunksShortLast",
     3 * PLAIN_CHUNK_BYTES + 100,
     {},
     &TEST_KEY,
     STREAM_HEADER_BYTES + 3 * CIPHER_CHUNK_BYTES + 117,
     ""},
    // Whole chunks: the last full chunk carries FINAL, no empty chunk follows.
    {"ExactlyTwoChunks", CHUNK_PAIR_BYTES, {}, &TEST_KEY, STREAM_HEADER_BYTES + 2 * CIPHER_CHUNK_BYTES, ""},
    {"OneByte", 1, {}, &TEST_KEY, STREAM_HEADER_BYTES + 18, ""},
    {"EmptyInput", 0, {}, &TEST_KEY, STREAM_HEADER_BYTES + 17, ""},
    // The reader cuts fixed 4113-byte pieces: bytes behind a full FINAL chunk
    // are never read, while bytes behind a short one join its piece.
    {"DataAfterFullFinalIgnored", CHUNK_PAIR_BYTES, [](std::string& b) { b += std::string(5000, 'x'); }, &TEST_KEY, 0,
     ""},
    {"DataAfterShortFinalFails", PLAIN_CHUNK_BYTES + 5, [](std::string& b) { b += "x"; }, &TEST_KEY, 0,
     "Decryption failed"},
    {"CutInsideChunk", 3 * PLAIN_CHUNK_BYTES + 100,
     [](std::string& b) { b.resize(STREAM_HEADER_BYTES + CIPHER_CHUNK_BYTES + 50); }, &TEST_KEY, 0,
     "Decryption failed"},
    {"CutAtChunkBoundary", 3 * PLAIN_CHUNK_BYTES + 100,
     [](std::string& b) { b.resize(STREAM_HEADER_BYTES + 2 * CIPHER_CHUNK_BYTES); }, &TEST_KEY, 0, "Decryption failed"},
    {"LastByteMissing", CHUNK_PAIR_BYTES, [](std::string& b) { b.pop_back(); }, &TEST_KEY, 0, "Decryption failed"},
    {"DamagedSecondChunk", 3 * PLAIN_CHUNK_BYTES,
     [](std::string& b) { b[STREAM_HEADER_BYTES + CIPHER_CHUNK_BYTES + 9] ^= 0x01; }, &TEST_KEY, 0,
     "Decryption failed"},
    {"DamagedHeader", 100, [](std::string& b) { b[3] ^= 0x40; }, &TEST_KEY, 0, "Decryption failed"},
    {"WrongKey", 100, {}, &OTHER_KEY, 0, "Decryption failed"},
    {"HeaderOnly", 100, [](std::string& b) { b.resize(STREAM_HEADER_BYTES); }, &TEST_KEY, 0, "Decryption failed"},
    {"ShortHeader", 100, [](std::string& b) { b.resize(STREAM_HEADER_BYTES - 1); }, &TEST_KEY, 0,
     "Invalid header or key"},
    {"EmptyFile", 100, [](std::string& b) { b.clear(); }, &TEST_KEY, 0, "Invalid header or key"},
};

TEST(StreamCrypt, DecryptCases)
{
    for (const auto& c : DECRYPT_CASES) {
        SCOPED_TRACE(c.name);
        TempDir dir("bwx-crypt");
        const std::string plain = lf_plainBytes(c.plainBytes);
        std::string encrypted = lf_encrypt(dir, plain);
        if (c.expectedFileBytes != 0) {
            EXPECT_EQ(encrypted.size(), c.expectedFileBytes);
        }
        // An empty function means the encrypted bytes stay as they are.
        if (c.damage) {
            c.damage(encrypted);
        }
        writeFile(dir / "data.enc", encrypted);
        // The old output must be replaced on success and removed on failure; without it, the check
        // for a removed file would prove little.
        writeFile(dir / "out.xml", "left from an earlier run");

        const std::string error = lf_errorOf([&] { decryptStream(*c.key, dir / "data.enc", dir / "out.xml"); });

        EXPECT_EQ(error, c.error);
        if (error.empty()) {
            EXPECT_TRUE(readFile(dir / "out.xml") == plain); // not EXPECT_EQ: no 12 kB dump on failure
        } else {
            EXPECT_FALSE(fs::exists(dir / "out.xml"));
        }
    }
}

TEST(StreamCrypt, FilesThatCannotBeOpened)
{
    TempDir dir("bwx-crypt");
    // Leaves a good data.enc for the second half, so that only the output path can be at fault
    // there.
    lf_encrypt(dir, "<airports/>");
    writeFile(dir / "out.xml", "left from an earlier run");

    // A missing input still clears the output of an earlier run.
    const fs::path missing = dir / "missing.enc";
    EXPECT_EQ(lf_errorOf([&] { decryptStream(TEST_KEY, missing, dir / "out.xml"); }),
              "Could not open input file: " + gf_pathToUtf8(missing));
    EXPECT_FALSE(fs::exists(dir / "out.xml"));

    // The parent folder does not exist, and decryptStream is expected to report that instead of
    // creating it.
    const fs::path unreachable = dir / "no-such-folder" / "out.xml";
    EXPECT_EQ(lf_errorOf([&] { decryptStream(TEST_KEY, dir / "data.enc", unreachable); }),
              "Could not open output file: " + gf_pathToUtf8(unreachable));
}

TEST(StreamCrypt, ProgramKeyRoundTripsAndFailuresAreLogged)
{
    testFiles::LogCapture log("bwx-crypt-log");
    TempDir dir("bwx-crypt");
    writeFile(dir / "plain.xml", "<airports/>");
    // gf_streamDecrypt takes no key, so a package under g_dataKey must open, and data.enc under
    // the test key must be refused.
    encryptStream(g_dataKey, dir / "plain.xml", dir / "program.enc");
    lf_encrypt(dir, "<airports/>"); // data.enc, under the test key

    EXPECT_TRUE(gf_streamDecrypt(dir / "program.enc", dir / "out.xml"));
    EXPECT_EQ(readFile(dir / "out.xml"), "<airports/>");

    EXPECT_FALSE(gf_streamDecrypt(dir / "data.enc", dir / "out.xml"));
    // The good out.xml from the call above must be gone too: a caller that overlooked the false
    // would otherwise read old data.
    EXPECT_FALSE(fs::exists(dir / "out.xml"));
    EXPECT_EQ(log.linesContaining("gf_streamDecrypt exception: Decryption failed").size(), 1U);
    EXPECT_TRUE(log.linesContaining("===>").empty()); // a plain line, not a warning
}

TEST(StreamCrypt, NonAsciiFolder)
{
    TempDir dir("bwx-crypt");
    // The names are given as UTF-8 and converted explicitly, since a narrow string would be read
    // in the system's own encoding on Windows. In these literals a hex escape runs on over
    // following hex digits, so a letter from a to f must not come directly after one.
    const fs::path folder = dir / gf_pathFromUtf8("Z\xC3\xBCrich \xC3\xA9t\xC3\xA9");
    fs::create_directories(folder);
    writeFile(folder / "plain.xml", "<airports/>");

    encryptStream(g_dataKey, folder / "plain.xml", folder / gf_pathFromUtf8("a\xC3\xA9roports.enc"));
    ASSERT_TRUE(gf_streamDecrypt(folder / gf_pathFromUtf8("a\xC3\xA9roports.enc"), folder / "out.xml"));
    EXPECT_EQ(readFile(folder / "out.xml"), "<airports/>");
}

TEST(StreamCrypt, RemoveFileIfExists)
{
    TempDir dir("bwx-crypt");
    writeFile(dir / "file.xml", "x");
    // The folder is empty on purpose: std::filesystem::remove would delete it, so its survival
    // shows that the function checks for a regular kind of entry first. The missing file must pass
    // without an exception.
    fs::create_directories(dir / "folder.xml");

    gf_removeFileIfExists(dir / "file.xml");
    gf_removeFileIfExists(dir / "missing.xml");
    gf_removeFileIfExists(dir / "folder.xml");

    EXPECT_FALSE(fs::exists(dir / "file.xml"));
    EXPECT_TRUE(fs::is_directory(dir / "folder.xml"));
}

} // namespace
