#pragma once
// Where the simulator keeps its packages: the folder that holds Community and
// Official (Official2024 for MSFS 2024), found from the Steam folder or the
// simulator's UserCfg.opt.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The user's roaming and local application-data folders, as the simulator
// detection sees them. The test variables BRINDLEWAX_TEST_SIM_APPDATA and
// BRINDLEWAX_TEST_SIM_LOCALAPPDATA replace them, for detection only.
struct SimAppDataRoots {
    std::filesystem::path appData;
    std::filesystem::path localAppData;
};
SimAppDataRoots gf_simAppDataRoots();

// The package root of the selected simulator, or an empty path. Never throws.
std::filesystem::path gf_findPackagesDir();
std::filesystem::path gf_findPackagesDir(const SimAppDataRoots& roots, bool msfs2020);

// The selected simulator's install-path setting joined with sub; an empty
// path when the setting is empty or not valid UTF-8.
std::filesystem::path gf_simPath(const std::filesystem::path& sub);

// The steps of the search, with the roots and the simulator passed in so that
// tests can lay out fake installations. Each existence test that cannot read
// a path's status logs the path and treats it as missing.

// Microsoft's package family name of the Store edition.
std::filesystem::path storePackageName(bool msfs2020);
// The simulator's folder under %APPDATA% (Steam edition).
std::filesystem::path steamFolderName(bool msfs2020);
// The first existing UserCfg.opt of the Store, Steam1, Steam2 and Boxed
// candidates, each missing one logged; else the Boxed one, which does not
// exist. An empty root gives no candidates below it; an empty path when
// none is left.
std::filesystem::path findUserCfgOpt(const SimAppDataRoots& roots, bool msfs2020);
// %APPDATA%/<steam folder>/Packages when it exists, else an empty path.
std::filesystem::path steamPackagesDir(const SimAppDataRoots& roots, bool msfs2020);
// The existing folder named by UserCfg.opt's InstalledPackagesPath line, else
// an empty path.
std::filesystem::path installedPackagesPathFromUserCfg(const SimAppDataRoots& roots, bool msfs2020);
// A non-empty existing folder holding Community and Official (Official2024).
bool isValidPackagesDir(const std::filesystem::path& dir, bool msfs2020);

// UserCfg.opt's value: the quoted text of the first line that names
// InstalledPackagesPath (the whole line when it has no quote); nothing when
// no line does.
std::optional<std::string> gf_installedPackagesValue(const std::vector<std::string>& lines);
// Text from a file or a setting as a path. Bytes that are not valid UTF-8
// are logged, naming where they came from, and give an empty path.
std::filesystem::path gf_checkedPathFromUtf8(std::string_view text, std::string_view source);
