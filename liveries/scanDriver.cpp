#include "liveries/scanDriver.h"

#include "core/controlPort.h"
#include "core/errors.h"
#include "core/fileUtil.h"
#include "core/log.h"
#include "core/metaInfo.h"
#include "core/parameterStore.h"
#include "core/parameters.h"
#include "core/stopState.h"
#include "core/taskRunner.h"
#include "core/textConvert.h"
#include "core/textUtil.h"
#include "liveries/liveryCache.h"
#include "scenery/install.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <exception>
#include <map>
#include <stdexcept>
#include <unordered_set>
#include <utility>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t MAX_FOLDER_INDEX = 10;
// A path this long (UTF-16 units, as Windows counts) is not descended into.
constexpr std::size_t MAX_DESCENT_PATH_UNITS = 250;

// Scenery and airport packages hold many files and no AI liveries.
constexpr std::array<const char*, 9> NO_DESCENT_WORDS{"airport",   "lvfr",     "mkstudios", "simwings", "fsdreamteam",
                                                      "navigraph", "flytampa", "inibuilds", "_CVT_"};

struct PackageFinder {
    std::vector<const char*> words;
    const char* label;
};
const PackageFinder AIG_FINDER{{"aig-aitraffic-oci"}, "AIG"};
const PackageFinder FSLTL_FINDER{{"fsltl-traffic-base"}, "FSLTL"};
const PackageFinder JF_FINDER{{"justflight-aircraft-traffic-fleet", "justflight-fstraffic-module"}, "JF"};
const PackageFinder USER_FINDER{{"user-aitraffic"}, "user-aitraffic"};

// The finder order for each choice of AI_PACKAGE_SELECTOR, by its position.
const std::array<std::array<const PackageFinder*, 3>, 6> PACKAGE_ORDER{{
    {&AIG_FINDER, &FSLTL_FINDER, &JF_FINDER},
    {&AIG_FINDER, &JF_FINDER, &FSLTL_FINDER},
    {&FSLTL_FINDER, &AIG_FINDER, &JF_FINDER},
    {&FSLTL_FINDER, &JF_FINDER, &AIG_FINDER},
    {&JF_FINDER, &AIG_FINDER, &FSLTL_FINDER},
    {&JF_FINDER, &FSLTL_FINDER, &AIG_FINDER},
}};

bool lf_contains(const std::string& text, const char* word)
{
    return text.find(word) != std::string::npos;
}

// The first package folder of the Community folder, by name, whose name holds
// a word of the finder and no "_CVT_".
void lf_findPackage(const std::vector<fs::path>& entries, const PackageFinder& finder, std::vector<fs::path>& folders)
{
    for (const fs::path& entry : entries) {
        const std::string name = gf_pathToUtf8(entry.filename());
        const bool named = std::any_of(finder.words.begin(), finder.words.end(),
                                       [&name](const char* word) { return lf_contains(name, word); });
        std::error_code ec;
        if (named && !lf_contains(name, "_CVT_") && fs::is_directory(entry, ec)) {
            gf_logLine(fmt::format("Automatic {} scan found folder: '{}'", finder.label, gf_pathToUtf8(entry)));
            folders.push_back(entry);
            return;
        }
    }
}

// One aircraft.cfg of the walk, or an entry the walk could not read.
struct WalkItem {
    fs::path path;
    std::string pathText;
    std::string failure;  // not empty: the entry is reported, not read
    bool subtree = false; // a folder walked and read whole by one task
};

// The length as Windows counts it; a name that is no valid text elsewhere
// counts in bytes.
std::size_t lf_pathUnits(const fs::path& path)
{
    try {
        return path.u16string().size();
    } catch (const std::exception&) {
        return path.native().size();
    }
}

bool lf_mayDescend(const fs::path& path, const std::string& pathText)
{
    if (lf_pathUnits(path) >= MAX_DESCENT_PATH_UNITS) {
        return false;
    }
    return std::none_of(NO_DESCENT_WORDS.begin(), NO_DESCENT_WORDS.end(),
                        [&pathText](const char* word) { return lf_contains(pathText, word); });
}

bool lf_isAircraftCfg(const fs::path& path)
{
    const auto upper = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
        return text;
    };
    return upper(gf_pathToUtf8(path.extension())) == ".CFG" && upper(gf_pathToUtf8(path.stem())) == "AIRCRAFT";
}

std::string lf_failureText(const std::string& pathText, const std::string& what)
{
    return fmt::format("{} could not be read: {}", pathText, what);
}

// Hands on each item as the walk meets it; false ends the walk.
using EmitItem = std::function<bool(WalkItem&&)>;

// Walks one folder, its entries sorted by name, links not followed. Errors are
// items of their own, so that they are reported in walk order too. False when
// emit ended the walk. With mayHandOn, the subfolders of a folder that has
// HAND_ON_FOLDERS or more are handed on as subtree items instead of walked
// here: listing the folders is most of the walk, and so it runs on the pool
// too. A folder of a few big packages is walked further down first, so that
// the pool gets many small subtrees rather than a few large ones.
constexpr std::size_t HAND_ON_FOLDERS = 8;

bool lf_walkFolder(const fs::path& folder, const std::string& folderText, const WalkHook& hook, const EmitItem& emit,
                   bool mayHandOn)
{
    std::error_code ec;
    // The entries keep the type the listing gave, so that most of them need
    // no status query of their own: the walk is the scan's serial part.
    std::vector<std::pair<std::string, fs::directory_entry>> entries; // UTF-8 text, entry
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        entries.emplace_back(gf_pathToUtf8(it->path()), *it);
    }
    if (ec) {
        return emit({folder, folderText, lf_failureText(folderText, ec.message())});
    }
    // By the UTF-8 bytes of the name, so that every platform walks alike.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    bool handOn = false;
    if (mayHandOn) {
        // By the listed types only: the decision depends on the tree alone.
        std::size_t folders = 0;
        for (const auto& [entryText, listed] : entries) {
            std::error_code typeError;
            folders += !listed.is_symlink(typeError) && listed.is_directory(typeError) ? 1 : 0;
        }
        handOn = folders >= HAND_ON_FOLDERS;
    }
    for (const auto& [entryText, listed] : entries) {
        const fs::path& entry = listed.path();
        if (hook) {
            if (const std::error_code injected = hook(entry)) {
                if (!emit({entry, entryText, lf_failureText(entryText, injected.message())})) {
                    return false;
                }
                continue;
            }
        }
        const bool link = listed.is_symlink(ec);
        const bool directory = !ec && !link && listed.is_directory(ec);
        if (ec) {
            if (!emit({entry, entryText, lf_failureText(entryText, ec.message())})) {
                return false;
            }
            continue;
        }
        if (directory) {
            if (lf_mayDescend(entry, entryText)) {
                if (handOn ? !emit({entry, entryText, {}, true})
                           : !lf_walkFolder(entry, entryText, hook, emit, mayHandOn)) {
                    return false;
                }
            }
            continue;
        }
        if (!lf_isAircraftCfg(entry)) {
            continue;
        }
        if (!link) {
            // Not a link: the listed type is the file's own.
            const bool regular = listed.is_regular_file(ec);
            if (ec) {
                if (!emit({entry, entryText, lf_failureText(entryText, ec.message())})) {
                    return false;
                }
            } else if (regular && !emit({entry, entryText, {}})) {
                return false;
            }
            continue;
        }
        // A linked aircraft.cfg is read when it leads to a file; a dangling one is reported.
        const fs::file_status target = fs::status(entry, ec);
        if (ec || !fs::exists(target)) {
            if (!emit({entry, entryText, lf_failureText(entryText, ec ? ec.message() : "dangling link")})) {
                return false;
            }
        } else if (fs::is_regular_file(target) && !emit({entry, entryText, {}})) {
            return false;
        }
    }
    return true;
}

CfgFileResult lf_failedFile(const std::string& text)
{
    CfgFileResult result;
    result.entries.push_back({ScanReport::InvalidCfgFile, text});
    result.alerts.push_back(text);
    return result;
}

CfgFileResult lf_failedByException(const std::string& pathText, const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return lf_failedFile(lf_failureText(pathText, e.what()));
    } catch (...) {
        return lf_failedFile(lf_failureText(pathText, "unknown error"));
    }
}

// The task of one file, on a pool thread.
CfgFileResult lf_readAndParse(std::uint32_t folderIndex, const WalkItem& item, const CfgParser& parse)
{
    if (!item.failure.empty()) {
        return lf_failedFile(item.failure);
    }
    // Read quietly here: what goes wrong reaches the log through the
    // collector, in walk order, whatever thread read the file.
    std::string bytes;
    if (!gf_readFileBytes(item.path, bytes)) {
        return lf_failedFile(lf_failureText(item.pathText, "not a readable text file"));
    }
    std::vector<std::string> lines;
    std::string error;
    if (!gf_decodeTextLines(gf_detectCharsetOfBytes(bytes), bytes, lines, &error)) {
        return lf_failedFile(lf_failureText(item.pathText, error.empty() ? "not a readable text file" : error));
    }
    return parse(folderIndex, item.pathText, lines);
}

// Takes each file's result in walk order: claims titles first come first
// served, keeps the report lines and writes the log lines.
class Collector {
public:
    void take(CfgFileResult&& result)
    {
        for (OfferedLivery& offered : result.offered) {
            if (m_titles.insert(offered.livery.title).second) {
                liveries.push_back(std::move(offered.livery));
            } else if (offered.onTaken) {
                reports.add(*offered.onTaken);
            }
        }
        for (const ScanReportEntry& entry : result.entries) {
            reports.add(entry);
        }
        for (const std::string& line : result.logLines) {
            gf_logLine(line);
        }
        for (const std::string& line : result.alerts) {
            gf_logAlert(line);
        }
    }

    std::vector<Livery> liveries;
    ScanReportLists reports;

private:
    std::unordered_set<std::string> m_titles;
};

bool lf_stopRequested(const LiveryScanSettings& settings)
{
    return settings.stopRequested ? settings.stopRequested() : (g_stopRequested.load() || g_closingDown.load());
}

// The task of one walk item, on a pool thread: one file, or a whole subtree
// walked and read in walk order. A stop ends a subtree early; the scan then
// writes nothing.
std::vector<CfgFileResult> lf_readItem(std::uint32_t folderIndex, const WalkItem& item,
                                       const LiveryScanSettings& settings)
{
    const auto readOne = [folderIndex, &settings](const WalkItem& file) {
        try {
            return lf_readAndParse(folderIndex, file, settings.parse);
        } catch (...) {
            return lf_failedByException(file.pathText, std::current_exception());
        }
    };
    std::vector<CfgFileResult> results;
    if (!item.subtree) {
        results.push_back(readOne(item));
        return results;
    }
    lf_walkFolder(
        item.path, item.pathText, settings.walkHook,
        [&](WalkItem&& file) {
            if (lf_stopRequested(settings)) {
                return false;
            }
            results.push_back(readOne(file));
            return true;
        },
        false);
    return results;
}

// Walks one folder and parses its files on the pool. False when a stop came.
bool lf_scanFolder(std::uint32_t folderIndex, const fs::path& folder, const LiveryScanSettings& settings,
                   Collector& collector)
{
    // The files are parsed while the walk goes on.
    TaskRunner runner(settings.workers);
    const bool walked = lf_walkFolder(
        folder, gf_pathToUtf8(folder), settings.walkHook,
        [&](WalkItem&& item) {
            if (lf_stopRequested(settings)) {
                return false;
            }
            std::string pathText = item.pathText;
            runner.submit<std::vector<CfgFileResult>>(
                [folderIndex, item = std::move(item), &settings] { return lf_readItem(folderIndex, item, settings); },
                [&collector](std::vector<CfgFileResult>&& results) {
                    for (CfgFileResult& result : results) {
                        collector.take(std::move(result));
                    }
                },
                [pathText = std::move(pathText)](std::exception_ptr error) {
                    std::vector<CfgFileResult> results;
                    results.push_back(lf_failedByException(pathText, error));
                    return results;
                });
            return true;
        },
        true);
    if (!walked) {
        runner.cancel();
        return false;
    }
    runner.finish();
    return true;
}

// Keeps, for each airline and type, only the liveries of the lowest folder
// index that has any.
void lf_prioritize(std::vector<Livery>& liveries)
{
    std::map<std::pair<std::string, std::string>, std::uint32_t> lowest;
    for (const Livery& livery : liveries) {
        auto [it, added] = lowest.try_emplace({livery.airl, livery.type}, livery.folderIndex);
        it->second = std::min(it->second, livery.folderIndex);
    }
    std::erase_if(liveries, [&lowest](const Livery& livery) {
        return livery.folderIndex > lowest.at({livery.airl, livery.type});
    });
}

void lf_postProcess(std::vector<Livery>& liveries, const LiveryScanSettings& settings,
                    std::vector<std::string>& conversions)
{
    if (settings.referenceData != nullptr) {
        conversions = gf_applyDbaseLiveData(*settings.referenceData, liveries);
    }
    if (settings.prioritize) {
        lf_prioritize(liveries);
    }
    std::stable_sort(liveries.begin(), liveries.end(), gf_liveryLess);
    liveries.erase(std::unique(liveries.begin(), liveries.end(), gf_sameLivery), liveries.end());
}

LiveryScanResult lf_scan(const LiveryScanSettings& settings, const LiveryScanHooks& hooks)
{
    g_simTag.set(settings.msfs2020 ? "MSFS" : "MSFS2024");
    if (hooks.showMessage) {
        hooks.showMessage(fmt::format("Scanning {} for liveries ...",
                                      settings.prioritize && !settings.automatic ? "prioritized " : ""));
    }
    gf_logLine(fmt::format("\n++++++++++++++++++++++++ liveries scan {} starts ++++++++++++++++++++++++++++++++",
                           settings.automatic ? "automatic" : "manual"));
    LiveryScanResult result = gf_scanLiveryFolders(gf_collectLiveryFolders(settings), settings);
    if (hooks.clearMessage && result.outcome != LiveryScanOutcome::Stopped) {
        hooks.clearMessage();
    }
    return result;
}

} // namespace

LiveryScanSettings gf_liveryScanSettingsNow()
{
    LiveryScanSettings settings;
    settings.automatic = LIG_AUTOMATIC.value();
    settings.prioritize = LIG_PRIORITIZE.value();
    settings.msfs2020 = g_msfs2020.load();
    settings.packageSelector = AI_PACKAGE_SELECTOR.value();
    settings.packageChoices = AI_PACKAGE_SELECTOR.choices();
    for (const StringParameter* folder : {&lfolder0, &lfolder1, &lfolder2, &lfolder3, &lfolder4, &lfolder5, &lfolder6,
                                          &lfolder7, &lfolder8, &lfolder9}) {
        settings.manualFolders.push_back(folder->value());
    }
    settings.communityFolder = gf_simPath(g_communityName);
    settings.workers = g_maxWorkers.load();
    settings.paths = gf_scanOutputPathsNow();
    return settings;
}

std::vector<fs::path> gf_collectLiveryFolders(const LiveryScanSettings& settings)
{
    std::vector<fs::path> folders;
    folders.reserve(MAX_FOLDER_INDEX);
    if (!settings.automatic) {
        for (const std::string& folder : settings.manualFolders) {
            if (!folder.empty()) {
                folders.push_back(gf_pathFromUtf8(folder));
            }
        }
        if (folders.empty()) {
            throw qrv::UserErrorException(48, "Set lfolder parameter(-s) to your liveries first, see Manual 5.1 (or "
                                              "check Liveries automatic)");
        }
        return folders;
    }
    const auto choice =
        std::find(settings.packageChoices.begin(), settings.packageChoices.end(), settings.packageSelector);
    const auto row = static_cast<std::size_t>(choice - settings.packageChoices.begin());
    if (choice == settings.packageChoices.end() || row >= PACKAGE_ORDER.size()) {
        throw std::runtime_error(fmt::format("{} not set", AI_PACKAGE_SELECTOR.name()));
    }
    // Throws the file-system error of a Community folder that cannot be listed.
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(settings.communityFolder)) {
        entries.push_back(entry.path());
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::path& a, const fs::path& b) { return gf_pathToUtf8(a) < gf_pathToUtf8(b); });
    for (const PackageFinder* finder : PACKAGE_ORDER[row]) {
        lf_findPackage(entries, *finder, folders);
    }
    lf_findPackage(entries, USER_FINDER, folders);
    return folders;
}

LiveryScanResult gf_scanLiveryFolders(const std::vector<fs::path>& folders, const LiveryScanSettings& settings)
{
    if (!settings.parse) {
        throw std::logic_error("livery scan without an aircraft.cfg parser");
    }
    gf_removePreviousScanFiles(settings.paths);
    if (settings.beforeWalk) {
        settings.beforeWalk();
    }
    Collector collector;
    std::uint32_t folderIndex = 0;
    std::size_t total = 0;
    bool stopped = false;
    for (const fs::path& folder : folders) {
        const std::string folderText = gf_pathToUtf8(folder);
        std::error_code ec;
        if (folderText.empty()) {
            continue;
        }
        if (!fs::exists(folder, ec)) {
            gf_logLine(folderText + " does not exist, skipped!");
            continue;
        }
        if (!fs::is_directory(folder, ec)) {
            gf_logLine(folderText + " is not a folder name, skipped!");
            continue;
        }
        folderIndex = std::min<std::uint32_t>(folderIndex + 1, MAX_FOLDER_INDEX);
        if (stopped || lf_stopRequested(settings) || !lf_scanFolder(folderIndex, folder, settings, collector)) {
            stopped = true;
            continue;
        }
        const std::size_t found = collector.liveries.size() - total;
        total = collector.liveries.size();
        if (found < 1) {
            gf_logLine(fmt::format("No liveries found in {}", folderText));
        } else {
            gf_logLine(fmt::format("{} liverie{} found in {}", found, gf_pluralSuffixSize(found), folderText));
        }
    }
    LiveryScanResult result;
    if (stopped || lf_stopRequested(settings)) {
        result.outcome = LiveryScanOutcome::Stopped;
        return result;
    }
    if (collector.liveries.empty()) {
        return result;
    }
    if (folders.size() > 1) {
        gf_logLine(fmt::format("{} in total", total));
    }
    std::vector<std::string> conversions;
    std::vector<Livery>& liveries = collector.liveries;
    lf_postProcess(liveries, settings, conversions);
    result.count = liveries.size();
    if (gf_writeLiveriesScanned(liveries, settings.paths.cacheFile)) {
        result.outcome = LiveryScanOutcome::Written;
    } else {
        result.outcome = LiveryScanOutcome::SaveFailed;
        result.liveries = std::move(liveries);
    }
    gf_writeScanReports(collector.reports, conversions, settings.paths);
    return result;
}

LiveryScanHooks gf_liveryScanHooksNow()
{
    LiveryScanHooks hooks;
    hooks.setScanDue = [](bool due) {
        SCAN_LIVERIES.set(due);
        gf_saveBoolParameter(SCAN_LIVERIES);
        gf_setCheckbox(SCAN_LIVERIES);
    };
    return hooks;
}

LiveryStart gf_scanLiveries(const LiveryScanSettings& settings, bool scanDue, bool cacheNeeded,
                            const LiveryScanHooks& hooks)
{
    const auto setScanDue = [&hooks](bool due) {
        if (hooks.setScanDue) {
            hooks.setScanDue(due);
        }
    };
    // A damaged cache is scanned again once; a second damaged one throws.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (scanDue) {
            LiveryScanResult scan = lf_scan(settings, hooks);
            switch (scan.outcome) {
            case LiveryScanOutcome::Stopped:
                // The cache is gone: the next start scans, and this one reads nothing.
                return {true, std::nullopt};
            case LiveryScanOutcome::NothingFound:
                if (settings.automatic) {
                    throw qrv::UserErrorException(43, "Automatic scan has not found any liveries, switch off "
                                                      "automatic and set lfolder parameter(-s), Manual 5.1");
                }
                throw qrv::UserErrorException(53, "no liveries found");
            case LiveryScanOutcome::SaveFailed:
                gf_logAlert("the livery cache could not be saved: the next start scans again");
                gf_logLine("\n++++++++++++++++++++++++ liveries scan ends ++++++++++++++++++++++++++++++++\n");
                return {false, cacheNeeded ? std::optional(std::move(scan.liveries)) : std::nullopt};
            case LiveryScanOutcome::Written:
                setScanDue(false);
                gf_logLine("\n++++++++++++++++++++++++ liveries scan ends ++++++++++++++++++++++++++++++++\n");
                break;
            }
        }
        if (!cacheNeeded) {
            return {};
        }
        if (attempt == 1) {
            return {false, gf_readLiveriesScanned(settings.paths.cacheFile)};
        }
        if (auto liveries = gf_readLiveriesScannedOrSetAside(settings.paths.cacheFile)) {
            return {false, std::move(liveries)};
        }
        setScanDue(true);
        scanDue = true;
    }
    return {};
}
