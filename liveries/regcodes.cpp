/*
 * Ties aircraft registrations to livery titles in the livery database, from three sources: the
 * codes found in the scanned liveries, the encrypted AIG file and the user's text files.
 * gf_processRegcodes runs them in that order. Among scanned liveries the first owner of a code
 * keeps it, while a code merged from a file replaces an earlier one, so the user's files have the
 * last word. Both file kinds are read into RegcodeEntry lists, in which an entry without codes
 * names a title not to be used. gf_prepareDontUseTitles reads the same files to collect just those
 * titles. Reading errors are logged and what could be read is still used.
 */
#include "liveries/regcodes.h"

#include "core/fileUtil.h"
#include "core/log.h"
#include "core/messageSink.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "core/textUtil.h"
#include "liveries/liveryDatabase.h"
#include "refdata/streamCrypt.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <system_error>

namespace {

// A code outside these lengths is a typing error, never a registration.
constexpr std::size_t MIN_REGCODE_LENGTH = 3;
constexpr std::size_t MAX_REGCODE_LENGTH = 12;

const char* lf_liveryWord(std::size_t count)
{
    return count == 1 ? "livery" : "liveries";
}

// Looks at the first character alone, so "1", "true" and "Yes" all count as true. A missing
// attribute arrives from pugixml as an empty string, whose first character is the terminator, and
// gives false.
bool lf_xmlTrue(const char* text)
{
    const char c = text[0];
    return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}

// Comma-separated codes, trimmed, sorted and each once; empty pieces are no
// codes.
std::vector<std::string> lf_codes(std::string_view text)
{
    std::vector<std::string> codes;
    for (auto& code : gf_splitToList(text)) {
        if (!code.empty()) {
            codes.push_back(std::move(code));
        }
    }
    return codes;
}

const std::function<bool(const std::filesystem::path&, std::vector<RegcodeEntry>&)>&
lf_aigReader(const RegcodePaths& paths)
{
    // The default reader is static because a reference to it is returned. A local object would be
    // gone by the time the caller used it.
    static const std::function<bool(const std::filesystem::path&, std::vector<RegcodeEntry>&)> standard =
        readAigRegcodes;
    return paths.readAig ? paths.readAig : standard;
}

// Counts entries, not distinct titles: a title listed twice adds 2 to the count and one element to
// the set.
std::size_t lf_addDontUseTitles(const std::vector<RegcodeEntry>& entries, std::unordered_set<std::string>& titles)
{
    std::size_t added = 0;
    for (const auto& entry : entries) {
        if (entry.regcodes.empty()) {
            titles.insert(entry.title);
            ++added;
        }
    }
    return added;
}

void lf_writeReport(const std::vector<std::string>& lines, const std::filesystem::path& path, std::string_view done)
{
    if (gf_writeLinesToFile(lines, path)) {
        gf_logLine(done);
    } else {
        gf_logAlert(fmt::format("could not write '{}'", gf_pathToUtf8(path)));
    }
}

void lf_processAigRegcodes(LiveryDatabase& database, const RegcodePaths& paths, std::vector<std::string>& report)
{
    const std::string xmlText = gf_pathToUtf8(paths.aigXml);
    report.push_back(fmt::format("Processing file {}", xmlText));
    std::vector<RegcodeEntry> entries;
    // A failed read is reported, but the entries gathered before or around the error are merged
    // all the same.
    if (!lf_aigReader(paths)(paths.aigXml, entries)) {
        report.push_back(fmt::format("There were errors processing the AIG-regcode file '{}', see Log.txt", xmlText));
    }
    gf_mergeRegcodes(database, entries, report);
}

void lf_processMyRegcodes(LiveryDatabase& database, const RegcodePaths& paths, std::vector<std::string>& report)
{
    // A missing or empty folder of user files is normal and leaves no line in the report.
    if (gf_countFolderEntries(paths.myRegcodesFolder) == 0) {
        return;
    }
    const std::string folderText = gf_pathToUtf8(paths.myRegcodesFolder);
    report.push_back(fmt::format("Processing files in {}", folderText));
    std::vector<RegcodeEntry> entries;
    // False can mean one bad line among many good ones, so the entries are merged regardless.
    if (!processRegcodeFiles(paths.myRegcodesFolder, entries)) {
        gf_reportMessage(
            fmt::format("There were errors processing the regcode files in folder '{}', see Log.txt", folderText));
    }
    gf_mergeRegcodes(database, entries, report);
}

// The AIG file and the user's files; false when the AIG file did not
// decrypt, so that nothing was read and the old report stays.
bool lf_processOfflineRegcodes(LiveryDatabase& database, const RegcodePaths& paths, std::vector<std::string>& report)
{
    report.clear();
    if (!gf_streamDecrypt(paths.aigEnc, paths.aigXml)) {
        return false;
    }
    {
        // The guard is confined to this block so that the decrypted file is removed before the
        // user's files are processed, and also when reading it throws.
        const RemoveFileOnExit removePlain(paths.aigXml);
        lf_processAigRegcodes(database, paths, report);
    }
    // Has to come after the AIG file: merging replaces existing codes, which is how a user's line
    // overrides an AIG entry for the same registration.
    lf_processMyRegcodes(database, paths, report);
    gf_removeFileIfExists(paths.offlineReport);
    if (!report.empty()) {
        // This form throws when the folder cannot be made. The exception ends in the handler of
        // gf_processRegcodes, after the codes have already been merged.
        std::filesystem::create_directories(paths.offlineReport.parent_path());
        lf_writeReport(report, paths.offlineReport,
                       fmt::format("Offline regcode files processed, results can be found in '{}'",
                                   gf_pathToUtf8(paths.offlineReport)));
        if (!database.specialTitles().empty()) {
            gf_logLine(fmt::format("{} special liveries", database.specialTitles().size()));
        }
    }
    return true;
}

} // namespace

// The values are given by position and must follow the order of the struct's members. The last is
// left empty, which makes lf_aigReader use readAigRegcodes.
RegcodePaths RegcodePaths::program()
{
    return RegcodePaths{g_aigRegcodesEnc,
                        g_aigRegcodesXml,
                        g_myRegcodesFolder,
                        g_infoFolder / "OfflineRegcodes.txt",
                        g_errorsFolder / "InlineRegcodes.txt",
                        {}};
}

namespace {

bool lf_readAigDocument(const pugi::xml_document& document, std::vector<RegcodeEntry>& entries)
{
    bool ok = true;
    const std::size_t before = entries.size();
    // A document without the AIG-regcodes element gives an empty range in pugixml, so it adds
    // nothing and still counts as success.
    for (const auto livery : document.child("AIG-regcodes").children("livery")) {
        std::string title = livery.attribute("title").value();
        if (title.empty()) {
            continue;
        }
        // The entry before it in this document.
        if (entries.size() > before && entries.back().title == title) {
            gf_logAlert(fmt::format("SAME AS PREVIOUS title '{}'", title));
            ok = false;
            continue;
        }
        // A livery without codes is kept on purpose, because it marks a don't-use title.
        entries.push_back(RegcodeEntry{std::move(title), lf_codes(livery.attribute("reg").value()),
                                       lf_xmlTrue(livery.attribute("special").value())});
    }
    gf_logLine(fmt::format("{} {} read from AIG-regcodes", entries.size(), lf_liveryWord(entries.size())));
    return ok;
}

} // namespace

bool readAigRegcodes(const std::filesystem::path& xmlPath, std::vector<RegcodeEntry>& entries)
{
    pugi::xml_document document;
    if (!gf_loadXmlFile(document, xmlPath)) {
        gf_logAlert(fmt::format("Failed to load {}", gf_pathToUtf8(xmlPath)));
        return false;
    }
    return lf_readAigDocument(document, entries);
}

bool gf_readAigRegcodesText(std::string_view xml, std::vector<RegcodeEntry>& entries)
{
    pugi::xml_document document;
    if (!document.load_buffer(xml.data(), xml.size())) {
        gf_logAlert("Failed to load the AIG registration codes");
        return false;
    }
    return lf_readAigDocument(document, entries);
}

// Reads one line of the form title;codes;mark, for example "Some Title;ABC12,ABC34;#". A title
// alone is a don't-use title. False means that something was logged, not that no entry was added:
// a line with one good and one bad code gives an entry and false.
bool gf_readRegcodeLine(const std::string& line, const std::string& pathText, std::vector<RegcodeEntry>& entries)
{
    if (line.empty()) {
        return true;
    }
    const auto fields = gf_split(line, ';');
    if (fields.size() == 1) {
        if (!fields[0].empty()) {
            entries.push_back(RegcodeEntry{fields[0], {}, false});
        }
        return true;
    }
    if (fields.size() != 2 && fields.size() != 3) {
        gf_logAlert(fmt::format("{}: wrong format '{}'", pathText, line));
        return false;
    }
    const auto written = lf_codes(fields[1]);
    // A second field without any code, as in "Some Title;,", is passed over silently. It must not
    // become an entry, which would be read as a don't-use title.
    if (written.empty()) {
        return true;
    }
    bool ok = true;
    std::vector<std::string> codes;
    for (const auto& code : written) {
        // Both limits are included, so codes of 3 and of 12 characters pass. The length is counted
        // in bytes.
        if (code.size() < MIN_REGCODE_LENGTH || code.size() > MAX_REGCODE_LENGTH) {
            gf_logAlert(fmt::format("wrong regcode length '{}' in {}", code, pathText));
            ok = false;
        } else {
            codes.push_back(code);
        }
    }
    // Without a valid code the line is no entry: one without codes would be
    // taken for a don't-use title and drop the livery from the next scan.
    if (codes.empty()) {
        gf_logAlert(fmt::format("{} ; regs empty?", pathText));
        return false;
    }
    // Counts the codes as written, before the length check. "Title;ABC12" is special through its
    // single code, but "Title;ABC12,X" is not, although just one valid code remains. With several
    // codes the third field has to be exactly "#".
    const bool special = written.size() == 1 || (fields.size() == 3 && fields[2] == "#");
    entries.push_back(RegcodeEntry{fields[0], std::move(codes), special});
    return ok;
}

// Appends the entries of all text files in the folder. Bad lines make the result false without
// stopping the run, while an unreadable file ends it, and the entries read up to then stay in the
// list.
bool processRegcodeFiles(const std::filesystem::path& folder, std::vector<RegcodeEntry>& entries)
{
    try {
        std::vector<std::filesystem::path> files;
        for (const auto& item : std::filesystem::directory_iterator(folder)) {
            if (item.is_regular_file() && gf_equalsUppercased(".TXT", gf_pathToUtf8(item.path().extension()))) {
                files.push_back(item.path());
            }
        }
        // Directory iteration has no fixed order. Sorting makes the outcome repeatable when two
        // files name the same code, since the later entry wins in gf_mergeRegcodes.
        std::sort(files.begin(), files.end());
        bool ok = true;
        for (const auto& file : files) {
            const std::string pathText = gf_pathToUtf8(file);
            gf_logLine(fmt::format("Processing regcodes file '{}'", pathText));
            std::vector<std::string> lines;
            if (!gf_readTextFileLines(gf_detectCharset(file), file, lines)) {
                throw std::runtime_error(fmt::format("cannot read {}", pathText));
            }
            for (const auto& line : lines) {
                // The call stands left of the && so that it still runs after an earlier line has
                // failed. The other way round, the first bad line would cause all later ones to be
                // skipped.
                ok = gf_readRegcodeLine(line, pathText, entries) && ok;
            }
        }
        gf_logLine(fmt::format("{} {}", entries.size(), lf_liveryWord(entries.size())));
        return ok;
    } catch (const std::exception& e) {
        gf_logAlert(fmt::format("Error reading regcode files in {}, what: {}", gf_pathToUtf8(folder), e.what()));
        return false;
    }
}

// The set holds the titles from both sources, and either may be absent. An exception is logged and
// the titles collected so far are returned, so the caller gets a smaller set instead of an error.
std::unordered_set<std::string> gf_prepareDontUseTitles(const RegcodePaths& paths)
{
    std::unordered_set<std::string> titles;
    try {
        if (gf_streamDecrypt(paths.aigEnc, paths.aigXml)) {
            const RemoveFileOnExit removePlain(paths.aigXml);
            std::vector<RegcodeEntry> entries;
            // The result is ignored because the reader logs its own errors and the entries it did
            // read still count.
            lf_aigReader(paths)(paths.aigXml, entries);
            const std::size_t added = lf_addDontUseTitles(entries, titles);
            gf_logLine(
                fmt::format("{} don't use title{} read", added, gf_pluralSuffix(static_cast<std::int64_t>(added))));
        }
        if (gf_countFolderEntries(paths.myRegcodesFolder) > 0) {
            std::vector<RegcodeEntry> entries;
            processRegcodeFiles(paths.myRegcodesFolder, entries);
            const std::size_t added = lf_addDontUseTitles(entries, titles);
            gf_logLine(fmt::format("{} don't use title{} read from files in {}", added,
                                   gf_pluralSuffix(static_cast<std::int64_t>(added)),
                                   gf_pathToUtf8(paths.myRegcodesFolder)));
        }
    } catch (const std::exception& e) {
        gf_logAlert(fmt::format("exception: {}", e.what()));
    }
    return titles;
}

void gf_addInlineRegcodes(LiveryDatabase& database, const std::vector<Livery>& scanned,
                          std::vector<std::string>& clashLines)
{
    auto& registrations = database.specialRegistrations();
    for (const auto& livery : scanned) {
        // Liveries without a registration of their own have nothing to add.
        if (livery.atcid.empty()) {
            continue;
        }
        // The map gets the database's stored title, not the scanned one. A title the database does
        // not hold becomes a clash line and no registration.
        const std::string_view stored = database.storedTitle(livery.title);
        if (stored.empty()) {
            clashLines.push_back(fmt::format("==> [{:3} {:4}] {} '{}' not available, system error, should not happen?",
                                             livery.airl, livery.type, livery.atcid, livery.title));
            continue;
        }
        // emplace leaves an existing code alone, so the first livery keeps it. If A and then B
        // carry the same code, A stays and B is reported, while the same title seen twice is no
        // clash.
        const auto [it, inserted] = registrations.emplace(livery.atcid, stored);
        if (!inserted && it->second != stored) {
            clashLines.push_back(
                fmt::format("{} '{}' => already in use by '{}'", livery.atcid, livery.title, it->second));
        }
    }
}

// Unlike gf_addInlineRegcodes, the later entry wins: if a code belongs to A and an entry gives it
// to B, the code moves to B and the report names both. Running the same entries again adds and
// replaces nothing.
void gf_mergeRegcodes(LiveryDatabase& database, const std::vector<RegcodeEntry>& entries,
                      std::vector<std::string>& report)
{
    std::int32_t added = 0;
    std::int32_t replaced = 0;
    std::int32_t special = 0;
    auto& registrations = database.specialRegistrations();
    for (const auto& entry : entries) {
        const std::string_view stored = database.storedTitle(entry.title);
        // The files may list liveries the database does not hold, and these are skipped without a
        // line in the report.
        if (stored.empty()) {
            continue;
        }
        for (const auto& code : entry.regcodes) {
            const auto [it, inserted] = registrations.emplace(code, stored);
            if (inserted) {
                ++added;
            } else if (it->second != stored) {
                // Has to be written before the assignment below, as it quotes the title about to
                // be replaced.
                report.push_back(
                    fmt::format("   regcode {} for '{}', instead of the same for '{}'", code, entry.title, it->second));
                it->second = stored;
                ++replaced;
            }
        }
        // Marked once per entry, whatever its number of codes, and also when all of them were
        // registered before. An entry with three codes adds 1 to this count.
        if (entry.special) {
            database.addSpecialTitle(stored);
            ++special;
        }
    }
    std::string line = fmt::format("{} new regcode{} added", added, gf_pluralSuffixInt(added));
    if (replaced != 0) {
        line += fmt::format(", {} regcode{} replaced", replaced, gf_pluralSuffixInt(replaced));
    }
    if (special != 0) {
        line += fmt::format(", {} regcode{} defined as special", special, gf_pluralSuffixInt(special));
    }
    report.push_back(std::move(line));
}

RegcodeRunResult gf_processRegcodes(LiveryDatabase& database, const std::vector<Livery>& scanned,
                                    const RegcodePaths& paths)
{
    RegcodeRunResult result;
    // In-line codes go in first so that the offline files can correct them.
    gf_addInlineRegcodes(database, scanned, result.inlineClashes);
    if (!result.inlineClashes.empty()) {
        // The error code form does not throw. If the folder cannot be made, the write below fails
        // and is logged, and the offline files still get their turn.
        std::error_code ec;
        std::filesystem::create_directories(paths.inlineReport.parent_path(), ec);
        lf_writeReport(result.inlineClashes, paths.inlineReport,
                       fmt::format("{} in-line regcode clashes, see '{}'", result.inlineClashes.size(),
                                   gf_pathToUtf8(paths.inlineReport)));
    }
    try {
        // When this throws, offlineProcessed is not assigned, but the registrations merged before
        // the exception remain in the database.
        result.offlineProcessed = lf_processOfflineRegcodes(database, paths, result.offlineReport);
    } catch (const std::exception& e) {
        gf_logAlert(fmt::format("exception: {}", e.what()));
    }
    return result;
}
