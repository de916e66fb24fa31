// The IVAO model library's aircraft.cfg files: one model folder per type
// (IVAO_<type>...), the airline written at the start of each livery title, and
// the livery's textures in a texture.<name> folder beside the file.
#include "core/textConvert.h"
#include "core/textUtil.h"
#include "liveries/cfgParser.h"
#include "liveries/cfgReading.h"
#include "refdata/dbaseQueries.h"
#include "refdata/referenceData.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string_view>
#include <system_error>

namespace {

// Only this many characters after "IVAO_" name the type: IVAO_B738WLfa gives B738.
constexpr std::size_t IVAO_CODE_BYTES = 4;
constexpr std::size_t AIRLINE_CODE_BYTES = 3;

// Model folders whose livery titles carry a "W" after the type.
constexpr std::array<std::string_view, 5> W_MODEL_FOLDERS{"IVAO_B738WLfa", "IVAO_B739WLfa", "IVAO_A320wCFM",
                                                          "IVAO_A320wIAE", "IVAO_A319fIAEw"};

bool lf_equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (gf_toLower(a[k]) != gf_toLower(b[k])) {
            return false;
        }
    }
    return true;
}

// Decides which characters may stand in model and airline codes. It tests ASCII ranges, so the
// locale has no influence and bytes of UTF-8 sequences are refused.
bool lf_isWordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The model folder's code when the path ends in
// <something>/<IVAO_MTL or ivao_x-csl>/SimObjects/Airplanes/IVAO_<code>/aircraft.cfg,
// with either separator and in any case.
std::optional<std::string> lf_ivaoCodeOfPath(std::string_view pathText)
{
    // Empty parts are kept, so a path starting with a separator has an empty parts[0]; the length
    // test below relies on that.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = pathText.find_first_of("/\\", start);
        parts.push_back(pathText.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    // The folders are counted from the end: file n-1, model n-2, library n-5. Six parts therefore
    // leave one before the library, and "/IVAO_MTL/SimObjects/Airplanes/IVAO_B738/aircraft.cfg" is
    // refused because that one is empty.
    const std::size_t n = parts.size();
    // Something must come before the library folder.
    if (n < 6 || (n == 6 && parts[0].empty())) {
        return std::nullopt;
    }
    const std::string_view file = parts[n - 1];
    const std::string_view model = parts[n - 2];
    const std::string_view library = parts[n - 5];
    // 8 + 1 + 3 characters; the one between name and extension may be anything but a line break.
    // The size test must stay first, as it guards file[8].
    const bool fileMatches = file.size() == 12 && lf_equalsNoCase(file.substr(0, 8), "aircraft") && file[8] != '\n' &&
                             file[8] != '\r' && lf_equalsNoCase(file.substr(9), "cfg");
    if (!fileMatches || !lf_equalsNoCase(parts[n - 3], "Airplanes") || !lf_equalsNoCase(parts[n - 4], "SimObjects") ||
        !(lf_equalsNoCase(library, "IVAO_MTL") || lf_equalsNoCase(library, "ivao_x-csl"))) {
        return std::nullopt;
    }
    // "IVAO_" alone carries no code.
    if (model.size() <= 5 || !lf_equalsNoCase(model.substr(0, 5), "IVAO_")) {
        return std::nullopt;
    }
    const std::string_view code = model.substr(5);
    // The whole rest of the folder name is tested, not just the part that is kept: IVAO_B738-x is
    // refused although B738 is fine.
    for (const char c : code) {
        if (!lf_isWordChar(c)) {
            return std::nullopt;
        }
    }
    return std::string(code.substr(0, IVAO_CODE_BYTES));
}

// Returns the type for the folder, or an empty text that makes the caller give up the file. A path
// without a code is entered in the result here.
std::string lf_ivaoModelFromPath(const std::string& pathText, const ReferenceData& data, CfgFileResult& result)
{
    const auto code = lf_ivaoCodeOfPath(pathText);
    if (!code) {
        result.entries.push_back({ScanReport::InvalidAircraftCode, fmt::format("{:16} in {}", "  ", pathText)});
        return {};
    }
    return gf_usableTypeDesignator(data, *code, pathText, result);
}

// The airline code at the start of a title: the type (and the W), blanks,
// then three word characters; any case.
std::optional<std::string> lf_airlineOfTitle(std::string_view title, std::string_view type, bool wFlag)
{
    // With type B738 and wFlag set, "B738W AFR Blue" matches the type up to 4, takes the W at 4,
    // skips the blank at 5 and returns "AFR". The blanks are optional, so "B738WAFR" gives the
    // same.
    if (title.size() < type.size() || !lf_equalsNoCase(title.substr(0, type.size()), type)) {
        return std::nullopt;
    }
    std::size_t at = type.size();
    if (wFlag) {
        if (at >= title.size() || gf_toLower(title[at]) != 'w') {
            return std::nullopt;
        }
        ++at;
    }
    while (at < title.size() && gf_isCfgBlank(title[at])) {
        ++at;
    }
    // at never passes the end of the title, so this unsigned subtraction cannot wrap.
    if (title.size() - at < AIRLINE_CODE_BYTES) {
        return std::nullopt;
    }
    // Only three characters are looked at; a longer word is cut, and whether the code is an
    // airline is for the caller to find out.
    for (std::size_t k = at; k < at + AIRLINE_CODE_BYTES; ++k) {
        if (!lf_isWordChar(title[k])) {
            return std::nullopt;
        }
    }
    if (title.find_first_of("\r\n", at) != std::string_view::npos) {
        return std::nullopt;
    }
    // The code keeps the case it has in the title.
    return std::string(title.substr(at, AIRLINE_CODE_BYTES));
}

// What the section functions need to know about the file being read. The reference members point
// to objects of gf_parseIvaoAircraftCfg and its caller, so an IvaoFile must not outlive that call.
// Findings from all sections collect in result.
struct IvaoFile {
    std::uint32_t folderIndex;
    const std::string& pathText;
    std::string folderText;
    std::string type;
    bool wFlag;
    const CfgParseContext& context;
    const FolderProbe& folderExists;
    CfgFileResult& result;
};

// The values of one section. An empty text means "not read yet", and lf_readIvaoLine uses that to
// notice a second key.
struct IvaoValues {
    std::string title;
    std::string parkingTypes;
    std::string atcId;
    std::string texture;
};

// Reads one line into the values; false when the line refuses the section.
bool lf_readIvaoLine(const IvaoFile& file, const std::string& header, const std::string& line, IvaoValues& values)
{
    const std::string folderHeader = file.folderText + " " + header;
    if (values.title.empty()) {
        if (const auto title = gf_cfgTitle(line)) {
            values.title = gf_trimWhitespace(*title);
            // Trimming is logged only when it changed something, since the stored title then
            // differs from the one in the file.
            if (values.title != *title) {
                file.result.logLines.push_back(
                    fmt::format("removed spaces around title '{}' --> '{}'", *title, values.title));
            }
            return true;
        }
    } else if (gf_cfgTitle(line)) {
        // A repeated title refuses the whole section, because there is no telling which one
        // counts.
        gf_addIncompleteSection(file.result, folderHeader + " has more than one title key");
        return false;
    }
    if (values.parkingTypes.empty()) {
        if (auto parkingTypes = gf_cfgParkingTypesList(line)) {
            values.parkingTypes = std::move(*parkingTypes);
            return true;
        }
    } else if (line.find("atc_parking_types") != std::string::npos) {
        gf_addIncompleteSection(file.result, folderHeader + " has more than one atc_parking_types key");
        return false;
    }
    if (values.atcId.empty()) {
        if (const auto atcId = gf_cfgAtcId(line)) {
            // An invalid atc_id is reported but does not refuse the section: atcId stays empty,
            // and the airline can still come from the title.
            if (const auto valid = gf_validateAtcId(*atcId)) {
                values.atcId = *valid;
            } else {
                gf_addIncompleteSection(file.result, fmt::format("invalid atc_id={} in {}", *atcId, values.title));
            }
            return true;
        }
    } else if (line.find("atc_id=") != std::string::npos) {
        gf_addIncompleteSection(file.result,
                                fmt::format("{}, {}, has more than one atc_id key", file.folderText, header));
        return false;
    }
    // The first texture wins; unlike the other keys, a second one is passed over without a report.
    if (values.texture.empty()) {
        if (const auto texture = gf_cfgTexture(line)) {
            values.texture = *texture;
        }
    }
    return true;
}

// Turns one section into an offered livery. The checks run in a fixed order: repeated keys,
// texture folder, title, excluded titles, airline. The first that fails ends the section, so a
// section gets one reason for its refusal even if several apply.
void lf_procesIvaoFltSimSection(const IvaoFile& file, std::vector<std::string>& section)
{
    gf_dropTrailingComments(section);
    // Dropping comments can leave nothing, and front() needs at least one line.
    if (section.empty()) {
        return;
    }
    // This refers into section, so the lines must not be changed from here on.
    const std::string& header = section.front();
    const std::string folderHeader = file.folderText + " " + header;
    IvaoValues values;
    for (const std::string& line : section) {
        if (!lf_readIvaoLine(file, header, line, values)) {
            return;
        }
    }
    // texture=AFR asks for the folder texture.AFR beside the file. A section without a texture
    // line asks for "texture." and is judged by the same test.
    const std::filesystem::path textureFolder =
        gf_pathFromUtf8(file.folderText) / gf_pathFromUtf8("texture." + values.texture);
    if (!file.folderExists(textureFolder)) {
        gf_addIncompleteSection(file.result, gf_pathToUtf8(textureFolder) + " " + header + " does not exist");
        return;
    }
    if (values.title.empty()) {
        gf_addIncompleteSection(file.result, folderHeader + " misses title");
        return;
    }
    // Titles on this list are left out on purpose, hence no report.
    if (file.context.dontUseTitles.contains(values.title)) {
        return;
    }
    const ReferenceData& data = file.context.data;
    std::string airline;
    // A code in the title takes precedence. If it is no known airline the section is refused, even
    // when the registration could have named one. Only a title without a code falls back to the
    // registration.
    if (const auto code = lf_airlineOfTitle(values.title, file.type, file.wFlag)) {
        if (!gf_isIcaoAirline(data, *code)) {
            gf_addInvalidAirlineCode(file.result, *code, file.pathText, header);
            return;
        }
        airline = *code;
        // Liveries of ZZZ are offered without a registration.
        if (airline == "ZZZ") {
            values.atcId.clear();
        }
    } else if (values.atcId.empty()) {
        gf_addIncompleteSection(file.result,
                                folderHeader + " misses airlinecode in title: " + values.title + ", and no regcode");
        return;
    } else if (const auto record = gf_findRegcode(data, values.atcId)) {
        airline = record->airl;
    } else {
        gf_addIncompleteSection(file.result, folderHeader + " misses airlinecode in title: " + values.title +
                                                 ", and regcode unknown " + values.atcId);
        return;
    }
    // A registration record without airline gives no livery.
    if (airline.empty()) {
        return;
    }
    // The livery is only offered. Whether its title is already taken is not tested here; the entry
    // to report in that case travels with it.
    OfferedLivery offered;
    offered.livery = Livery{airline, file.type, values.title, values.atcId, file.folderIndex, false};
    offered.onTaken =
        ScanReportEntry{ScanReport::IncompleteSection, folderHeader + " title already exists: " + values.title};
    file.result.offered.push_back(std::move(offered));
}

// As the other variant, but any '[' ends a section.
void lf_splitIvaoFltSimSections(const IvaoFile& file, const std::vector<std::string>& lines)
{
    gf_forEachFltsimSection(
        lines, [](const std::string& line) { return line.find('[') != std::string::npos; },
        [&file](std::vector<std::string>& section) { lf_procesIvaoFltSimSection(file, section); });
}

} // namespace

bool gf_isExistingFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(folder, error);
    // This has to come before the error test, because a missing path may set the error code as
    // well and would then throw.
    if (status.type() == std::filesystem::file_type::not_found) {
        return false;
    }
    // Other failures, such as denied access, throw, so a folder that cannot be examined is not
    // mistaken for a missing one.
    if (error) {
        throw std::filesystem::filesystem_error("status", folder, error);
    }
    return std::filesystem::is_directory(status);
}

bool gf_isIvaoPath(const std::string& pathText)
{
    // A coarse test: it accepts the library name anywhere in the path, but only in this spelling.
    // lf_ivaoCodeOfPath checks the exact layout and ignores case, so a path accepted here can
    // still give no code.
    return pathText.find("ivao_x-csl") != std::string::npos || pathText.find("IVAO_MTL") != std::string::npos;
}

CfgFileResult gf_parseIvaoAircraftCfg(std::uint32_t folderIndex, const std::string& pathText,
                                      const std::vector<std::string>& lines, const CfgParseContext& context,
                                      const FolderProbe& folderExists)
{
    CfgFileResult result;
    std::string type = lf_ivaoModelFromPath(pathText, context.data, result);
    // An empty type or a failed number check ends the file before any section is read; the result
    // still carries what was entered so far.
    if (type.empty() || !gf_checkFltsimNumbers(lines, pathText, result)) {
        return result;
    }
    std::string folderText = gf_cfgFolderText(pathText);
    bool wFlag = false;
    for (const std::string_view name : W_MODEL_FOLDERS) {
        // The names are searched case-sensitively in the whole folder text; one match settles it.
        wFlag = wFlag || folderText.find(name) != std::string::npos;
    }
    // folderText and type are moved away here, so the search above has to be finished. The last
    // member refers to the local result, which the sections fill before it is returned.
    const IvaoFile file{folderIndex, pathText, std::move(folderText), std::move(type),
                        wFlag,       context,  folderExists,          result};
    lf_splitIvaoFltSimSections(file, lines);
    return result;
}
