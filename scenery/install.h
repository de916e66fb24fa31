#pragma once
// Where the simulator keeps its packages: the folder that holds Community and
// Official (Official2024 for MSFS 2024), found from the Steam folder or the
// simulator's UserCfg.opt.
#include <filesystem>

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
