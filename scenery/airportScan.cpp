#include "scenery/airportScan.h"

#include "core/controlPort.h"
#include "core/fileUtil.h"
#include "core/log.h"
#include "core/messageSink.h"
#include "core/metaInfo.h"
#include "core/parameterStore.h"
#include "core/parameters.h"
#include "core/stopState.h"
#include "core/taskRunner.h"
#include "core/textConvert.h"
#include "core/textUtil.h"
#include "parking/apfLocations.h"
#include "parking/apfPaths.h"
#include "scenery/bglReader.h"
#include "scenery/install.h"
#include "scenery/scanLedger.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

namespace {

namespace fs = std::filesystem;

std::atomic<std::uint64_t> g_tbloAirportCount{0};

// A path this long (UTF-16 units, as Windows counts) is reported and passed
// over: the simulator's own tools do not go there either.
constexpr std::size_t MAX_SCAN_PATH_UNITS = 250;

// The subfolders of one folder are listed by this many tasks per worker at
// most: enough to share them out, few enough that handing them over stays
// cheap.
constexpr std::size_t LISTING_TASKS_PER_WORKER = 4;

// Package kinds that hold no airport, matched below the root (case counts).
constexpr std::array<const char*, 13> SCAN_SKIP_WORDS{
    "tutorials",     "aircraft", "bushtrip", "discovery", "point-of-interest", "simobjects",        "vcockpits",
    "aig-aitraffic", "fsltl",    "gsx-pro",  "gsx-world", "landingchallenge",  "justflight-aicraft"};
constexpr std::array<const char*, 3> BGL_FILE_SKIP_WORDS{"statics", "AFCAD Updates", "_heliports"};

bool lf_hasScanWord(std::string_view text, std::string_view word)
{
    return text.find(word) != std::string_view::npos;
}

std::size_t lf_scanPathUnits(const fs::path& path)
{
    try {
        return path.u16string().size();
    } catch (const std::exception&) {
        return path.native().size();
    }
}

// The report: lines are appended on the scan's thread as each task's result
// is delivered, so the file reads in walk order.
class AirportScanReport final : public ReportSink {
public:
    void addLine(std::string line) override
    {
        const std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
    }
    // Writes the lines and empties the report.
    bool writeAndClear(const fs::path& file)
    {
        const std::lock_guard lock(m_mutex);
        std::error_code ignored;
        fs::create_directories(file.parent_path(), ignored);
        const bool written = gf_writeLinesToFile(m_lines, file);
        m_lines.clear();
        return written;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

struct AirportScanState {
    const AirportScanOptions& options;
    ScanLedger& ledger;
    AirportScanReport& report;
    TaskRunner& runner;   // the scan's one pool: starting threads costs more than many small tasks
    bool stopped = false; // a stop ended the walk before its end
};

bool lf_scanStopRequested(const AirportScanOptions& options)
{
    return options.stopRequested ? options.stopRequested() : (g_stopRequested.load() || g_closingDown.load());
}

// One BGL file, on a pool thread: read and decided, nothing written.
std::vector<ScanAction> lf_scanBglFile(const AirportScanOptions& options, const fs::path& file, const fs::path& root)
{
    AirportLinker linker(*options.data, options.msfs2020, file, root, options.findPublisher, options.searchManifest);
    try {
        if (options.readAirports) {
            options.readAirports(file, options.msfs2020, linker, linker);
        }
    } catch (const std::exception& e) {
        // The error names the offset; what was read before it stays.
        linker.addLine(fmt::format("{} airports search in {} aborted: {}", "===> ", gf_pathToUtf8(file), e.what()));
    }
    return std::move(linker.actions());
}

// What a folder's listing holds, in walk order: report lines, the BGL files
// that passed the pre-check, and subfolders left to a listing of their own.
struct WalkItem {
    enum class Kind : std::uint8_t { Line, File, Folder };
    Kind kind = Kind::Line;
    std::string text; // Line: the report line; File, Folder: the path below the root
    fs::path path;
};

struct FolderListing {
    std::vector<WalkItem> items;
    bool delivered = false;
};

// Lists a folder on a pool thread: the skip rules and the pre-check are
// applied here, so the scan's thread only hands the files on in walk order.
// A root, and a folder just below it that holds nothing but folders (a store
// folder such as OneStore), leave their subfolders to listings of their own,
// so that the packages are listed in parallel; any other folder is listed
// whole.
// What the listings of one root share; held by each listing task, so that a
// task still queued when the walk ends finds it.
struct WalkContext {
    WalkContext(const AirportScanOptions& scanOptions, std::string root)
        : options(scanOptions), rootText(std::move(root))
    {}
    const AirportScanOptions& options;
    std::string rootText;
    std::atomic<bool> ended{false}; // listings still queued then return at once
};

class FolderLister {
public:
    explicit FolderLister(const WalkContext& context) : m_context(context) {}

    std::vector<WalkItem> list(const fs::path& folder, const std::string& relative, int depth)
    {
        this->folder(folder, relative, depth);
        return std::move(m_items);
    }

private:
    void line(std::string text) { m_items.push_back(WalkItem{WalkItem::Kind::Line, std::move(text), {}}); }

    void folder(const fs::path& folder, const std::string& relative, int depth)
    {
        std::error_code ec;
        std::vector<std::pair<std::string, fs::directory_entry>> entries; // name as UTF-8, entry
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            entries.emplace_back(gf_pathToUtf8(it->path().filename()), *it);
        }
        if (ec) {
            line(fmt::format("{} airports search in folder {} aborted because of iterator problem: {}", "===> ",
                             gf_pathToUtf8(folder), ec.message()));
            return;
        }
        // By the UTF-8 bytes of the names: the same walk order everywhere.
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        const bool defer =
            depth == 0 || (depth == 1 && std::all_of(entries.begin(), entries.end(), [](const auto& e) {
                               std::error_code typeError;
                               return e.second.is_directory(typeError) && !e.second.is_symlink(typeError);
                           }));
        for (const auto& [name, entry] : entries) {
            if (m_context.ended.load()) {
                return;
            }
            try {
                this->entry(entry, relative.empty() ? name : relative + "/" + name, depth, defer);
            } catch (const std::exception& e) {
                line(fmt::format("{} airports search in folder {} aborted, cause: {}", "===> ", m_context.rootText,
                                 e.what()));
            }
        }
    }

    void entry(const fs::directory_entry& entry, const std::string& relative, int depth, bool defer)
    {
        const fs::path& path = entry.path();
        if (lf_scanPathUnits(path) >= MAX_SCAN_PATH_UNITS) {
            line(fmt::format("===> path of {} characters or more passed over: {}", MAX_SCAN_PATH_UNITS,
                             gf_pathToUtf8(path)));
            return;
        }
        if (isSkippedSceneryPath(relative)) {
            return;
        }
        std::error_code ec;
        const bool link = entry.is_symlink(ec);
        if (!ec && !link && entry.is_directory(ec)) {
            if (defer) {
                m_items.push_back(WalkItem{WalkItem::Kind::Folder, relative, path});
            } else {
                folder(path, relative, depth + 1);
            }
            return;
        }
        // Directory links are not followed; a linked file counts as its target.
        // Any other entry's type comes with the folder listing: no status call.
        const bool regular = link ? fs::is_regular_file(fs::status(path, ec)) : entry.is_regular_file(ec);
        if (ec) {
            line(fmt::format("===> {} could not be read: {}", gf_pathToUtf8(path), ec.message()));
            return;
        }
        if (!regular || !isBglExtension(gf_pathToUtf8(path.extension())) || isSkippedBglPath(relative)) {
            return;
        }
        const AirportScanOptions& options = m_context.options;
        if (options.hasAirportSection && !options.hasAirportSection(path)) {
            return;
        }
        m_items.push_back(WalkItem{WalkItem::Kind::File, relative, path});
    }

    const WalkContext& m_context;
    std::vector<WalkItem> m_items;
};

std::string lf_errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown error";
}

// A listing task's folder; an error that escapes the lister is its one line.
std::vector<WalkItem> lf_listOrReport(const WalkContext& context, const fs::path& folder, const std::string& relative,
                                      int depth)
{
    try {
        return FolderLister(context).list(folder, relative, depth);
    } catch (const std::exception& e) {
        return {WalkItem{
            WalkItem::Kind::Line,
            fmt::format("{} airports search in folder {} aborted, cause: {}", "===> ", context.rootText, e.what()),
            {}}};
    }
}

// One root's walk on the scan's thread: the listings run on the pool ahead
// of the walk, and the files go to the pool in walk order, so the results
// come back in walk order too.
class AirportWalk {
public:
    AirportWalk(AirportScanState& state, const fs::path& root, TaskRunner& runner)
        : m_state(state), m_root(root), m_context(std::make_shared<WalkContext>(state.options, gf_pathToUtf8(root))),
          m_runner(runner)
    {}

    // False when a stop ended the walk.
    bool run()
    {
        FolderListing top;
        top.items = FolderLister(*m_context).list(m_root, {}, 0);
        top.delivered = true;
        const bool walked = walk(top, 0);
        m_context->ended.store(true);
        return walked;
    }
    void end() { m_context->ended.store(true); }

private:
    bool walk(FolderListing& listing, int depth)
    {
        // Every subfolder's listing goes to the pool before this folder's files.
        const std::vector<std::shared_ptr<FolderListing>> subfolders = submitListings(listing.items, depth + 1);
        std::size_t next = 0;
        std::vector<std::string> lines;
        for (WalkItem& item : listing.items) {
            switch (item.kind) {
            case WalkItem::Kind::Line: lines.push_back(std::move(item.text)); break;
            case WalkItem::Kind::File:
                submitLines(lines);
                if (lf_scanStopRequested(m_state.options)) {
                    return false;
                }
                submitFile(item.path);
                break;
            case WalkItem::Kind::Folder: {
                submitLines(lines);
                const std::shared_ptr<FolderListing> sub = subfolders[next++];
                m_runner.deliverUntil([&sub] { return sub->delivered; });
                if (sub->delivered && !walk(*sub, depth + 1)) {
                    return false;
                }
                break;
            }
            }
        }
        submitLines(lines);
        return true;
    }

    // The listings of a folder's subfolders, a run of neighbours per task: a
    // task costs the scan's thread more than listing one small package does.
    std::vector<std::shared_ptr<FolderListing>> submitListings(const std::vector<WalkItem>& items, int depth)
    {
        struct Part {
            std::shared_ptr<FolderListing> listing;
            fs::path folder;
            std::string relative;
        };
        std::vector<Part> parts;
        for (const WalkItem& item : items) {
            if (item.kind == WalkItem::Kind::Folder) {
                parts.push_back(Part{std::make_shared<FolderListing>(), item.path, item.text});
            }
        }
        const std::size_t tasks = static_cast<std::size_t>(m_runner.workerCount()) * LISTING_TASKS_PER_WORKER;
        const std::size_t perTask = std::max<std::size_t>(1, (parts.size() + tasks - 1) / tasks);
        std::vector<std::shared_ptr<FolderListing>> listings;
        // The first runs are short, so that the walk does not wait long for
        // the first files.
        for (std::size_t first = 0, size = 1; first < parts.size(); first += size, size = std::min(size * 2, perTask)) {
            auto batch = std::make_shared<std::vector<Part>>(
                parts.begin() + static_cast<std::ptrdiff_t>(first),
                parts.begin() + static_cast<std::ptrdiff_t>(std::min(parts.size(), first + size)));
            for (const Part& part : *batch) {
                listings.push_back(part.listing);
            }
            m_runner.submit(TaskRunner::Job{[batch, context = m_context, depth] {
                                                for (Part& part : *batch) {
                                                    part.listing->items =
                                                        lf_listOrReport(*context, part.folder, part.relative, depth);
                                                }
                                            },
                                            [batch] {
                                                for (Part& part : *batch) {
                                                    part.listing->delivered = true;
                                                }
                                            },
                                            [batch](std::exception_ptr) {
                                                for (Part& part : *batch) {
                                                    part.listing->delivered = true;
                                                }
                                            }});
        }
        return listings;
    }

    // Lines of the listings reach the report in their place among the files.
    void submitLines(std::vector<std::string>& lines)
    {
        if (lines.empty()) {
            return;
        }
        AirportScanReport& report = m_state.report;
        m_runner.submit(TaskRunner::Job{[] {},
                                        [&report, lines = std::move(lines)]() mutable {
                                            for (std::string& line : lines) {
                                                report.addLine(std::move(line));
                                            }
                                        },
                                        [](std::exception_ptr) {}});
        lines.clear();
    }

    void submitFile(const fs::path& file)
    {
        const AirportScanOptions& options = m_state.options;
        AirportScanState& state = m_state;
        m_runner.submit<std::vector<ScanAction>>(
            [&options, file, root = m_root] { return lf_scanBglFile(options, file, root); },
            [&state](std::vector<ScanAction>&& actions) {
                gf_deliverScanActions(actions, state.options.targets, state.ledger, state.report);
            },
            [fileText = gf_pathToUtf8(file)](std::exception_ptr error) {
                std::vector<ScanAction> actions(1);
                actions[0].text = fmt::format("{} airports search in {} aborted: {}", "===> ", fileText,
                                              lf_errorText(std::move(error)));
                return actions;
            });
    }

    AirportScanState& m_state;
    const fs::path& m_root;
    std::shared_ptr<WalkContext> m_context;
    TaskRunner& m_runner;
};

// Walks one root; every task it started has ended and delivered when it
// returns. False when a stop ended the walk.
bool lf_scanFolderForAirports(AirportScanState& state, const fs::path& root)
{
    state.report.addLine("Scanning for addon airports in " + gf_pathToUtf8(root));
    TaskRunner& runner = state.runner;
    AirportWalk walk(state, root, runner);
    bool walked = true;
    try {
        walked = walk.run();
    } catch (const std::exception& e) {
        state.report.addLine(fmt::format("{} airports search in folder {} aborted because of iterator problem: {}",
                                         "===> ", gf_pathToUtf8(root), e.what()));
    }
    walk.end();
    // The files handed in are still read and written, also after a stop.
    runner.drain();
    return walked;
}

void lf_scanAirportRoots(AirportScanState& state)
{
    for (const fs::path& root : state.options.roots) {
        const std::string rootText = gf_pathToUtf8(root);
        if (rootText.empty()) {
            continue;
        }
        std::error_code ec;
        const fs::file_status status = fs::status(root, ec);
        if (!fs::exists(status)) {
            gf_reportMessage(rootText + " does not exist, skipped!");
        } else if (!fs::is_directory(status)) {
            gf_reportMessage(rootText + " is not a folder name, skipped!");
        } else if (!lf_scanFolderForAirports(state, root)) {
            state.stopped = true;
            return;
        }
    }
}

// TBLO is the program's own folder: emptied whole, each entry on its own.
void lf_prepareTblo(const fs::path& tblo)
{
    std::error_code ec;
    if (!fs::exists(tblo, ec)) {
        if (!fs::create_directories(tblo, ec) && ec) {
            gf_logAlert(fmt::format("{} could not be made: {}", gf_pathToUtf8(tblo), ec.message()));
        }
        return;
    }
    for (fs::directory_iterator it(tblo, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entryError;
        fs::remove_all(it->path(), entryError);
        if (entryError) {
            gf_logAlert(fmt::format("{} could not be removed: {}", gf_pathToUtf8(it->path()), entryError.message()));
        }
    }
    if (ec) {
        gf_logAlert(fmt::format("{} could not be emptied: {}", gf_pathToUtf8(tblo), ec.message()));
    }
}

void lf_removeTblo(const fs::path& tblo)
{
    std::error_code ec;
    fs::remove_all(tblo, ec);
    if (ec) {
        gf_logAlert(fmt::format("{} could not be removed: {}", gf_pathToUtf8(tblo), ec.message()));
    }
}

// What the copy of one generated third-party airport to TBLO found.
struct TbloCopy {
    bool copied = false;
    bool linked = false; // the code's link file lies beside it
    std::string alert;
};

// On a pool thread: the file goes to TBLO unless it names its maker.
TbloCopy lf_copyToTblo(const AirportScanOptions& options, const std::string& icao)
{
    const fs::path folder = options.targets.airportsFolder / options.targets.thirdpartyName;
    const fs::path file = folder / gf_icaoXmlPath(icao);
    TbloCopy result;
    if (!gf_airportCreatorInfo(file).empty()) {
        return result;
    }
    const fs::path target = options.tbloFolder / gf_icaoXmlPath(icao);
    std::error_code ec;
    if (!gf_copyFileOver(file, target, ec)) {
        result.alert = fmt::format("'{}' failed to copy '{}'", gf_pathToUtf8(file), gf_pathToUtf8(target));
        return result;
    }
    result.copied = true;
    result.linked = fs::exists(folder / gf_icaoTxtPath(icao), ec);
    return result;
}

// A generated third-party airport whose stock file may be learned off line
// is copied to TBLO; with a link beside it, the generated file goes. Only
// the scan's own, unchanged files are removed. The stock check runs on the
// scan's thread, the copies on the pool, and the log and the ledger see the
// results in the order of the codes.
void lf_offlineCandidates(AirportScanState& state, const std::vector<std::string>& codes)
{
    const AirportScanOptions& options = state.options;
    TaskRunner& runner = state.runner;
    for (const std::string& icao : codes) {
        const fs::path relative = options.targets.thirdpartyName / gf_icaoXmlPath(icao);
        const fs::path file = options.targets.airportsFolder / relative;
        try {
            std::error_code ec;
            if (icao == "KMCI" && gf_readAirportPublisher(file) == "TropicalSim") {
                if (!state.ledger.removeOwn(relative, ec) && ec) {
                    gf_logAlert(fmt::format("{} could not be removed: {}", gf_pathToUtf8(file), ec.message()));
                }
                continue;
            }
            if (!options.stockSuitable || !options.stockSuitable(icao)) {
                continue;
            }
        } catch (const std::exception& e) {
            gf_logAlert(fmt::format("off-line learning of {}: {}", icao, e.what()));
            continue;
        }
        runner.submit<TbloCopy>(
            [&options, icao] { return lf_copyToTblo(options, icao); },
            [&state, icao, relative, file](TbloCopy&& copy) {
                if (!copy.alert.empty()) {
                    gf_logAlert(copy.alert);
                }
                if (!copy.copied) {
                    return;
                }
                gf_logLine(fmt::format("{} copied to {}", icao,
                                       gf_pathToUtf8(state.options.tbloFolder / gf_icaoXmlPath(icao))));
                std::error_code ec;
                if (copy.linked && !state.ledger.removeOwn(relative, ec) && ec) {
                    gf_logAlert(fmt::format("{} could not be removed: {}", gf_pathToUtf8(file), ec.message()));
                }
            },
            [icao](std::exception_ptr error) {
                TbloCopy copy;
                copy.alert = fmt::format("off-line learning of {}: {}", icao, lf_errorText(std::move(error)));
                return copy;
            });
    }
    runner.drain();
}

void lf_processThirdpartyAirports(AirportScanState& state)
{
    const AirportScanOptions& options = state.options;
    std::vector<std::string> codes;
    for (const fs::path& file : gf_listXmlFiles(options.targets.airportsFolder / options.targets.thirdpartyName)) {
        std::string code = gf_pathToUtf8(file.stem());
        if (code.size() == 4 && gf_isScanAirportCode(code)) {
            codes.push_back(std::move(code));
        }
    }
    std::sort(codes.begin(), codes.end());
    lf_offlineCandidates(state, codes);
    const std::size_t count = gf_countFolderEntries(options.tbloFolder);
    g_tbloAirportCount.store(count);
    if (count == 0) {
        gf_logLine("All your third party airports are done, no off line learning needed.");
        lf_removeTblo(options.tbloFolder);
    } else {
        gf_logAlert(
            fmt::format("\nzip folder '{}', and mail to {}", gf_pathToUtf8(options.tbloFolder), BWX_SUPPORT_ADDRESS));
    }
}

bool lf_runAirportsScan(AirportScanState& state)
{
    const AirportScanOptions& options = state.options;
    gf_logLine(fmt::format("The scan will search {} folder{}", options.roots.size(),
                           gf_pluralSuffixSize(options.roots.size())));
    std::error_code ec;
    fs::remove(options.reportFile, ec);
    if (ec) {
        gf_logLine("problems with removing previous files (maybe still open?): " + ec.message());
    }
    g_tbloAirportCount.store(0);
    lf_scanAirportRoots(state);
    if (state.report.writeAndClear(options.reportFile)) {
        gf_logLine(gf_pathToUtf8(options.reportFile) + " written");
    } else {
        gf_logAlert(gf_pathToUtf8(options.reportFile) + " could not be written");
    }
    if (options.clearMessage) {
        options.clearMessage();
    }
    lf_processThirdpartyAirports(state);
    const bool written = g_airportsWritten.load();
    if (written) {
        gf_logLine("Airports scan successful");
    }
    return written;
}

} // namespace

std::uint64_t gf_tbloAirportCount()
{
    return g_tbloAirportCount.load();
}

void gf_resetAirportScanState()
{
    g_airportsWritten.store(false);
}

std::vector<fs::path> airportScanRoots(bool msfs2020)
{
    std::vector<fs::path> roots;
    roots.reserve(10);
    for (const fs::path& sub :
         msfs2020 ? std::vector<fs::path>{g_officialName, g_communityName} : std::vector<fs::path>{g_communityName}) {
        fs::path root = gf_simPath(sub);
        if (!root.empty()) {
            roots.push_back(std::move(root));
        }
    }
    return roots;
}

bool isBglExtension(std::string_view extension)
{
    return extension == ".BGL" || extension == ".bgl";
}

bool isSkippedSceneryPath(std::string_view relative)
{
    if (lf_hasScanWord(relative, gf_pathToUtf8(g_fsBaseName))) {
        return true;
    }
    return std::any_of(SCAN_SKIP_WORDS.begin(), SCAN_SKIP_WORDS.end(),
                       [relative](const char* word) { return lf_hasScanWord(relative, word); });
}

bool isSkippedBglPath(std::string_view relative)
{
    return std::any_of(BGL_FILE_SKIP_WORDS.begin(), BGL_FILE_SKIP_WORDS.end(),
                       [relative](const char* word) { return lf_hasScanWord(relative, word); });
}

AirportScanOptions gf_airportScanOptionsNow(const ReferenceData& data,
                                            std::function<bool(const std::string& icao)> stockSuitable)
{
    AirportScanOptions options;
    options.data = &data;
    options.msfs2020 = g_msfs2020.load();
    options.roots = airportScanRoots(options.msfs2020);
    options.workers = g_maxWorkers.load();
    options.targets = gf_scanTargetsNow();
    options.ledgerFile = g_sceneryLedgerFile;
    options.reportFile = g_airportsScanLogFile;
    options.tbloFolder = g_tbloFolder;
    options.hasAirportSection = [](const fs::path& file) { return bglHasAirportSection(file); };
    options.readAirports = [](const fs::path& file, bool msfs2020, AirportSink& airports, ReportSink& report) {
        gf_readBglAirports(file, msfs2020, airports, report);
    };
    options.findPublisher = gf_publisherLookup(data);
    options.searchManifest = gf_manifestLookup();
    options.stockSuitable = std::move(stockSuitable);
    options.setScanDue = [](bool due) {
        SCAN_AIRPORTS.set(due);
        gf_saveBoolParameter(SCAN_AIRPORTS);
        gf_setCheckbox(SCAN_AIRPORTS);
    };
    return options;
}

bool gf_scanAddonAirports(const AirportScanOptions& options)
{
    if (options.data == nullptr) {
        throw std::logic_error("airport scan without reference data");
    }
    if (options.showMessage) {
        options.showMessage("Scanning for addon airports ...");
    }
    gf_logLine(fmt::format("\n++++++++++++++++++++++++ airports scan {} starts +++++++++++++++++++++++++++++", ""));
    // The writer reads the tag; no task runs yet.
    g_simTag.set(options.msfs2020 ? "MSFS" : "MSFS2024");
    lf_prepareTblo(options.tbloFolder);
    AirportScanReport report;
    ScanLedger ledger(options.targets.airportsFolder, options.ledgerFile);
    ledger.load();
    // Every task has ended when the scan returns: finished below, or
    // cancelled and joined by its destructor when an error leaves.
    TaskRunner runner(options.workers);
    // Only the scan's own, unchanged files go; in MSFS 2024 my_simaddon
    // belongs to the data package.
    ledger.removeOwnFiles(options.targets.thirdpartyName, report, runner);
    if (options.msfs2020) {
        ledger.removeOwnFiles(options.targets.simaddonName, report, runner);
    }
    AirportScanState state{options, ledger, report, runner};
    if (!lf_runAirportsScan(state)) {
        gf_reportMessage("Warning: Scan has not found any add-on airports");
    }
    runner.finish();
    // A walk cut short has removed the scan's earlier files without writing
    // all of them again: the next start scans once more.
    if (state.stopped) {
        gf_logLine("Airports scan stopped before its end, it runs again at the next start");
    } else if (options.setScanDue) {
        options.setScanDue(false);
    }
    if (gf_countFolderEntries(options.tbloFolder) == 0) {
        lf_removeTblo(options.tbloFolder);
    }
    gf_logLine("-------------------------- airports scan ends    ----------------------------\n");
    return g_airportsWritten.load();
}
