// Finding the simulator's package folder in fake installations laid out
// under temporary roots, and the paths built below the install setting.
#include "scenery/install.h"

#include "core/knownFolder.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "tests/support/tempDir.h"
#include "tests/support/testEnvironment.h"
#include "tests/support/testFiles.h"
#include "tests/support/testSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The first segment of these paths, local or roaming, matches the two roots that
// lf_installRootsBelow passes to the detection, so a fixture written to STORE_2020 lies under the
// localAppData root.
const std::string STORE_2020 = "local/Packages/Microsoft.FlightSimulator_8wekyb3d8bbwe/LocalCache/UserCfg.opt";
const std::string STORE_2024 = "local/Packages/Microsoft.Limitless_8wekyb3d8bbwe/LocalCache/UserCfg.opt";
const std::string STEAM1_2020 = "roaming/Microsoft Flight Simulator/UserCfg.opt";
const std::string STEAM2 = "local/Packages/Microsoft.FlightDashboard_8wekyb3d8bbwe/LocalCache/UserCfg.opt";
const std::string BOXED = "local/MSFSPackages/UserCfg.opt";
// Unlike the files above, these name package folders that the detection accepts directly: in the
// first table row this folder wins although a UserCfg.opt names pkg.
const std::string STEAM_PACKAGES_2020 = "roaming/Microsoft Flight Simulator/Packages";
const std::string STEAM_PACKAGES_2024 = "roaming/Microsoft Flight Simulator 2024/Packages";

struct InstallFile {
    std::string path; // below the case's folder, UTF-8
    // The temporary folder is known only at run time, so the token is replaced when the file is
    // written.
    std::string text; // "{root}" stands for the case's folder, UTF-8
};

struct DetectionCase {
    const char* name;
    bool msfs2020;
    std::vector<std::string> folders; // below the case's folder, UTF-8
    std::vector<InstallFile> files;
    std::string expected;               // below the case's folder; "" for no result
    // These parts may hold "{root}" too; the test replaces it before searching, as it does for
    // notLogged.
    std::vector<std::string> logged;    // parts of lines the log must hold
    std::vector<std::string> notLogged; // parts no line may hold
};

// Together the rows pin the search order: Steam packages, Store, Steam1, Steam2, Boxed. "Steam
// packages:" is logged even when Official is missing and the folder is passed over, so it does not
// mean acceptance. The first UserCfg.opt found ends the search even if its value is useless: in
// NamedFolderMissing the Steam2 file names a missing folder, the result is empty and "no Boxed"
// must not appear. A 2024 installation needs Official2024 beside Community; Official alone gives
// nothing.
const DetectionCase DETECTION_CASES[] = {
    {"SteamPackagesWin",
     true,
     {STEAM_PACKAGES_2020 + "/Community", STEAM_PACKAGES_2020 + "/Official", "pkg/Community", "pkg/Official"},
     {{STORE_2020, "InstalledPackagesPath \"{root}/pkg\"\n"}},
     STEAM_PACKAGES_2020,
     {"Steam packages:"},
     {"UserCfg.opt: InstalledPackagesPath="}},
    {"SteamWithoutOfficialFallsThroughStoreMissingSteam1Used",
     true,
     {STEAM_PACKAGES_2020 + "/Community", "pkg/Community", "pkg/Official"},
     {{STEAM1_2020, "Version 1\r\nInstalledPackagesPath \"{root}/pkg\"\r\n"}},
     "pkg",
     {"Steam packages:", "MSFS detection, no Store:", "UserCfg.opt: InstalledPackagesPath={root}/pkg"},
     {"no Steam1", "no Steam2", "no Boxed"}},
    {"FirstMatchingLineIsACommentWithoutQuotes",
     true,
     {"pkg/Community", "pkg/Official"},
     {{STORE_2020, "// InstalledPackagesPath is set below\nInstalledPackagesPath \"{root}/pkg\"\n"}},
     "",
     {"UserCfg.opt: InstalledPackagesPath=???"},
     {}},
    {"NamedFolderMissing",
     true,
     {},
     {{STEAM2, "InstalledPackagesPath \"{root}/gone\"\n"}},
     "",
     {"MSFS detection, no Steam1:", "UserCfg.opt: InstalledPackagesPath=???"},
     {"no Boxed"}},
    {"NoKeyLine", true, {"pkg/Community", "pkg/Official"}, {{BOXED, "{root}/pkg\n"}}, "", {"=???"}, {}},
    {"NonAsciiValueResolves",
     true,
     {"MSFS Zo\xc3\xab/Packages/Community", "MSFS Zo\xc3\xab/Packages/Official"},
     {{BOXED, "InstalledPackagesPath \"{root}/MSFS Zo\xc3\xab/Packages\"\n"}},
     "MSFS Zo\xc3\xab/Packages",
     {"no Store:", "no Steam1:", "no Steam2:", "InstalledPackagesPath={root}/MSFS Zo\xc3\xab/Packages"},
     {}},
    {"InvalidUtf8ValueGivesNothing",
     true,
     {"pkg\xff/Community", "pkg\xff/Official"},
     {{STORE_2020, "InstalledPackagesPath \"{root}/pkg\xff\"\n"}},
     "",
     {"not valid UTF-8", "InstalledPackagesPath=???"},
     {}},
    {"Msfs2024NeedsOfficial2024",
     false,
     {"pkg/Community", "pkg/Official"},
     {{STORE_2024, "InstalledPackagesPath \"{root}/pkg\"\n"}},
     "",
     {"InstalledPackagesPath={root}/pkg"},
     {"no Store:"}},
    {"Msfs2024SteamPackages",
     false,
     {STEAM_PACKAGES_2024 + "/Community", STEAM_PACKAGES_2024 + "/Official2024", STEAM_PACKAGES_2020 + "/Official"},
     {},
     STEAM_PACKAGES_2024,
     {"Steam packages:"},
     {}},
    {"Msfs2020IgnoresThe2024Files",
     true,
     {STEAM_PACKAGES_2024 + "/Community", STEAM_PACKAGES_2024 + "/Official", "pkg/Community", "pkg/Official"},
     {{STORE_2024, "InstalledPackagesPath \"{root}/pkg\"\n"}},
     "",
     {"no Store:", "no Steam1:", "no Steam2:", "no Boxed:", "No UserCfg.opt found?"},
     {"Steam packages:"}},
    {"NothingFound",
     true,
     {"roaming", "local"},
     {},
     "",
     {"no Store:", "no Steam1:", "no Steam2:", "no Boxed:", "No UserCfg.opt found?"},
     {"Steam packages:", "InstalledPackagesPath="}},
};

// The text is taken by value, so the constant table rows stay unchanged and can be expanded again
// with another root.
std::string lf_replaceInstallRoot(std::string text, const std::string& root)
{
    const std::string token = "{root}";
    // The search resumes behind the inserted root, so a root that itself held the token could not
    // cause an endless loop. In a line starting InstalledPackagesPath "{root}/pkg" the token is at
    // 23; with the six-character root /tmp/a the next search starts at 29, on the slash.
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + root.size())) {
        text.replace(at, token.size(), root);
    }
    return text;
}

// Roaming goes first and local second; swapped, every fixture would be looked for under the wrong
// root. Nothing is created here, so a root may be missing on disk, as roaming is in
// NamedFolderMissing.
SimAppDataRoots lf_installRootsBelow(const fs::path& folder)
{
    return {folder / "roaming", folder / "local"};
}

// The part must lie within a single line; text that spans two log lines is not found.
bool lf_installLogHolds(const std::vector<std::string>& lines, const std::string& part)
{
    for (const auto& line : lines) {
        if (line.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void lf_layOutInstall(const fs::path& folder, const std::vector<std::string>& folders,
                      const std::vector<InstallFile>& files)
{
    const std::string root = gf_pathToUtf8(folder);
    for (const auto& sub : folders) {
#ifdef _WIN32
        // Only the exception matters, not the converted text. In InvalidUtf8ValueGivesNothing both
        // folders are skipped on Windows, and the expected result is empty either way.
        try {
            (void)gf_utf8ToUtf16(sub);
        } catch (const std::exception&) {
            continue; // Windows has no such name; natively it stands ready to be misread
        }
#endif
        fs::create_directories(folder / gf_pathFromUtf8(sub));
    }
    for (const auto& file : files) {
        const fs::path path = folder / gf_pathFromUtf8(file.path);
        // A row therefore need not list the folders of its config files, and folders that exist
        // already do no harm.
        fs::create_directories(path.parent_path());
        testFiles::writeFile(path, lf_replaceInstallRoot(file.text, root));
    }
}

} // namespace

// Each row gets its own temporary folder and log capture, so neither files nor log lines of one
// row can satisfy or spoil the next.
TEST(PackagesDir, FoundFromSteamOrUserCfgInFakeInstallations)
{
    for (const auto& c : DETECTION_CASES) {
        SCOPED_TRACE(c.name);
        TempDir folder("bwx-install");
        testFiles::LogCapture log("bwx-install-log");
        lf_layOutInstall(folder.path(), c.folders, c.files);
        const std::string root = gf_pathToUtf8(folder.path());

        const fs::path found = gf_findPackagesDir(lf_installRootsBelow(folder.path()), c.msfs2020);

        // A row without a result must compare with an empty path; joining would give a path at the
        // case's folder instead.
        EXPECT_EQ(found, c.expected.empty() ? fs::path() : folder / gf_pathFromUtf8(c.expected));
        const std::vector<std::string> lines = log.linesContaining("");
        for (const auto& part : c.logged) {
            EXPECT_TRUE(lf_installLogHolds(lines, lf_replaceInstallRoot(part, root))) << "missing: " << part;
        }
        for (const auto& part : c.notLogged) {
            EXPECT_FALSE(lf_installLogHolds(lines, lf_replaceInstallRoot(part, root))) << "unexpected: " << part;
        }
        // A candidate may be reported missing once at most. Zero is fine too, because the search
        // can end before reaching it.
        for (const char* candidate : {"no Store:", "no Steam1:", "no Steam2:", "no Boxed:"}) {
            EXPECT_LE(log.linesContaining(candidate).size(), 1u) << candidate;
        }
    }
}

// Without a root there is nothing to look at: no candidate is made relative
// to the working folder, even where one would be valid.
TEST(PackagesDir, EmptyRootsGiveNoRelativeCandidates)
{
    TempDir folder("bwx-install");
    // Declared after the temporary folder, so it is destroyed first, while that folder still
    // exists.
    ScopedWorkingFolder working(folder.path());
    // The paths leave out roaming and local, so they are just what an empty root joined with a
    // candidate would name from the working folder.
    lf_layOutInstall(folder.path(),
                     {"Microsoft Flight Simulator/Packages/Community", "Microsoft Flight Simulator/Packages/Official",
                      "pkg/Community", "pkg/Official"},
                     {{"MSFSPackages/UserCfg.opt", "InstalledPackagesPath \"pkg\"\n"}});
    testFiles::LogCapture log("bwx-install-log");

    EXPECT_EQ(gf_findPackagesDir(SimAppDataRoots{}, true), fs::path());
    // The candidates are not even reported as missing; only the closing line appears, once.
    EXPECT_TRUE(log.linesContaining("MSFS detection, no").empty());
    EXPECT_EQ(log.linesContaining("No UserCfg.opt found?").size(), 1u);
}

// A candidate whose status cannot be read (here a link to itself) is logged
// and skipped; the next candidate still counts.
TEST(PackagesDir, UnreadableCandidateIsLoggedAndSkipped)
{
    TempDir folder("bwx-install");
    // The roaming folder must exist before the link can be created in it.
    lf_layOutInstall(folder.path(), {"roaming", "pkg/Community", "pkg/Official"},
                     {{STEAM2, "InstalledPackagesPath \"{root}/pkg\"\n"}});
    std::error_code error;
    const fs::path loop = folder / "roaming" / "Microsoft Flight Simulator";
    // Resolving a link to itself fails with an error other than "not found", which is the state
    // this test needs. The error_code overload lets systems that refuse symbolic links skip the
    // test instead of failing by exception.
    fs::create_directory_symlink(loop, loop, error);
    if (error) {
        GTEST_SKIP() << "no symbolic links here: " << error.message();
    }
    testFiles::LogCapture log("bwx-install-log");

    EXPECT_EQ(gf_findPackagesDir(lf_installRootsBelow(folder.path()), true), folder / "pkg");
    // The Steam packages folder and the Steam1 file lie below the loop.
    EXPECT_EQ(log.linesContaining("MSFS detection, cannot read").size(), 2u);
    // An unreadable candidate gets the "cannot read" line in place of the "no" line, not both.
    EXPECT_TRUE(log.linesContaining("no Steam1").empty());
    EXPECT_EQ(log.linesContaining("UserCfg.opt: InstalledPackagesPath=").size(), 1u);
}

// An unquoted first match comes back whole. That is why the detection row whose first match is a
// comment ends without a result, although a good line follows.
TEST(PackagesDir, UserCfgValueIsTheFirstKeyLinesQuotedText)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::optional<std::string> expected;
    };
    // The second key line in "quoted" is ignored. "unbalanced" gives an empty string, which the
    // optional keeps distinct from "no key line".
    const Case cases[] = {
        {"quoted", {"a", "InstalledPackagesPath \"D:\\MSFS\"", "InstalledPackagesPath \"E:\\\""}, "D:\\MSFS"},
        {"noQuotes", {"InstalledPackagesPath D:\\MSFS"}, "InstalledPackagesPath D:\\MSFS"},
        {"unbalanced", {"InstalledPackagesPath \"D:\\MSFS"}, ""},
        {"caseMatters", {"installedpackagespath \"D:\\MSFS\""}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gf_installedPackagesValue(c.lines), c.expected);
    }
}

// The test variables stand in for the two roots; the default detection then
// finds a fake installation without touching the user's folders.
TEST(PackagesDir, TestVariablesReplaceTheRoots)
{
    TempDir folder("bwx-install");
    lf_layOutInstall(folder.path(), {"pkg/Community", "pkg/Official"},
                     {{BOXED, "InstalledPackagesPath \"{root}/pkg\"\n"}});
    const bool wasMsfs2020 = g_msfs2020.load();
    // The fixture has Official but no Official2024, so it counts as an installation only with the
    // 2020 simulator selected.
    g_msfs2020.store(true);
    testEnv::set("BRINDLEWAX_TEST_SIM_APPDATA", gf_pathToUtf8(folder / "roaming"));
    testEnv::set("BRINDLEWAX_TEST_SIM_LOCALAPPDATA", gf_pathToUtf8(folder / "local"));

    // Both results are fetched before the variables are cleared below.
    const SimAppDataRoots roots = gf_simAppDataRoots();
    const fs::path found = gf_findPackagesDir();

    testEnv::set("BRINDLEWAX_TEST_SIM_APPDATA", std::nullopt);
    testEnv::set("BRINDLEWAX_TEST_SIM_LOCALAPPDATA", std::nullopt);
    g_msfs2020.store(wasMsfs2020);
    EXPECT_EQ(roots.appData, folder / "roaming");
    EXPECT_EQ(roots.localAppData, folder / "local");
    EXPECT_EQ(found, folder / "pkg");
    // The roots are asked for again after clearing, which shows that the earlier values were not
    // kept.
    const SimAppDataRoots defaults = gf_simAppDataRoots();
    EXPECT_EQ(defaults.appData, gf_appDataPath());
    EXPECT_EQ(defaults.localAppData, gf_localAppDataPath());
}

#ifndef _WIN32
// Natively a variable holds any bytes; Windows hands them over as UTF-16.
TEST(PackagesDir, TestVariableThatIsNotUtf8GivesNoRoot)
{
    testFiles::LogCapture log("bwx-install-log");
    // The byte 0xff never occurs in valid UTF-8.
    testEnv::set("BRINDLEWAX_TEST_SIM_APPDATA", std::string("/tmp/bad\xff"));
    const SimAppDataRoots roots = gf_simAppDataRoots();
    testEnv::set("BRINDLEWAX_TEST_SIM_APPDATA", std::nullopt);

    EXPECT_EQ(roots.appData, fs::path());
    EXPECT_EQ(log.linesContaining("BRINDLEWAX_TEST_SIM_APPDATA is not valid UTF-8").size(), 1u);
}
#endif

TEST(SimPath, JoinsTheSelectedSimulatorsSetting)
{
    struct Case {
        const char* name;
        bool msfs2020;
        std::string path2020;
        std::string path2024;
        // Without a root the whole result must be empty, not a relative "Community" that would
        // depend on the working folder.
        std::optional<std::string> expectedRoot; // nothing: an empty result
    };
    // An empty setting does not fall back to the other simulator's path, though that one is filled
    // in. In "notUtf8" the byte 0xeb announces a three-byte sequence, but the string ends there;
    // the valid row writes the same letter as 0xc3 0xab.
    const Case cases[] = {
        {"msfs2020", true, "/sim/2020", "/sim/2024", "/sim/2020"},
        {"msfs2024", false, "/sim/2020", "/sim/2024", "/sim/2024"},
        {"emptySettingGivesNoRoot", true, "", "/sim/2024", std::nullopt},
        {"empty2024Setting", false, "/sim/2020", "", std::nullopt},
        {"nonAscii", true, "/sim/MSFS Zo\xc3\xab", "", "/sim/MSFS Zo\xc3\xab"},
        {"notUtf8", false, "", "/sim/Zo\xeb", std::nullopt},
    };
    const bool wasMsfs2020 = g_msfs2020.load();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testFiles::LogCapture log("bwx-simpath-log");
        // The reset must precede the two set calls, or it would wipe the row's paths.
        testSettings::resetToDefaults();
        g_msfs2020.store(c.msfs2020);
        MSFS_INSTALL_PATH.set(c.path2020);
        MSFS_2024_INSTALL_PATH.set(c.path2024);

        const fs::path community = gf_simPath(g_communityName);

        EXPECT_EQ(community, c.expectedRoot ? gf_pathFromUtf8(*c.expectedRoot) / "Community" : fs::path());
        // Only the badly encoded row may warn, and just once; an empty setting passes without this
        // message.
        EXPECT_EQ(log.linesContaining("not valid UTF-8").size(), std::string(c.name) == "notUtf8" ? 1u : 0u);
    }
    // The selection is global, so the value found at the start is put back for later tests.
    g_msfs2020.store(wasMsfs2020);
    testSettings::resetToDefaults();
}
