/*
 * Finds the simulator's package root by probing a fixed order of candidate folders. The two
 * application-data roots are gathered first, then passed down through each step together with the
 * simulator choice. A Steam packages folder that passes validation ends the search; otherwise
 * UserCfg.opt is located, read and its folder put to the same validation. Failure travels as an
 * empty path, which the steps test before joining anything to it. The install-path setting is
 * resolved separately and does not take part in the search.
 */
#include "scenery/install.h"

#include "core/fileUtil.h"
#include "core/knownFolder.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "core/textUtil.h"

#include <fmt/format.h>

#include <cstdlib>
#include <exception>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A real UserCfg.opt is a few kilobytes; anything far larger is not one.
constexpr std::size_t MAX_USERCFG_BYTES = 1024 * 1024;

const char* const INSTALLED_PACKAGES_KEY = "InstalledPackagesPath";
// Used for both simulators, unlike the Store package name, which depends on the flag.
const char* const STEAM_DASHBOARD_PACKAGE = "Microsoft.FlightDashboard_8wekyb3d8bbwe";

// Three states, so that findUserCfgOpt logs a missing candidate itself but stays quiet about an
// unreadable one, which has been logged already.
enum class CandidatePresence { Missing, Present, Unreadable };

// Whether an entry of any kind is at the path. A status that cannot be read
// (no permission, a link loop, a name too long) is logged, so the candidate
// is skipped rather than ending the start.
CandidatePresence lf_candidatePresence(const fs::path& path)
{
    if (path.empty()) {
        return CandidatePresence::Missing;
    }
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // Tested before ec, because a library may set ec for a plain missing file too; the other order
    // would raise an alert for each absent candidate. Links are followed, so a link to nothing
    // counts as missing.
    if (status.type() == fs::file_type::not_found) {
        return CandidatePresence::Missing;
    }
    if (ec || status.type() == fs::file_type::none) {
        gf_logAlert(fmt::format("MSFS detection, cannot read {}: {}", gf_pathToUtf8(path), ec.message()));
        return CandidatePresence::Unreadable;
    }
    return CandidatePresence::Present;
}

// Folds Missing and Unreadable into false, for callers that need no log line of their own about a
// missing path.
bool lf_candidateExists(const fs::path& path)
{
    return lf_candidatePresence(path) == CandidatePresence::Present;
}

// One test root variable; nothing when it is unset or empty.
std::optional<fs::path> lf_simRootFromEnv(const char* name)
{
#ifdef _WIN32
    // Widened char by char, which is right only for ASCII names such as the two passed here. The
    // wide lookup keeps a value with characters outside the code page intact.
    const std::wstring wideName(name, name + std::char_traits<char>::length(name));
    const wchar_t* value = _wgetenv(wideName.c_str());
    if (value == nullptr || *value == L'\0') {
        return std::nullopt;
    }
    return fs::path(value);
#else
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    // A value that is not valid UTF-8 gives an optional holding an empty path, not nullopt, so the
    // caller takes an empty root rather than falling back to the user's real folder.
    return gf_checkedPathFromUtf8(value, name);
#endif
}

// UserCfg.opt's lines, reading at most one byte past the limit; false when
// it cannot be opened or is larger.
bool lf_readUserCfgLines(const fs::path& path, std::vector<std::string>& lines)
{
    std::string bytes;
    if (!gf_readFileHead(path, MAX_USERCFG_BYTES, bytes)) {
        return false;
    }
    // The extra byte is what reveals an oversized file: 1048576 bytes pass, while 1048577 or more
    // arrive as 1048577 and are refused.
    if (bytes.size() > MAX_USERCFG_BYTES) {
        gf_logAlert(
            fmt::format("UserCfg.opt is larger than {} bytes, not read: {}", MAX_USERCFG_BYTES, gf_pathToUtf8(path)));
        return false;
    }
    std::istringstream stream(bytes);
    gf_readStreamLines(stream, lines);
    return true;
}

} // namespace

SimAppDataRoots gf_simAppDataRoots()
{
    SimAppDataRoots roots;
    // Each root is overridden on its own, so setting one variable leaves the other root at the
    // user's real folder.
    const std::optional<fs::path> appData = lf_simRootFromEnv("BRINDLEWAX_TEST_SIM_APPDATA");
    roots.appData = appData ? *appData : gf_appDataPath();
    const std::optional<fs::path> localAppData = lf_simRootFromEnv("BRINDLEWAX_TEST_SIM_LOCALAPPDATA");
    roots.localAppData = localAppData ? *localAppData : gf_localAppDataPath();
    return roots;
}

fs::path storePackageName(bool msfs2020)
{
    return msfs2020 ? "Microsoft.FlightSimulator_8wekyb3d8bbwe" : "Microsoft.Limitless_8wekyb3d8bbwe";
}

fs::path steamFolderName(bool msfs2020)
{
    // Names the parent of both the Steam1 UserCfg.opt and the Steam Packages folder, so a change
    // here moves both lookups.
    return msfs2020 ? "Microsoft Flight Simulator" : "Microsoft Flight Simulator 2024";
}

fs::path findUserCfgOpt(const SimAppDataRoots& roots, bool msfs2020)
{
    struct Candidate {
        const char* name;
        fs::path path;
    };
    const fs::path& local = roots.localAppData;
    const fs::path& roaming = roots.appData;
    // The order is the priority. Each empty root is caught before joining, since "Packages/..." on
    // its own would be a relative path, searched from the working directory.
    const Candidate candidates[] = {
        {"Store", local.empty() ? fs::path() : local / "Packages" / storePackageName(msfs2020) / "LocalCache"},
        {"Steam1", roaming.empty() ? fs::path() : roaming / steamFolderName(msfs2020)},
        {"Steam2", local.empty() ? fs::path() : local / "Packages" / STEAM_DASHBOARD_PACKAGE / "LocalCache"},
        {"Boxed", local.empty() ? fs::path() : local / "MSFSPackages"},
    };
    fs::path last;
    for (const Candidate& candidate : candidates) {
        if (candidate.path.empty()) {
            continue; // no root: gf_appDataPath has said so already
        }
        // Kept past the loop so that a failed search still returns a path. With only the roaming
        // root set, that is the Steam1 file; callers must test that it exists.
        last = candidate.path / "UserCfg.opt";
        switch (lf_candidatePresence(last)) {
        case CandidatePresence::Present: return last;
        case CandidatePresence::Missing:
            gf_logLine(fmt::format("MSFS detection, no {}:{}", candidate.name, gf_pathToUtf8(last)));
            break;
        case CandidatePresence::Unreadable: break;
        }
    }
    return last;
}

fs::path steamPackagesDir(const SimAppDataRoots& roots, bool msfs2020)
{
    if (roots.appData.empty()) {
        return {};
    }
    // Existence is enough here; whether the folder holds the expected subfolders is left to
    // isValidPackagesDir.
    const fs::path candidate = roots.appData / steamFolderName(msfs2020) / "Packages";
    if (!lf_candidateExists(candidate)) {
        return {};
    }
    gf_logLine(fmt::format("Steam packages:{}", gf_pathToUtf8(candidate)));
    return candidate;
}

std::optional<std::string> gf_installedPackagesValue(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) {
        // The first match decides, even if its folder later proves unusable. A line reading
        // InstalledPackagesPath "D:\Sim" gives D:\Sim.
        if (line.find(INSTALLED_PACKAGES_KEY) != std::string::npos) {
            return gf_extractQuoted(line);
        }
    }
    return std::nullopt;
}

fs::path gf_checkedPathFromUtf8(std::string_view text, std::string_view source)
{
    // Only whether the conversion throws matters, so its result is dropped. It must run before
    // gf_pathFromUtf8 to turn bad bytes into an empty path.
    try {
        (void)gf_utf8ToUtf16(text);
    } catch (const std::exception&) {
        gf_logAlert(fmt::format("{} is not valid UTF-8, not used as a path", source));
        return {};
    }
    return gf_pathFromUtf8(text);
}

fs::path installedPackagesPathFromUserCfg(const SimAppDataRoots& roots, bool msfs2020)
{
    const fs::path cfg = findUserCfgOpt(roots, msfs2020);
    if (!lf_candidateExists(cfg)) {
        gf_logLine("No UserCfg.opt found?");
        return {};
    }
    fs::path result;
    std::vector<std::string> lines;
    if (lf_readUserCfgLines(cfg, lines)) {
        if (const std::optional<std::string> value = gf_installedPackagesValue(lines)) {
            const fs::path path = gf_checkedPathFromUtf8(*value, "UserCfg.opt: InstalledPackagesPath");
            if (lf_candidateExists(path)) {
                result = path;
            }
        }
    }
    gf_logLine(fmt::format("UserCfg.opt: InstalledPackagesPath={}", result.empty() ? "???" : gf_pathToUtf8(result)));
    return result;
}

bool isValidPackagesDir(const fs::path& dir, bool msfs2020)
{
    if (dir.empty() || !lf_candidateExists(dir)) {
        return false;
    }
    return lf_candidateExists(dir / g_communityName) &&
           lf_candidateExists(dir / (msfs2020 ? g_officialName : g_official2024Name));
}

// Steam's packages folder comes first, as the simulator's own detection
// order has it: a Steam folder that is not a valid root (no Official) falls
// through to UserCfg.opt, so only a complete leftover Steam tree can win
// over the folder UserCfg.opt names.
fs::path gf_findPackagesDir(const SimAppDataRoots& roots, bool msfs2020)
{
    try {
        // Validated before UserCfg.opt is looked for, so a complete Steam tree means that file is
        // never opened. An exception in this step ends the whole search, without trying
        // UserCfg.opt.
        if (fs::path steam = steamPackagesDir(roots, msfs2020); isValidPackagesDir(steam, msfs2020)) {
            return steam;
        }
        if (fs::path installed = installedPackagesPathFromUserCfg(roots, msfs2020);
            isValidPackagesDir(installed, msfs2020)) {
            return installed;
        }
    } catch (const std::exception& e) {
        gf_logAlert(gf_formatWhereWhat("{} exception {}", "gf_findPackagesDir", e.what()));
    } catch (...) {
        gf_logAlert("gf_findPackagesDir exception unknown");
    }
    return {};
}

fs::path gf_findPackagesDir()
{
    // Needed besides the handlers of the other overload: gf_simAppDataRoots runs before that one
    // is entered, so its exceptions would escape.
    try {
        return gf_findPackagesDir(gf_simAppDataRoots(), g_msfs2020.load());
    } catch (const std::exception& e) {
        gf_logAlert(gf_formatWhereWhat("{} exception {}", "gf_findPackagesDir", e.what()));
    } catch (...) {
        gf_logAlert("gf_findPackagesDir exception unknown");
    }
    return {};
}

fs::path gf_simPath(const fs::path& sub)
{
    const StringParameter& setting = g_msfs2020.load() ? MSFS_INSTALL_PATH : MSFS_2024_INSTALL_PATH;
    const std::string text = setting.value();
    if (text.empty()) {
        return {};
    }
    const fs::path root = gf_checkedPathFromUtf8(text, setting.name());
    // An empty root must not be joined, or sub alone would become a relative path. An empty sub
    // returns the root as it is, since joining it would add a trailing separator.
    if (root.empty() || sub.empty()) {
        return root;
    }
    return root / sub;
}
