/*
 * Loads the park airport's parking file into plain records before the engine's data is touched.
 * The archived bytes come from disk or from the fetch seam and are parsed into ArchivedApf; the
 * publisher found there helps to locate the learned file, which is then merged onto the stands. An
 * unusable learned file is copied aside and the archived stands remain, while an error in the
 * archived file ends the load. gf_readApf runs both phases and turns exceptions into error text.
 */
#include "parking/apfLoad.h"

#include "core/fileUtil.h"
#include "core/log.h"
#include "core/textConvert.h"
#include "parking/apfLimits.h"
#include "parking/apfPaths.h"

#include <fmt/format.h>

#include <exception>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

namespace {

constexpr std::string_view LOAD_NAME = "gf_readApf";
// Must stay equal to the length of the literal that lf_isLocalPath compares with.
constexpr std::size_t LOCAL_PREFIX_LENGTH = 8; // "airports"

// The whole file, refused before it is read when it is beyond the size limit.
std::string lf_readLimitedFile(const std::filesystem::path& path, std::string& bytes)
{
    // With an error code, a missing file becomes a reason text instead of an exception.
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        return fmt::format("cannot read its size: {}", ec.message());
    }
    if (size > MAX_APF_FILE_BYTES) {
        return fmt::format("{} bytes exceed the limit of {} (MAX_APF_FILE_BYTES)", size, MAX_APF_FILE_BYTES);
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return "cannot be opened";
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return "cannot be read";
    }
    return {};
}

// Paths found below the airports folder are read directly, all others are
// archive paths on the server. The test is on the text, case-sensitive.
bool lf_isLocalPath(const std::string& path)
{
    // Only the leading characters count, so "airports/x.xml" is local while "Airports/x.xml" goes
    // to the server.
    return path.size() >= LOCAL_PREFIX_LENGTH && path.compare(0, LOCAL_PREFIX_LENGTH, "airports") == 0;
}

// The caller may use bytes only when the result is empty. A local refusal is logged here, while a
// fetch error is passed on in the words of the seam.
std::string lf_archivedBytes(const std::string& path, const ApfLoadSeams& seams, std::string& bytes)
{
    if (lf_isLocalPath(path)) {
        if (std::string problem = lf_readLimitedFile(gf_pathFromUtf8(path), bytes); !problem.empty()) {
            gf_logAlert(fmt::format("{} '{}' refused: {}", LOAD_NAME, path, problem));
            return fmt::format("{}: could not load file: {}", path, problem);
        }
        return {};
    }
    // Calling an empty std::function would throw, so the missing seam is turned into an error text
    // first.
    if (!seams.fetch) {
        return fmt::format("{}: could not load file: no download for archive paths", path);
    }
    ApfFetchResult fetched = seams.fetch(path);
    if (!fetched.error.empty()) {
        return fetched.error;
    }
    bytes = std::move(fetched.bytes);
    return {};
}

// Copies the file through a temporary beside the copy, renamed over it, so a
// failed copy never leaves half a file under the copy's name.
void lf_setAside(const std::filesystem::path& learnedPath, std::string_view reason)
{
    // The learned file itself stays where it is; only a copy gets the "0" name.
    const std::filesystem::path copy = gf_setAsidePathOf(learnedPath);
    gf_logLine(
        fmt::format("{} found, but could not be loaded, saved as *.0.xml: {}", gf_pathToUtf8(learnedPath), reason));
    // The temporary lies in the same folder as the copy, so the rename does not have to cross file
    // systems.
    std::filesystem::path temp = copy;
    temp += ".tmp";
    std::error_code ec;
    if (gf_copyFileOver(learnedPath, temp, ec)) {
        // Replaces a copy left by an earlier load. A failure here shares the cleanup below with a
        // failed copy.
        std::filesystem::rename(temp, copy, ec);
    }
    if (ec) {
        // A separate code keeps ec intact for the message that follows.
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        gf_logAlert(fmt::format("{}: could not copy '{}' to '{}': {}", LOAD_NAME, gf_pathToUtf8(learnedPath),
                                gf_pathToUtf8(copy), ec.message()));
    }
}

// The learned file onto the archived stands. Only a file-system error that
// hides whether the file exists ends the load: a save would then overwrite
// a file nobody could read.
std::string lf_prepareLearned(ParkAirportLoad& out, const ReferenceData& data)
{
    // Needs the publisher from the archived header, so the archived file must have been parsed
    // before.
    out.learnedPath = gf_learnedPathOf(out.path, out.archived.header.publisher);
    if (out.learnedPath.empty()) {
        gf_logLine(fmt::format("{}: no safe place for a learned file of '{}'", LOAD_NAME, out.path));
        return {};
    }
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(out.learnedPath, ec);
    // Tested before ec, because status can set an error code for a missing file too, and a missing
    // file is the normal case.
    if (status.type() == std::filesystem::file_type::not_found) {
        return {};
    }
    const std::string label = gf_pathToUtf8(out.learnedPath);
    if (ec) {
        return fmt::format("{}: learned file '{}' not readable: {}", out.path, label, ec.message());
    }
    // Set before the file is read, so each early return below already reports the right outcome;
    // only a finished merge changes it to Merged.
    out.learned = LearnedOutcome::SetAside;
    std::string bytes;
    if (std::string problem = lf_readLimitedFile(out.learnedPath, bytes); !problem.empty()) {
        lf_setAside(out.learnedPath, problem);
        return {};
    }
    LearnedApf learned;
    if (std::string problem = gf_parseLearnedApf(learned, bytes, label, data); !problem.empty()) {
        lf_setAside(out.learnedPath, problem);
        return {};
    }
    gf_logLine(fmt::format("Read from learned airport file: '{}'", label));
    // Merged into a copy: a merge that breaks a limit leaves the archived
    // stands as they were read.
    std::vector<ParkPos> merged;
    // A handmade file starts from an empty list and so replaces the archived stands; any other
    // file is merged onto a copy of them.
    if (!learned.handmade) {
        merged = out.archived.stands;
    }
    if (std::string problem = gf_mergeLearned(merged, learned, label); !problem.empty()) {
        lf_setAside(out.learnedPath, problem);
        return {};
    }
    // Nothing can refuse the file from here on, so stands, settings and outcome change together.
    out.archived.stands = std::move(merged);
    out.learned = LearnedOutcome::Merged;
    out.settings = std::move(learned.settings);
    out.handmade = learned.handmade;
    return {};
}

} // namespace

// Fills out step by step, so on an error text some fields may already be set and the caller must
// ignore them all.
std::string gf_parseArchivedApf(ArchivedApf& out, std::string_view bytes, const std::string& path,
                                const ReferenceData& data)
{
    out = ArchivedApf{};
    pugi::xml_document document;
    if (std::string problem = gf_parseAirportDocument(document, bytes, path); !problem.empty()) {
        return fmt::format("{}: could not load file: {}", path, problem);
    }
    if (!gf_apfMetaProblem(document).empty()) {
        return fmt::format("{}: refused to load (copyright)", path);
    }
    out.header.publisher = gf_readApfString(document, "publisher").value;
    const ApfValue<std::int32_t> altitude = gf_readApfInt(document, "altitude");
    if (!altitude.found) {
        return fmt::format("{}: Parameter altitude not found", path);
    }
    // The caller gets the same text as for a missing altitude; the value and the range appear only
    // in the log.
    if (!gf_apfAltitudeValid(altitude.value)) {
        gf_logAlert(fmt::format("{} '{}': altitude {} ft not within {}..{}", LOAD_NAME, path, altitude.value,
                                MIN_AIRPORT_ALTITUDE_FT, MAX_AIRPORT_ALTITUDE_FT));
        return fmt::format("{}: Parameter altitude not found", path);
    }
    out.header.altitude = altitude.value;
    out.header.airport_name = gf_readApfString(document, "airport_name").value;
    out.week = gf_readApfInt(document, "RT_traffic_week").value;

    // The context is handed to the stand reader and afterwards to gf_reportBadHourTokens, so the
    // report has to follow the reading.
    ApfReadContext context{data, path};
    if (std::string problem = gf_readApfStandList(out.stands, document, context); !problem.empty()) {
        // Stands read before the problem must not survive it.
        out = ArchivedApf{};
        return fmt::format("{}: {}", path, problem);
    }
    gf_reportBadHourTokens(context);
    const ApfValue<std::int32_t> real = gf_readApfInt(document, "Qf_real");
    const ApfValue<std::int32_t> soft = gf_readApfInt(document, "Qf_soft");
    // An absent factor becomes -1, which keeps it apart from a real 0.
    out.qualityFactors = QualityFactorPair(real.found ? real.value : -1, soft.found ? soft.value : -1);
    return {};
}

// Only the last extension is split off and the folder is kept: "a/LSZH.v2.xml" gives
// "a/LSZH.v20.xml".
std::filesystem::path gf_setAsidePathOf(const std::filesystem::path& learnedPath)
{
    std::filesystem::path name = learnedPath.stem();
    name += "0";
    name += learnedPath.extension();
    std::filesystem::path copy = learnedPath;
    copy.replace_filename(name);
    return copy;
}

// The archived file must be parsed before the learned one is looked for, since both its publisher
// and its stands are needed there. out is reset first, so nothing of an earlier load remains.
std::string gf_prepareParkAirport(ParkAirportLoad& out, const std::string& path, const std::string& airportCode,
                                  const ApfLoadSeams& seams, const ReferenceData& data)
{
    out = ParkAirportLoad{};
    out.path = path;
    if (path.empty()) {
        return fmt::format("{}: xml is empty", LOAD_NAME);
    }
    if (airportCode.empty()) {
        return fmt::format("{}: no park airport set", LOAD_NAME);
    }
    std::string bytes;
    if (std::string error = lf_archivedBytes(path, seams, bytes); !error.empty()) {
        return error;
    }
    if (std::string error = gf_parseArchivedApf(out.archived, bytes, path, data); !error.empty()) {
        return error;
    }
    return lf_prepareLearned(out, data);
}

std::string gf_readApf(const std::string& path, ApfLoadTarget target, ParkingPort& port, const ApfLoadSeams& seams,
                       const ReferenceData& data)
{
    std::string error;
    try {
        ParkAirportLoad load;
        error = gf_prepareParkAirport(load, path, target.parkAirport.code, seams, data);
        if (error.empty()) {
            // The result of the apply step goes straight back; the clearing below serves failed
            // checks and exceptions, including one thrown by this call.
            return gf_applyParkAirport(load, target, port, seams);
        }
    } catch (const std::exception& e) {
        error = fmt::format("{} exception {}", LOAD_NAME, e.what());
        gf_logAlert(error);
    }
    // target is passed by value but holds references, so this empties the engine's own list.
    target.stands.clear();
    target.state.loaded.store(false);
    return error;
}
