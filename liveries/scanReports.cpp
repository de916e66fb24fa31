/*
 * Turns the outcome of a livery scan into text files and log lines, and corrects the scanned
 * liveries from the reference data. The paths come from one ScanOutputPaths value, so removing and
 * writing a report agree on its place. Old files have to be removed before new reports are
 * written, or the new ones would be deleted. gf_applyDbaseLiveData has to run before
 * gf_writeScanReports, which takes the conversion lines it returns.
 */
#include "liveries/scanReports.h"

#include "core/fileUtil.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "core/textUtil.h"
#include "refdata/dbaseQueries.h"
#include "refdata/referenceData.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <system_error>

namespace {

const char* lf_reportFileName(ScanReport report)
{
    switch (report) {
    case ScanReport::NoFltsimSection: return "AircraftCfgWithNoFltsimSection.txt";
    case ScanReport::InvalidCfgFile: return "InvalidAircraftCfgFiles.txt";
    case ScanReport::IncompleteSection: return "IncompleFltsimSections.txt";
    case ScanReport::InvalidAirlineCode: return "InvalidAirlineCodes.txt";
    case ScanReport::InvalidAircraftCode: return "InvalidAircraftCodes.txt";
    case ScanReport::CodeFix: return "Fixes.txt";
    }
    // Reached only for a value without a case above; the empty name would make gf_scanReportFile
    // return the folder instead of a file, so a new report needs its own case.
    return "";
}

// The errors folder is shared with other steps: create it when missing.
bool lf_ensureFolder(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The error code decides, not the return value: create_directories also returns false when the
    // folder already exists, which is fine here.
    if (ec) {
        gf_logAlert(fmt::format("could not create {}: {}", gf_pathToUtf8(folder), ec.message()));
        return false;
    }
    return true;
}

// "{count} {what}, see {file}", or the failure when the file was not written.
void lf_writeAndLog(const std::vector<std::string>& lines, const std::filesystem::path& file,
                    const std::string& summary, std::size_t count)
{
    // When the folder cannot be created, the && skips the write, and the failure is logged below
    // together with the count.
    const bool written = lf_ensureFolder(file.parent_path()) && gf_writeLinesToFile(lines, file);
    // The summary is a parameter, so its placeholders are checked only at run time. The second one
    // takes the plural suffix; texts with a fixed plural use {:.0}, which consumes the suffix but
    // prints none of it, as in "3 code fixes".
    const std::string counted = fmt::format(fmt::runtime(summary), count, gf_pluralSuffixSize(count));
    if (written) {
        gf_logLine(fmt::format("{}, see {}", counted, gf_pathToUtf8(file)));
    } else {
        gf_logAlert(fmt::format("{}, could not write {}", counted, gf_pathToUtf8(file)));
    }
}

// Takes its own copy, so sorting for a file leaves the collected list in its original order.
std::vector<std::string> lf_sorted(std::vector<std::string> lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::string lf_flag(bool value)
{
    return value ? "true" : "false";
}

} // namespace

ScanOutputPaths gf_scanOutputPathsNow()
{
    // Fills the fields in declaration order: cache file, errors folder, info folder. All three are
    // paths, so the compiler would not notice a swap.
    return {g_liveriesScannedFile, g_errorsFolder, g_infoFolder};
}

std::filesystem::path gf_scanReportFile(const ScanOutputPaths& paths, ScanReport report)
{
    // Only the files without a fltsim section count as information; the other reports go to the
    // errors folder.
    const auto& folder = report == ScanReport::NoFltsimSection ? paths.infoFolder : paths.errorsFolder;
    return folder / lf_reportFileName(report);
}

std::filesystem::path gf_inlineRegcodesFile(const ScanOutputPaths& paths)
{
    return paths.errorsFolder / "InlineRegcodes.txt";
}

std::filesystem::path gf_conversionsFile(const ScanOutputPaths& paths)
{
    return paths.infoFolder / "AirlineModelConversions.txt";
}

void gf_removePreviousScanFiles(const ScanOutputPaths& paths)
{
    // The errors folder has to stay last, because remove deletes a directory only when it is
    // empty.
    const std::filesystem::path files[] = {gf_scanReportFile(paths, ScanReport::NoFltsimSection),
                                           paths.cacheFile,
                                           gf_inlineRegcodesFile(paths),
                                           gf_scanReportFile(paths, ScanReport::InvalidAirlineCode),
                                           gf_scanReportFile(paths, ScanReport::InvalidAircraftCode),
                                           gf_scanReportFile(paths, ScanReport::CodeFix),
                                           gf_scanReportFile(paths, ScanReport::InvalidCfgFile),
                                           gf_scanReportFile(paths, ScanReport::IncompleteSection),
                                           paths.errorsFolder};
    for (const auto& file : files) {
        std::error_code ec;
        // A file that does not exist is no error and stays silent. An errors folder that still
        // holds other files is kept, and that is logged.
        std::filesystem::remove(file, ec);
        if (ec) {
            gf_logLine(fmt::format("problems with removing previous files: {}: {}", gf_pathToUtf8(file), ec.message()));
        }
    }
}

// Changes the liveries in place. One livery can add up to three lines, for cargo, airline and
// type; one without a registration or with an unknown one stays as it is.
std::vector<std::string> gf_applyDbaseLiveData(const ReferenceData& data, std::vector<Livery>& liveries)
{
    std::vector<std::string> conversions;
    for (Livery& livery : liveries) {
        if (livery.atcid.empty()) {
            continue;
        }
        const auto record = gf_findRegcode(data, livery.atcid);
        if (!record) {
            continue;
        }
        // A flag has no empty state, so a known registration decides cargo in either direction,
        // unlike the texts below.
        if (livery.cargo != record->cargo) {
            // The line is built before the assignment, since it shows the old value. The title is
            // padded to 80 characters; a longer one is not cut.
            conversions.push_back(fmt::format("{:80} {} cargo {} => {}", livery.title, livery.atcid,
                                              lf_flag(livery.cargo), lf_flag(record->cargo)));
            livery.cargo = record->cargo;
        }
        const std::string& airline = record->opr.empty() ? record->airl : record->opr;
        if (!airline.empty() && livery.airl != airline) {
            conversions.push_back(
                fmt::format("{:80} {} airl {} => {}", livery.title, livery.atcid, livery.airl, airline));
            livery.airl = airline;
        }
        if (!record->type.empty() && livery.type != record->type) {
            conversions.push_back(
                fmt::format("{:80} {} model {} => {}", livery.title, livery.atcid, livery.type, record->type));
            livery.type = record->type;
        }
    }
    return conversions;
}

void gf_writeScanReports(const ScanReportLists& lists, const std::vector<std::string>& conversions,
                         const ScanOutputPaths& paths)
{
    const auto& airlines = lists.of(ScanReport::InvalidAirlineCode);
    const auto& aircraft = lists.of(ScanReport::InvalidAircraftCode);
    const auto& fixes = lists.of(ScanReport::CodeFix);
    const auto& cfgFiles = lists.of(ScanReport::InvalidCfgFile);
    const auto& sections = lists.of(ScanReport::IncompleteSection);
    const auto& noFltsim = lists.of(ScanReport::NoFltsimSection);
    const auto file = [&paths](ScanReport report) { return gf_scanReportFile(paths, report); };

    // Code fixes count as errors here, while noFltsim is left out because it appears under the
    // information heading.
    const bool noErrors = airlines.empty() && aircraft.empty() && fixes.empty() && cfgFiles.empty() && sections.empty();
    gf_logLine(noErrors ? "\nNo errors" : "\nErrors:");
    if (!airlines.empty()) {
        lf_writeAndLog(lf_sorted(airlines), file(ScanReport::InvalidAirlineCode), "{} invalid airline code{}",
                       airlines.size());
    }
    if (!aircraft.empty()) {
        lf_writeAndLog(lf_sorted(aircraft), file(ScanReport::InvalidAircraftCode), "{} invalid model code{}",
                       aircraft.size());
    }
    if (!fixes.empty()) {
        // The fixes keep the order they were found in.
        lf_writeAndLog(fixes, file(ScanReport::CodeFix), "{} code fixes{:.0}", fixes.size());
    }
    if (!cfgFiles.empty()) {
        lf_writeAndLog(lf_sorted(cfgFiles), file(ScanReport::InvalidCfgFile), "{} invalid aircraft.cfg files{:.0}",
                       cfgFiles.size());
    }
    if (!sections.empty()) {
        std::vector<std::string> unique = lf_sorted(sections);
        // std::unique drops only neighbouring duplicates, so it relies on the sort above.
        unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
        // The logged count includes repeats: a section collected twice gives one line in the file
        // but counts as 2.
        lf_writeAndLog(unique, file(ScanReport::IncompleteSection), "{} incomplete [fltsim.x] sections{:.0}",
                       sections.size());
    }
    gf_logLine("\nInformation:");
    if (!noFltsim.empty()) {
        lf_writeAndLog(lf_sorted(noFltsim), file(ScanReport::NoFltsimSection), "{} empty aircraft.cfg files{:.0}",
                       noFltsim.size());
    }
    if (!conversions.empty()) {
        // Written unsorted, so the up to three lines of one livery stay together.
        lf_writeAndLog(conversions, gf_conversionsFile(paths),
                       "{} liveries updated with real live data from dbase{:.0}", conversions.size());
    }
}
