// The ledger of the scan's own files: a user's file, a user's subfolder and a
// file the user edited are never removed or replaced.
#include "scenery/scanLedger.h"
#include "core/fileUtil.h"
#include "core/taskRunner.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace {

namespace fs = std::filesystem;

// airports/ with the user's own files in my_thirdparty.
class LedgerTree {
public:
    // Lays the user's files before any ledger exists, so none of them can have an entry. EGTK.xml
    // carries the name a scan would generate, which makes name alone a wrong test of ownership.
    LedgerTree()
    {
        fs::create_directories(m_dir / "my_thirdparty" / "mine");
        testFiles::writeFile(m_dir / "my_thirdparty" / "XXXX.xml", "user airport");
        testFiles::writeFile(m_dir / "my_thirdparty" / "EGTK.xml", "user file named like a generated one");
        testFiles::writeFile(m_dir / "my_thirdparty" / "mine" / "notes.txt", "user notes");
    }

    // Each call loads a new ledger from the file on disk, as the next run of the program would.
    // Whatever a test sees through a second call must therefore have been saved by the first.
    ScanLedger ledger() const
    {
        ScanLedger ledger(m_dir.path(), ledgerFile());
        ledger.load();
        return ledger;
    }
    fs::path ledgerFile() const { return m_dir / "scan-ledger.txt"; }
    fs::path path(const fs::path& relative) const { return m_dir / relative; }
    std::string read(const fs::path& relative) const { return testFiles::readFile(m_dir / relative); }

    // Compares the contents, not just the presence, so a file replaced under its old name is
    // noticed too.
    void expectUserFilesUnchanged() const
    {
        EXPECT_EQ(read("my_thirdparty/XXXX.xml"), "user airport");
        EXPECT_EQ(read("my_thirdparty/EGTK.xml"), "user file named like a generated one");
        EXPECT_EQ(read("my_thirdparty/mine/notes.txt"), "user notes");
    }

private:
    TempDir m_dir{"bwx-ledger"};
};

} // namespace

TEST(ScanLedger, OnlyTheScansOwnUnchangedFilesAreRemoved)
{
    LedgerTree tree;
    {
        ScanLedger ledger = tree.ledger();
        // The path is taken and the contents differ, so the file is left alone and gets no entry.
        EXPECT_EQ(ledger.place("my_thirdparty/EGTK.xml", "generated"), LedgerPlace::UserFile);
        // This target is a folder. It counts as the user's like a file does, and nothing is
        // written.
        EXPECT_EQ(ledger.place("my_thirdparty/mine", "generated"), LedgerPlace::UserFile);
        EXPECT_EQ(ledger.place("my_thirdparty/LSZH.xml", "generated LSZH"), LedgerPlace::Written);
        EXPECT_EQ(ledger.place("my_thirdparty/LSZH.txt", "link"), LedgerPlace::Written);
        EXPECT_EQ(ledger.place("my_simaddon/LSZH.txt", "link"), LedgerPlace::Written);
        // Written again by a later file of the same code: still the scan's own.
        EXPECT_EQ(ledger.place("my_thirdparty/LSZH.xml", "update LSZH"), LedgerPlace::Written);
    }
    tree.expectUserFilesUnchanged();
    EXPECT_EQ(tree.read("my_thirdparty/LSZH.xml"), "update LSZH");
    // The entry still holds the hash of "link", so from here on the contents no longer match it.
    testFiles::writeFile(tree.path("my_thirdparty/LSZH.txt"), "edited by the user");

    // Loaded from disk again: the removal has only the saved entries to go by.
    ScanLedger next = tree.ledger();
    ReportLines report;
    next.removeOwnFiles("my_thirdparty", report);
    EXPECT_TRUE(report.lines.empty());
    EXPECT_FALSE(fs::exists(tree.path("my_thirdparty/LSZH.xml")));
    EXPECT_EQ(tree.read("my_thirdparty/LSZH.txt"), "edited by the user");
    tree.expectUserFilesUnchanged();
    // Other folders are left; the edited file has left the ledger for good.
    EXPECT_TRUE(fs::exists(tree.path("my_simaddon/LSZH.txt")));
    // A ledger line is the FNV-1a hash of the contents as 16 hex digits, a blank and the path
    // below the airports folder. Only the link in my_simaddon remains.
    EXPECT_EQ(testFiles::readLines(tree.ledgerFile()),
              std::vector<std::string>{fmt::format("{:016x} my_simaddon/LSZH.txt", gf_fnv1a64("link"))});
    // With its entry gone, the edited file is treated like one the scan never wrote, even though
    // the scan now offers the very text it had placed there before.
    EXPECT_EQ(tree.ledger().place("my_thirdparty/LSZH.txt", "link"), LedgerPlace::UserFile);
    EXPECT_EQ(tree.read("my_thirdparty/LSZH.txt"), "edited by the user");
}

TEST(ScanLedger, IdenticalContentCountsAsWrittenWithoutTakingTheFile)
{
    LedgerTree tree;
    ScanLedger ledger = tree.ledger();
    // The file already has the wanted contents, so nothing is written. No entry may be made
    // either: it would match the user's file, and the next removal would delete it.
    EXPECT_EQ(ledger.place("my_thirdparty/XXXX.xml", "user airport"), LedgerPlace::Unchanged);
    EXPECT_TRUE(ledger.entries().empty());
    ReportLines report;
    tree.ledger().removeOwnFiles("my_thirdparty", report);
    tree.expectUserFilesUnchanged();
}

// The entry is saved before the file is renamed into place, so a stop between the two leaves a
// ledger that is ahead of the folder. Both the old file and the ownership of it have to survive
// that.
TEST(ScanLedger, ACrashBetweenTheEntryAndTheRenameLosesNothing)
{
    LedgerTree tree;
    ASSERT_EQ(tree.ledger().place("my_thirdparty/LSZH.xml", "first"), LedgerPlace::Written);
    // The rename of the new content never happens, as after a crash.
    gf_setAtomicWriteFault([](AtomicWriteStep step, const fs::path& target) {
        // Answering true makes the step fail. The ledger's own rename is let through, so only the
        // airport files are stopped.
        return step == AtomicWriteStep::Rename && target.filename() != "scan-ledger.txt";
    });
    EXPECT_EQ(tree.ledger().place("my_thirdparty/LSZH.xml", "second"), LedgerPlace::Failed);
    EXPECT_EQ(tree.ledger().place("my_thirdparty/EGKB.xml", "never placed"), LedgerPlace::Failed);
    // The user's file is recognised before any write is tried, hence UserFile and not Failed.
    EXPECT_EQ(tree.ledger().place("my_thirdparty/EGTK.xml", "over a user's file"), LedgerPlace::UserFile);
    // The fault is global and has to be cleared before the ledger is used again, here and in later
    // tests.
    gf_setAtomicWriteFault(nullptr);
    EXPECT_EQ(tree.read("my_thirdparty/LSZH.xml"), "first");
    // The file still holds "first", so the entry must go on accepting that text after the failed
    // attempt with "second".
    EXPECT_TRUE(tree.ledger().owns("my_thirdparty/LSZH.xml"));

    ScanLedger next = tree.ledger();
    ReportLines report;
    next.removeOwnFiles("my_thirdparty", report);
    EXPECT_FALSE(fs::exists(tree.path("my_thirdparty/LSZH.xml")));
    tree.expectUserFilesUnchanged();
    // The entry for EGKB.xml, whose file was never placed, goes as well.
    EXPECT_TRUE(next.entries().empty());
}

TEST(ScanLedger, EntriesNeverReachOutsideTheirFolder)
{
    LedgerTree tree;
    // A second temporary folder, standing for any place on the disk beyond the airports folder.
    const TempDir outside("bwx-ledger-outside");
    testFiles::writeFile(outside / "victim.txt", "x");
    testFiles::writeFile(tree.path("victim.txt"), "x");
    // The hashes are the right ones for the files they aim at. If such an entry were accepted, the
    // contents would match and the file would be deleted, so only the refusal of the line protects
    // it.
    const std::string hash = fmt::format("{:016x}", gf_fnv1a64("x"));
    const std::string userHash = fmt::format("{:016x}", gf_fnv1a64("user airport"));
    // The lines in turn: a path that climbs to the airports folder, one that climbs on to the
    // other temporary folder, an absolute path, a hash of 15 digits, a hash with no blank before
    // the path, plain nonsense and an empty line. The two damaged hashes aim at a real user file,
    // so reading them leniently would cost that file.
    testFiles::writeFile(tree.ledgerFile(), hash + " my_thirdparty/../victim.txt\n" + hash + " my_thirdparty/../../" +
                                                outside.path().filename().string() + "/victim.txt\n" + hash + " " +
                                                (outside / "victim.txt").generic_string() + "\n" + userHash.substr(1) +
                                                " my_thirdparty/XXXX.xml\n" + userHash +
                                                "my_thirdparty/XXXX.xml\nnonsense\n\n");
    ScanLedger ledger = tree.ledger();
    EXPECT_TRUE(ledger.entries().empty());
    ReportLines report;
    ledger.removeOwnFiles("my_thirdparty", report);
    EXPECT_TRUE(fs::exists(outside / "victim.txt"));
    EXPECT_TRUE(fs::exists(tree.path("victim.txt")));
    tree.expectUserFilesUnchanged();
}

// Removed by several workers, each own file goes and each file the user
// edited stays, whatever task looks at it.
TEST(ScanLedger, ManyFilesRemovedBySeveralWorkersKeepTheUsersEdits)
{
    // One worker gives the plain order, four let the removals overlap; the outcome has to be the
    // same.
    for (const int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        LedgerTree tree;
        constexpr int FILES = 40;
        {
            ScanLedger ledger = tree.ledger();
            for (int i = 0; i < FILES; ++i) {
                ASSERT_EQ(ledger.place(fmt::format("my_thirdparty/Q{:03}.xml", i), fmt::format("generated {}", i)),
                          LedgerPlace::Written);
            }
        }
        // Edits files 0, 7, 14, 21, 28 and 35, so 6 of the 40 must stay and 34 must go.
        for (int i = 0; i < FILES; i += 7) {
            testFiles::writeFile(tree.path(fmt::format("my_thirdparty/Q{:03}.xml", i)), "edited by the user");
        }
        ScanLedger next = tree.ledger();
        ReportLines report;
        TaskRunner pool(workers);
        next.removeOwnFiles("my_thirdparty", report, pool);
        // Waits for the pool's tasks before the folder and the ledger are looked at.
        pool.finish();
        EXPECT_TRUE(report.lines.empty());
        for (int i = 0; i < FILES; ++i) {
            EXPECT_EQ(fs::exists(tree.path(fmt::format("my_thirdparty/Q{:03}.xml", i))), i % 7 == 0) << i;
        }
        // Edited files leave the ledger too, so no entry remains although six files do.
        EXPECT_TRUE(next.entries().empty());
        EXPECT_TRUE(testFiles::readLines(tree.ledgerFile()).empty());
        tree.expectUserFilesUnchanged();
    }
}
