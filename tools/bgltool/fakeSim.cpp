/*
 * Lays out a simulator installation on disk with one copied package and three generated ones.
 * gf_layFakeSim checks the options, then builds two BGL descriptions in memory with
 * gf_syntheticZurich, which turns a stand file into an airport record, and only then starts
 * writing. The paths it settles on are collected in a FakeSim, filled step by step because the
 * later ones derive from the app-data roots, and returned to the caller. Failures are thrown, and
 * what was written before them stays.
 */
#include "tools/bgltool/fakeSim.h"

#include "core/fileUtil.h"
#include "core/geodesy.h"
#include "core/textConvert.h"
#include "tools/parking/groundnet.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace bglwriter {
namespace {

namespace fs = std::filesystem;

// The field: 1,416 ft, and the reference point the stands are checked against.
constexpr std::int32_t ZURICH_ELEVATION_MM = 431597;
// Also written as the airport record's own position.
constexpr LatLon ZURICH_REFERENCE{47.458056, 8.548056};
constexpr double ZURICH_MAX_STAND_DIST_M = 5000.0;

constexpr std::uint8_t GA_TYPE = 2;
constexpr std::uint8_t GATE_TYPE = 9; // a gate, no ramp stand
constexpr std::uint8_t CARGO_TYPE = 5;
// Name code of the letter A; the other gate letters follow in order.
constexpr std::uint8_t LETTER_CODE_A = 12;
// Ramp stands get one of two prefix codes, so a GAWEST stand and another ramp stand with the same
// number still differ.
constexpr std::uint8_t BARE_CODE = 0;
constexpr std::uint8_t BARE_CODE_OTHER = 11;
constexpr char CARGO_LETTER = 'T';

// A fixed layout.json date, so every run writes the same bytes.
constexpr std::uint64_t LAYOUT_DATE = 132500000000000000;

// The trailing decimal digits of a label: "GAEAST3_10" -> 10, "A02" -> 2.
std::uint16_t lf_trailingNumber(const std::string& label)
{
    // Ends up at the first of the trailing digits, or at the label's end when there are none, in
    // which case the result is 0.
    std::size_t start = label.size();
    while (start > 0 && label[start - 1] >= '0' && label[start - 1] <= '9') {
        --start;
    }
    unsigned value = 0;
    for (std::size_t i = start; i < label.size(); ++i) {
        value = value * 10 + static_cast<unsigned>(label[i] - '0');
        // Tested after each digit, so value never exceeds 4095 * 10 + 9 = 40959 before the throw
        // and a long run of digits cannot wrap around to a small number. 4095 is the largest
        // number the parking entry's 12 bits hold.
        if (value > 4095) {
            throw std::runtime_error(fmt::format("stand {}: the number does not fit 12 bits", label));
        }
    }
    return static_cast<std::uint16_t>(value);
}

// Expects a stand that is not a helipad; gf_syntheticZurich sorts those out first.
BglParking lf_zurichParking(const parkingtool::GroundnetStand& stand)
{
    BglParking entry;
    entry.number = lf_trailingNumber(stand.id);
    entry.radiusM = static_cast<float>(stand.radiusM);
    // Radians to degrees: a heading of pi / 2 becomes 90.
    entry.headingDeg = static_cast<float>(stand.headingRad / DEG_TO_RAD);
    entry.latDeg = stand.latDeg;
    entry.lonDeg = stand.lonDeg;
    entry.airlineCodes = stand.airlineCodes;
    // Returns before the letter check, because a ramp label such as "GAEAST3_10" starts with an
    // area name and its G must not be taken for a gate letter.
    if (stand.ramp) {
        entry.type = GA_TYPE;
        entry.nameCode = stand.id.starts_with("GAWEST") ? BARE_CODE_OTHER : BARE_CODE;
        return entry;
    }
    // '?' sorts before 'A', so an empty id takes the same throw as a wrong letter, and front() is
    // not called on an empty string.
    const char letter = stand.id.empty() ? '?' : stand.id.front();
    if (letter < 'A' || letter > 'W') {
        throw std::runtime_error(fmt::format("stand {}: no gate letter A-W", stand.id));
    }
    // "B31" gives 12 + 1 = 13; a T stand gives 12 + 19 = 31 and the cargo type. The highest, W,
    // gives 34, within the 6 bits of the name code.
    entry.nameCode = static_cast<std::uint8_t>(LETTER_CODE_A + (letter - 'A'));
    entry.type = letter == CARGO_LETTER ? CARGO_TYPE : GATE_TYPE;
    return entry;
}

void lf_writeText(const fs::path& path, std::string_view text)
{
    // The error code is dropped on purpose: without the folder the write fails and reports the
    // path.
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (!gf_writeFileAtomically(path, text)) {
        throw std::runtime_error(fmt::format("{}: cannot be written", gf_pathToUtf8(path)));
    }
}

// Copies a folder's files and subfolders, replacing files of the same names.
void lf_copyTree(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    // Made before the files, which need it as their target; an empty source folder is thus
    // reproduced too.
    fs::create_directories(to, ec);
    if (!fs::is_directory(from, ec)) {
        throw std::runtime_error(fmt::format("{}: no such folder", gf_pathToUtf8(from)));
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
        const fs::path target = to / entry.path().filename();
        if (entry.is_directory()) {
            lf_copyTree(entry.path(), target);
        } else if (!gf_copyFileOver(entry.path(), target, ec)) {
            throw std::runtime_error(
                fmt::format("{}: cannot be copied to {}", gf_pathToUtf8(entry.path()), gf_pathToUtf8(target)));
        }
    }
}

// Title and creator go into the JSON unescaped, so they must hold no quotes or backslashes. The
// doubled braces are fmt's escape for single ones.
std::string lf_manifest(std::string_view title, std::string_view creator)
{
    return fmt::format("{{\n"
                       "  \"dependencies\": [],\n"
                       "  \"content_type\": \"SCENERY\",\n"
                       "  \"title\": \"{}\",\n"
                       "  \"manufacturer\": \"\",\n"
                       "  \"creator\": \"{}\",\n"
                       "  \"package_version\": \"1.0.0\",\n"
                       "  \"minimum_game_version\": \"1.10.8\"\n"
                       "}}\n",
                       title, creator);
}

// A package of one BGL file with its manifest and a layout listing both.
void lf_writeZurichPackage(const fs::path& folder, const BglFile& bgl, std::string_view title, std::string_view creator)
{
    // Kept in a variable because layout.json states its size in bytes.
    const std::string manifest = lf_manifest(title, creator);
    lf_writeText(folder / "manifest.json", manifest);
    const fs::path bglPath = folder / gf_pathFromUtf8(ZURICH_BGL);
    gf_writeBglFile(bgl, bglPath);
    std::error_code ec;
    // Read back from disk, so the BGL file has to be written before layout.json. If the size
    // cannot be read, the layout lists 0.
    const auto bglSize = fs::file_size(bglPath, ec);
    lf_writeText(
        folder / "layout.json",
        fmt::format("{{\n  \"content\": [\n"
                    "    {{\n      \"path\": \"manifest.json\",\n      \"size\": {},\n      \"date\": {}\n    }},\n"
                    "    {{\n      \"path\": \"{}\",\n      \"size\": {},\n      \"date\": {}\n    }}\n"
                    "  ]\n}}\n",
                    manifest.size(), LAYOUT_DATE, ZURICH_BGL, ec ? 0 : bglSize, LAYOUT_DATE));
}

// The folder names that differ between the two simulators. The views point at string literals, so
// they stay valid after lf_simNames returns.
struct SimNames {
    std::string_view storePackage;
    std::string_view steamFolder;
    std::string_view official;
};

SimNames lf_simNames(bool msfs2020)
{
    if (msfs2020) {
        return {"Microsoft.FlightSimulator_8wekyb3d8bbwe", "Microsoft Flight Simulator", "Official"};
    }
    return {"Microsoft.Limitless_8wekyb3d8bbwe", "Microsoft Flight Simulator 2024", "Official2024"};
}

// Reads sim.appData and sim.localAppData, which must be set before the call. An empty result means
// the candidate has no UserCfg.opt.
fs::path lf_userCfgPath(const FakeSim& sim, SimCandidate candidate, const SimNames& names)
{
    // The same for both simulators, as is the boxed folder: with steam2 or boxed, a 2020 and a
    // 2024 layout in one profile share a single UserCfg.opt path.
    constexpr std::string_view DASHBOARD_PACKAGE = "Microsoft.FlightDashboard_8wekyb3d8bbwe";
    const fs::path localPackages = sim.localAppData / "Packages";
    switch (candidate) {
    case SimCandidate::Store: return localPackages / gf_pathFromUtf8(names.storePackage) / "LocalCache" / "UserCfg.opt";
    case SimCandidate::Steam1: return sim.appData / gf_pathFromUtf8(names.steamFolder) / "UserCfg.opt";
    case SimCandidate::Steam2: return localPackages / gf_pathFromUtf8(DASHBOARD_PACKAGE) / "LocalCache" / "UserCfg.opt";
    case SimCandidate::Boxed: return sim.localAppData / "MSFSPackages" / "UserCfg.opt";
    case SimCandidate::SteamPackages: return {};
    }
    return {};
}

} // namespace

// The match is exact and case-sensitive: "Store" gives nullopt, which lf_fakeSim reports as a bad
// value.
std::optional<SimCandidate> gf_simCandidateFromText(std::string_view text)
{
    static constexpr std::array<std::pair<std::string_view, SimCandidate>, 5> NAMES{{
        {"store", SimCandidate::Store},
        {"steam1", SimCandidate::Steam1},
        {"steam2", SimCandidate::Steam2},
        {"boxed", SimCandidate::Boxed},
        {"steam-packages", SimCandidate::SteamPackages},
    }};
    for (const auto& [name, candidate] : NAMES) {
        if (name == text) {
            return candidate;
        }
    }
    return std::nullopt;
}

// With update set, the airport has one parking stand fewer, so the two packages built from the
// same data can be told apart by their contents.
BglFile gf_syntheticZurich(const fs::path& dataDir, bool update)
{
    const parkingtool::GroundnetResult read = parkingtool::gf_readGroundnetFile(
        dataDir / "stands" / "lszh" / "LSZH.groundnet.xml", ZURICH_REFERENCE, ZURICH_MAX_STAND_DIST_M);
    if (!read.ok()) {
        throw std::runtime_error(read.error);
    }
    BglAirportRecord airport;
    airport.ident = "LSZH";
    airport.elevationMm = ZURICH_ELEVATION_MM;
    airport.latDeg = ZURICH_REFERENCE.lat;
    airport.lonDeg = ZURICH_REFERENCE.lon;
    airport.subRecords.emplace_back(BglName{"Zurich"});
    airport.subRecords.emplace_back(BglRaw{0x0033, std::string(6, '\0'), false});
    BglParkingList parking;
    // Helipads before the parking list: the reader stops at the first one.
    for (const parkingtool::GroundnetStand& stand : read.stands) {
        // Tested before anything else, so a helipad's label never meets the gate letter check. The
        // record wants a size across, not a radius: 6 m becomes 12 m.
        if (stand.heli) {
            airport.subRecords.emplace_back(
                BglHelipad{stand.latDeg, stand.lonDeg, static_cast<float>(2.0 * stand.radiusM)});
        } else {
            parking.entries.push_back(lf_zurichParking(stand));
        }
    }
    // pop_back on an empty vector is undefined, hence the second test.
    if (update && !parking.entries.empty()) {
        parking.entries.pop_back();
    }
    // Added even when it has no entries; parking is moved from and must not be used after this.
    airport.subRecords.emplace_back(std::move(parking));

    BglFile file;
    // The braces follow the field order of BglSection: type, flags, subsections, no shared table.
    // The inner 0 means no padding before the record.
    file.sections.push_back({BGL_SECTION_AIRPORT, 1, {BglSubsection{{std::move(airport)}, 0}}, std::nullopt});
    // Another section after the airport, its record with a 16-bit size.
    file.sections.push_back(
        {0x25, 1, {BglSubsection{{BglRaw{0x000B, std::string(60, '\x34'), true}}, 0}}, std::nullopt});
    return file;
}

FakeSim gf_layFakeSim(const FakeSimOptions& options)
{
    if (options.profile.empty()) {
        throw std::invalid_argument("fake-sim needs the folder for the app-data roots");
    }
    const bool steamPackages = options.candidate == SimCandidate::SteamPackages;
    // One comparison catches both mistakes: a root given with steam-packages (true != false) and
    // no root with another candidate (false != true).
    if (steamPackages != options.packageRoot.empty()) {
        throw std::invalid_argument(steamPackages ? "the Steam packages folder is its own package root: give no root"
                                                  : "fake-sim needs the package root");
    }
    if (steamPackages && options.installedPackagesPathText) {
        throw std::invalid_argument("the Steam packages folder has no UserCfg.opt to write a path into");
    }
    // Everything that reads the data first, so a wrong --data writes nothing.
    const BglFile zurich = gf_syntheticZurich(options.dataDir, false);
    const BglFile zurichUpdate = gf_syntheticZurich(options.dataDir, true);
    const fs::path oxford = options.dataDir / "bgl" / gf_pathFromUtf8(OXFORD_PACKAGE);
    std::error_code ec;
    // Checked here although lf_copyTree checks its source too, because by then UserCfg.opt would
    // already be written.
    if (!fs::is_directory(oxford, ec)) {
        throw std::runtime_error(fmt::format("{}: no such folder", gf_pathToUtf8(oxford)));
    }
    const SimNames names = lf_simNames(options.msfs2020);
    FakeSim sim;
    sim.appData = options.profile / "appdata";
    sim.localAppData = options.profile / "localappdata";
    // The Steam root lies inside the app-data folder, so appData has to be set first.
    sim.packageRoot =
        steamPackages ? sim.appData / gf_pathFromUtf8(names.steamFolder) / "Packages" : options.packageRoot;
    sim.userCfg = lf_userCfgPath(sim, options.candidate, names);
    // Both roots are made for each candidate, so the one it does not use exists as an empty
    // folder.
    fs::create_directories(sim.appData, ec);
    fs::create_directories(sim.localAppData, ec);
    if (!steamPackages) {
        // value_or asks whether a text was given, not whether it has content: an empty one is
        // written as it is.
        const std::string text = options.installedPackagesPathText.value_or(gf_pathToUtf8(sim.packageRoot));
        lf_writeText(sim.userCfg, fmt::format("{{Sound\n\tVolume 1.000000\n}}\nInstalledPackagesPath \"{}\"\n", text));
    }

    const fs::path community = sim.packageRoot / "Community";
    const fs::path oneStore = sim.packageRoot / gf_pathFromUtf8(names.official) / "OneStore";
    lf_copyTree(oxford, community / gf_pathFromUtf8(OXFORD_PACKAGE));
    // This package and the official one get the same airport, while the update package differs by
    // its missing stand; a reader of the root thus meets LSZH in three places.
    lf_writeZurichPackage(community / gf_pathFromUtf8(ZURICH_PACKAGE), zurich, "Zurich Airport - LSZH",
                          "Synthetic Scenery");
    lf_writeZurichPackage(community / gf_pathFromUtf8(ZURICH_UPDATE_PACKAGE), zurichUpdate,
                          "Zurich Airport - LSZH Update", "Synthetic Scenery");
    lf_writeZurichPackage(oneStore / gf_pathFromUtf8(ZURICH_OFFICIAL_PACKAGE), zurich, "Zurich Airport", "Microsoft");
    return sim;
}

} // namespace bglwriter
