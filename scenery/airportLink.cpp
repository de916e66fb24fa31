/*
 * Decides for each airport read from a BGL file whether its parking data comes from an archived
 * file or is generated from its own stands, and later writes the outcome. AirportLinker gets the
 * airports from the reader, looks up publisher and archive, and appends ScanAction records to its
 * own list, with no file written at that stage. gf_deliverScanActions then walks such a list,
 * sends text to the report or the log and places files through the ledger. A link action carries
 * its own fallback list, which is delivered when the link file cannot be placed. Actions must be
 * delivered in the order they were recorded, since report lines and files follow one another in
 * it.
 */
#include "scenery/airportLink.h"

#include "core/fileUtil.h"
#include "core/fnvHash.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "core/textUtil.h"
#include "parking/apfPaths.h"
#include "parking/apfWriter.h"
#include "refdata/airports.h"
#include "refdata/referenceData.h"
#include "scenery/scanLedger.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

std::atomic<bool> g_airportsWritten{false};

namespace {

namespace fs = std::filesystem;

// Serves both as the publisher name that findLink compares with and as the folder name in the
// archive path, so changing it changes which airports match as well as where their links point.
const std::string LINK_SIMADDON = "simaddon";
// The publisher value that ends findLink without any archive search. The airport then counts as
// not linked.
const std::string LINK_UNKNOWN = "unknown";

std::string lf_upperStem(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), gf_toUpper);
    return text;
}

// The kind needs no setting, as a ScanAction starts out as a Line.
ScanAction lf_reportAction(std::string text)
{
    ScanAction action;
    action.text = std::move(text);
    return action;
}

// Byte-wise by name, so that the file reads the same on every platform;
// stands of one name keep their order in the BGL file. The stands are moved,
// not copied: each carries its visit tables.
void lf_sortStands(AirportFile& airport)
{
    // Sorts indexes instead of the stands, so that each stand is moved once at the end. The index
    // also breaks ties, because std::sort does not keep the order of equal elements: ids B, A, A
    // give the order 1, 2, 0.
    std::vector<std::size_t> order(airport.stands.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const std::vector<ParkPos>& stands = airport.stands;
    std::sort(order.begin(), order.end(), [&stands](std::size_t a, std::size_t b) {
        return stands[a].id < stands[b].id || (stands[a].id == stands[b].id && a < b);
    });
    std::vector<ParkPos> sorted;
    sorted.reserve(order.size());
    for (const std::size_t i : order) {
        sorted.push_back(std::move(airport.stands[i]));
    }
    // The old vector holds only moved-from stands by now and must be replaced before anything
    // reads them. Its size is the same as before, which airportRead relies on when it reports the
    // count later.
    airport.stands = std::move(sorted);
}

// "Generated EGTK.xml: 80 positions" and the file itself, its stands sorted;
// nothing for an airport without stands. The line comes first, also when
// the write fails.
void lf_addGenerated(AirportFile& airport, std::uint32_t helipads, bool simaddon, std::vector<ScanAction>& actions)
{
    const std::size_t count = airport.stands.size();
    if (count == 0) {
        return;
    }
    const std::string helipadText =
        helipads == 0 ? std::string()
                      : fmt::format(", of which {} helipad{}", helipads, gf_pluralSuffix(std::int64_t{helipads}));
    actions.push_back(lf_reportAction(fmt::format("Generated {}: {} position{}{}", gf_icaoXmlName(airport.icao), count,
                                                  gf_pluralSuffixSize(count), helipadText)));
    ScanAction file;
    file.kind = ScanAction::Kind::GeneratedFile;
    file.icao = airport.icao;
    file.simaddon = simaddon;
    // Has to come before the rendering, which takes the stands in the order they have in the
    // airport.
    lf_sortStands(airport);
    // Here, in parallel: on the scan's thread it bounded the whole scan.
    file.text = gf_renderAirportFile(airport, APF_MODE_COMPLETE, ApfWriteSettings{}).value_or(std::string());
    // An empty text marks a failed rendering. It is still recorded, so that lf_deliverGenerated
    // can report the failure in its place among the other lines.
    file.textHash = gf_fnv1a64(file.text);
    actions.push_back(std::move(file));
}

fs::path lf_addonFolderName(const ScanTargets& targets, bool simaddon)
{
    return simaddon ? targets.simaddonName : targets.thirdpartyName;
}

// Places the link file, whose whole content is the archive path and a line end. Success returns at
// once; a user file in the way or a failed write is reported and falls through to the fallback
// actions.
void lf_deliverLink(ScanAction& action, const ScanTargets& targets, ScanLedger& ledger, ReportSink& report)
{
    // The ledger gets the path relative to the airports folder, while the full path below serves
    // the messages only.
    const fs::path relative = lf_addonFolderName(targets, action.simaddon) / gf_icaoTxtPath(action.icao);
    const std::string target = gf_pathToUtf8(targets.airportsFolder / relative);
    switch (ledger.place(relative, action.text + "\n")) {
    case LedgerPlace::Written:
    case LedgerPlace::Unchanged:
        // An unchanged file counts as well: a repeated scan that finds its files already in place
        // has still provided airport data.
        g_airportsWritten.store(true);
        if (action.simaddon) {
            report.addLine(fmt::format("{} airport {} linked to {}", LINK_SIMADDON, action.icao, action.text));
        } else {
            report.addLine(fmt::format("thirdparty airport {} linked to {}", action.icao, action.text));
        }
        return;
    case LedgerPlace::UserFile:
        report.addLine(fmt::format("===> {} is a user file: the link to {} is not written", target, action.text));
        break;
    case LedgerPlace::Failed:
        report.addLine(fmt::format("===> {} could not be written: {} is not linked", target, action.icao));
        break;
    }
    // Runs the fallback through the same delivery function, so generated files and report lines
    // are treated as at top level. For an airport that came from unrecognisedAirport the list is
    // empty and nothing more happens.
    gf_deliverScanActions(action.orElse, targets, ledger, report);
}

void lf_deliverGenerated(const ScanAction& action, const ScanTargets& targets, ScanLedger& ledger, ReportSink& report)
{
    const fs::path relative = lf_addonFolderName(targets, action.simaddon) / gf_icaoXmlPath(action.icao);
    const std::string target = gf_pathToUtf8(targets.airportsFolder / relative);
    // An empty text never reaches the ledger and is reported as a failure. The hash is normally
    // the one the task computed; it is worked out here only for an action that came without one.
    const LedgerPlace placed =
        action.text.empty()
            ? LedgerPlace::Failed
            : ledger.place(relative, action.text, action.textHash ? *action.textHash : gf_fnv1a64(action.text));
    switch (placed) {
    case LedgerPlace::Written:
    case LedgerPlace::Unchanged: g_airportsWritten.store(true); return;
    case LedgerPlace::UserFile:
        report.addLine(fmt::format("===> {} is a user file: the generated {} is not written", target,
                                   gf_icaoXmlName(action.icao)));
        return;
    case LedgerPlace::Failed: report.addLine(fmt::format("{}Generating {} did not succeed", "===> ", target)); return;
    }
}

} // namespace

// The returned function holds a reference to the data, so the data must outlive it and every
// AirportLinker it is given to.
PublisherLookup gf_publisherLookup(const ReferenceData& data)
{
    return [&data](const fs::path& bglFile, const fs::path& scanRoot, ReportSink& report) {
        return findPublisher(data, bglFile, scanRoot, report);
    };
}

ManifestLookup gf_manifestLookup()
{
    return [](const fs::path& file, const fs::path& scanRoot, ReportSink& report) {
        return gf_searchManifest(file, scanRoot, report);
    };
}

// The code becomes part of a file path, so separators, dots, blanks and lower-case letters are
// refused. Explicit ranges keep the test independent of the locale: "EHAM" and "7S3" pass, "eham"
// and "EH/M" do not.
bool gf_isScanAirportCode(std::string_view icao)
{
    return (icao.size() == 3 || icao.size() == 4) && std::all_of(icao.begin(), icao.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

// This archive is known by code only, with no stand count, so the caller's archived count stays at
// 0 for such airports.
std::optional<std::string> findSimaddonArchive(const ReferenceData& data, const std::string& icao, ReportSink& report)
{
    if (data.simaddonArchive.count(icao) > 0) {
        return "archive/" + LINK_SIMADDON + "/" + gf_icaoXmlName(icao);
    }
    report.addLine(fmt::format("{} does not exist as simaddon", icao));
    return std::nullopt;
}

// The return value and numberRead answer different questions: "EHAM" and "EHAMx" belong to EHAM
// but give no number, while "EHAM123" gives 123 and "EHAM-5" gives -5. The caller has to set count
// beforehand, as it is written only when a number was read.
bool isNumberedEntry(std::string_view entry, std::string_view icao, std::int32_t& count, bool& numberRead)
{
    numberRead = false;
    if (entry.substr(0, icao.size()) != icao) {
        return false;
    }
    // From the fifth character whatever the code's length, as the archive
    // lists have always been read.
    constexpr std::size_t NUMBER_AT = 4;
    std::size_t pos = NUMBER_AT;
    const bool negative = pos < entry.size() && entry[pos] == '-';
    pos += negative ? 1 : 0;
    // One more than the largest 32-bit value, 2147483648, which is valid only with a minus sign.
    // The 64-bit type lets the value pass this limit before it is tested.
    constexpr std::int64_t LIMIT = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t value = 0;
    std::size_t digits = 0;
    bool tooLarge = false;
    for (; pos < entry.size() && entry[pos] >= '0' && entry[pos] <= '9'; ++pos, ++digits) {
        value = value * 10 + (entry[pos] - '0');
        if (value > LIMIT) {
            tooLarge = true;
            // Holding the value here keeps the next multiplication by ten far inside 64 bits, even
            // for an endless row of digits.
            value = LIMIT + 1; // stays above the limit however many digits follow
        }
    }
    // The match still counts without a usable number. "EHAM-2147483648" is read, whereas
    // "EHAM2147483648" is not.
    if (digits == 0 || tooLarge || (!negative && value == LIMIT)) {
        return true;
    }
    count = static_cast<std::int32_t>(negative ? -value : value);
    numberRead = true;
    return true;
}

std::optional<std::string> findThirdpartyArchive(const ReferenceData& data, bool msfs2020, const std::string& publisher,
                                                 const std::string& icao, std::int32_t& archivedCount,
                                                 ReportSink& report, std::vector<std::string>& alerts)
{
    // Only blanks are replaced: "My Pub" becomes "My%20Pub". Whatever else the name contains is
    // judged by gf_isValidAirportLink once an entry matches.
    std::string escaped;
    for (const char c : publisher) {
        escaped += c == ' ' ? std::string("%20") : std::string(1, c);
    }
    const std::string path = "archive/thirdparty/" + escaped + "/" + gf_icaoXmlName(icao);
    const std::vector<ThirdpartyEntry>& list = msfs2020 ? data.thirdParties20 : data.thirdParties24;
    for (const ThirdpartyEntry& entry : list) {
        if (entry.pub != publisher) {
            continue;
        }
        for (const std::string& airport : entry.arpts) {
            bool numberRead = false;
            // The first matching entry settles the search, with or without a readable number. An
            // unreadable one only adds an alert, and the link is still returned.
            if (isNumberedEntry(airport, icao, archivedCount, numberRead)) {
                if (!numberRead) {
                    alerts.push_back(fmt::format("{} {} {} {}", publisher, icao, airport, "invalid number"));
                }
                if (!gf_isValidAirportLink(path)) {
                    report.addLine(fmt::format("===> {} cannot be a link", path));
                    return std::nullopt;
                }
                return path;
            }
        }
    }
    report.addLine(fmt::format("thirdparty {} {} does not exist", publisher, icao));
    return std::nullopt;
}

// Tries the ways from the most direct to the least and stops at the first code found. An empty
// result tells the caller to give the airport up.
std::string icaoOfUnrecognisedAirport(const ReferenceData& data, const fs::path& bglFile, const fs::path& scanRoot,
                                      const ManifestLookup& searchManifest, ReportSink& report)
{
    const std::string stem = lf_upperStem(gf_pathToUtf8(bglFile.stem()));
    // The length is tested before the lookup, so a longer stem such as "EHAM_SCENERY" is not taken
    // as a code.
    if (stem.size() == 4 && gf_findAirport(data, stem) != nullptr) {
        report.addLine(fmt::format("Not recognised airport has ICAO code '{}' as BGL stem", stem));
        return stem;
    }
    const std::string pathText = gf_pathToUtf8(bglFile);
    // An empty lookup function counts as no manifest. The path is compared with the known airports
    // only when a manifest was found but its title gave no code.
    if (const auto manifest = searchManifest ? searchManifest(bglFile, scanRoot, report) : std::nullopt) {
        if (std::string code = gf_airportCodeFromStem(data, manifest->title); !code.empty()) {
            report.addLine(
                fmt::format("Not recognised airport has ICAO '{}' in title '{}' of manifest", code, manifest->title));
            return code;
        }
        for (const Airport& airport : data.airports) {
            if (gf_textHasDashedCode(airport, pathText)) {
                report.addLine(
                    fmt::format("Not recognised airport has ICAO '{}' in BGL path '{}'", airport.code, pathText));
                return airport.code;
            }
        }
    }
    report.addLine(fmt::format("==================> Not recognised airport lost ... '{}'", pathText));
    return {};
}

// The text form is taken from the member, not from the parameter, which has been moved from by
// then. This works because m_bglFile is declared before m_bglText, and that order must be kept.
// The reference data is held by reference and must outlive the linker.
AirportLinker::AirportLinker(const ReferenceData& data, bool msfs2020, fs::path bglFile, fs::path scanRoot,
                             PublisherLookup findPublisher, ManifestLookup searchManifest)
    : m_data(data), m_msfs2020(msfs2020), m_bglFile(std::move(bglFile)), m_bglText(gf_pathToUtf8(m_bglFile)),
      m_scanRoot(std::move(scanRoot)), m_findPublisher(std::move(findPublisher)),
      m_searchManifest(std::move(searchManifest))
{}

void AirportLinker::addLine(std::string line)
{
    m_actions.push_back(lf_reportAction(std::move(line)));
}

// Sets the publisher fields also when no link results, since the callers read the publisher
// afterwards to choose the add-on folder.
std::optional<std::string> AirportLinker::findLink(AirportFile& airport, std::int32_t& archivedCount)
{
    // Stays 0 when no number is found, so any airport with at least one stand then has more than
    // the archive.
    archivedCount = 0;
    airport.BGLpath = m_bglText;
    PublisherInfo info;
    if (m_findPublisher) {
        // The linker itself is the report sink, so lines of the lookup land in the action list
        // ahead of what airportRead adds later.
        info = m_findPublisher(m_bglFile, m_scanRoot, *this);
    }
    airport.publisher = std::move(info.publisher);
    airport.manufacturer = std::move(info.manufacturer);
    airport.creator = std::move(info.creator);
    airport.title = std::move(info.title);
    if (airport.publisher == LINK_UNKNOWN) {
        return std::nullopt;
    }
    if (airport.publisher == LINK_SIMADDON) {
        return findSimaddonArchive(m_data, airport.icao, *this);
    }
    std::vector<std::string> alerts;
    auto link =
        findThirdpartyArchive(m_data, m_msfs2020, airport.publisher, airport.icao, archivedCount, *this, alerts);
    // Alerts are recorded as actions rather than logged here, which leaves the logging to the
    // delivery.
    for (std::string& alert : alerts) {
        ScanAction action;
        action.kind = ScanAction::Kind::Alert;
        action.text = std::move(alert);
        m_actions.push_back(std::move(action));
    }
    return link;
}

// Builds the fallback for every airport first, then records it directly when there is no link, or
// attaches it to the link action. With MSFS 2020 a linked airport may get a generated file on top:
// 80 stands against 75 archived ones adds the comparison line and the file, 75 against 80 adds
// neither.
void AirportLinker::airportRead(BglAirport&& airport)
{
    AirportFile& file = airport.file;
    if (!gf_isScanAirportCode(file.icao)) {
        addLine(fmt::format("===> airport code '{}' in {} cannot name a file: skipped", file.icao, m_bglText));
        return;
    }
    file.airport_name.clear();
    std::int32_t archived = 0;
    const std::optional<std::string> link = findLink(file, archived);
    const bool simaddon = file.publisher == LINK_SIMADDON;
    // Compared as signed 64-bit values, because the archived number can be negative. Against an
    // unsigned size, -1 would turn into a huge number and the test would fail for 80 stands.
    const bool moreThanArchived = static_cast<std::int64_t>(file.stands.size()) > archived;
    const auto parkposLine = [&file, archived] {
        return lf_reportAction(fmt::format("{}{} has {} parkpos while archived one has {}", "===> ", file.icao,
                                           file.stands.size(), archived));
    };
    // What follows when the airport is not linked, or its link file cannot
    // be written: its stands are the only source.
    std::vector<ScanAction> generated; // rendered once, used by either path
    // Comes after findLink, so the airport is rendered with its publisher fields filled and its
    // name cleared.
    lf_addGenerated(file, airport.helipads, simaddon, generated);
    std::vector<ScanAction> notLinked;
    for (std::string& line : airport.lines) {
        // Copied, not moved, because the MSFS 2020 branch below may use the same lines again.
        notLinked.push_back(lf_reportAction(line));
    }
    // Simaddon is left out because its archive has no counts: the archived number is always 0
    // there and the comparison would say nothing.
    if (moreThanArchived && !simaddon) {
        notLinked.push_back(parkposLine());
    }
    // Copied for the same reason: the generated actions may still be moved into the main list at
    // the end.
    notLinked.insert(notLinked.end(), generated.begin(), generated.end());
    if (!link) {
        std::move(notLinked.begin(), notLinked.end(), std::back_inserter(m_actions));
        return;
    }
    ScanAction linkFile;
    linkFile.kind = ScanAction::Kind::LinkFile;
    linkFile.text = *link;
    linkFile.icao = file.icao;
    linkFile.simaddon = simaddon;
    linkFile.orElse = std::move(notLinked);
    m_actions.push_back(std::move(linkFile));
    // MSFS 2024: a linked airport needs nothing of its stands.
    if (!m_msfs2020) {
        return;
    }
    for (std::string& line : airport.lines) {
        addLine(std::move(line));
    }
    if (moreThanArchived && !simaddon) {
        m_actions.push_back(parkposLine());
        std::move(generated.begin(), generated.end(), std::back_inserter(m_actions));
    }
}

// There are no stands to work with here, so the only possible result is a link. Without a code or
// an archived file, just the report lines remain.
void AirportLinker::unrecognisedAirport()
{
    addLine(fmt::format("\n==> Not recognised airport {}", m_bglText));
    AirportFile airport;
    airport.icao = icaoOfUnrecognisedAirport(m_data, m_bglFile, m_scanRoot, m_searchManifest, *this);
    if (airport.icao.empty()) {
        return;
    }
    // A code can come from the manifest title or the airport table, so its form is tested here
    // just as for a decoded airport.
    if (!gf_isScanAirportCode(airport.icao)) {
        addLine(fmt::format("===> airport code '{}' in {} cannot name a file: skipped", airport.icao, m_bglText));
        return;
    }
    // Needed only as an output for findLink; with no stands there is nothing to compare it with.
    std::int32_t archived = 0;
    if (const auto link = findLink(airport, archived)) {
        // Linked when its publisher has an archived file; never generated.
        ScanAction linkFile;
        linkFile.kind = ScanAction::Kind::LinkFile;
        linkFile.text = *link;
        linkFile.icao = airport.icao;
        linkFile.simaddon = airport.publisher == LINK_SIMADDON;
        m_actions.push_back(std::move(linkFile));
    }
}

// Copies the paths, so a delivery keeps its targets even if the globals change meanwhile. The
// add-on folders are reduced to their last component and must lie directly below the airports
// folder; with a trailing separator filename() would be empty.
ScanTargets gf_scanTargetsNow()
{
    return {g_airportsFolder, g_simaddonFolder.filename(), g_thirdpartyFolder.filename()};
}

// Uses the list up: line texts are moved out, so the same list cannot be delivered a second time.
void gf_deliverScanActions(std::vector<ScanAction>& actions, const ScanTargets& targets, ScanLedger& ledger,
                           ReportSink& report)
{
    for (ScanAction& action : actions) {
        switch (action.kind) {
        case ScanAction::Kind::Line: report.addLine(std::move(action.text)); break;
        case ScanAction::Kind::Alert: gf_logAlert(action.text); break;
        case ScanAction::Kind::LinkFile:
            // Tested again right before the code goes into a path. A link action that does not
            // pass is dropped without a line, together with its fallback.
            if (gf_isScanAirportCode(action.icao)) {
                lf_deliverLink(action, targets, ledger, report);
            }
            break;
        case ScanAction::Kind::GeneratedFile:
            if (gf_isScanAirportCode(action.icao)) {
                lf_deliverGenerated(action, targets, ledger, report);
            }
            break;
        }
    }
}
