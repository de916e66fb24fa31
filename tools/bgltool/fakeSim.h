#pragma once
// A fake simulator installation for the tests, the demo and the Wine test:
// the UserCfg.opt of one detection candidate (or the Steam packages folder)
// below stand-ins for the two app-data roots, and a package root with
// Official and Community holding the Oxford scenery and a synthetic Zurich.
#include "tools/bgltool/bglWriter.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bglwriter {

// Where the simulator's settings say the packages are. SteamPackages is the
// Steam folder's own Packages folder, which is the package root itself.
enum class SimCandidate { Store, Steam1, Steam2, Boxed, SteamPackages };

// "store", "steam1", "steam2", "boxed", "steam-packages"; nothing otherwise.
std::optional<SimCandidate> gf_simCandidateFromText(std::string_view text);

struct FakeSimOptions {
    bool msfs2020 = true;
    SimCandidate candidate = SimCandidate::Boxed;
    std::filesystem::path profile;     // appdata/ and localappdata/ are made below it
    std::filesystem::path packageRoot; // must be empty for SteamPackages
    // The exact text between the quotes of UserCfg.opt's InstalledPackagesPath
    // line; by default the package root as UTF-8.
    std::optional<std::string> installedPackagesPathText;
    std::filesystem::path dataDir; // the project's data/ folder
};

struct FakeSim {
    std::filesystem::path appData;      // profile/appdata
    std::filesystem::path localAppData; // profile/localappdata
    std::filesystem::path packageRoot;
    std::filesystem::path userCfg; // empty for SteamPackages
};

// Package folders below the root (2024 has Official2024 in place of Official).
inline constexpr std::string_view OXFORD_PACKAGE = "benjwri-egtk";                           // in Community
inline constexpr std::string_view ZURICH_PACKAGE = "synthetic-lszh-zurich";                  // in Community
inline constexpr std::string_view ZURICH_UPDATE_PACKAGE = "synthetic-lszh-zurich-update";    // sorts after it
inline constexpr std::string_view ZURICH_OFFICIAL_PACKAGE = "microsoft-airport-lszh-zurich"; // in Official*/OneStore
inline constexpr std::string_view ZURICH_BGL = "scenery/zurich.bgl";                         // in each Zurich package

// Lays the installation out, adding to what is there and replacing files of
// the same names. Throws std::runtime_error naming the path that failed and
// std::invalid_argument for contradicting options.
FakeSim gf_layFakeSim(const FakeSimOptions& options);

// The synthetic Zurich: an airport section holding LSZH, 1,416 ft, built
// from the 164 stands of the project's ground network (dataDir/stands/lszh),
// and a second section whose record has a 16-bit size. The update holds one
// stand fewer. Mapping of a stand:
//   Heli_ names       -> helipads of twice the stand's radius (16)
//   ga (GAEAST, GAWEST) -> type 2 with bare numbers: GAEAST name code 0,
//                        GAWEST name code 11, so "1" occurs six times
//   gate, letter X    -> type 9 (a gate), name code 12 + (X - 'A'): A02 becomes A2
//   test, the T group -> type 5 (cargo), name code 31
//   airline codes     -> the entry's codes, n = their number (85 stands)
// Throws std::runtime_error when the ground network cannot be read.
BglFile gf_syntheticZurich(const std::filesystem::path& dataDir, bool update);

} // namespace bglwriter
