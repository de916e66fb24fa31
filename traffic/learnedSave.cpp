/*
 * Turns the loaded stands into an airport file and writes it to disk. gf_learnedFileOf builds a
 * separate copy, filtered for a learned file and complete for a handmade one. saveAirportFile then
 * tries the learned path and, if that fails, up to two fallback places with the same copy, and
 * returns what happened in a report. It reads the stands and the parking state of the engine, so
 * it must run before the stands are cleared on leaving the airport.
 */
#include "traffic/learnedSave.h"

#include "core/log.h"
#include "core/messageSink.h"
#include "core/textConvert.h"
#include "core/timeUtc.h"
#include "parking/apfPaths.h"
#include "parking/apfQuality.h"
#include "parking/apfWriter.h"
#include "traffic/engine.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace {

// Used both to decide whether a stand is kept and to pick the options copied, so the two must stay
// one rule; otherwise a stand could be kept for options that are then dropped.
bool lf_writtenOption(const ParkOption& option)
{
    return option.origin != 1 && option.fake == 0;
}

// The name of the fallback file: the learned file's code, else the airport's.
std::string lf_fallbackName(const TrafficEngine& engine, const std::filesystem::path& target)
{
    // A target named "EDDF.xml" gives "EDDF.unsaved.xml". The code becomes part of a file name, so
    // one that fails the check is replaced and the result is "airport.unsaved.xml".
    std::string code = target.empty() ? engine.userAirport.code : gf_pathToUtf8(target.stem());
    if (!gf_isUsableAirportCode(code)) {
        code = "airport";
    }
    return code + ".unsaved.xml";
}

void lf_report(const std::string& text)
{
    gf_reportMessage(text);
}

} // namespace

AirportFile gf_learnedFileOf(const TrafficEngine& engine)
{
    AirportFile file;
    file.airport_name = engine.parking.header.airport_name;
    file.publisher = engine.parking.header.publisher;
    file.altitude = engine.parking.header.altitude;
    const bool handmade = engine.parking.handmade;
    file.stands.reserve(engine.stands.size());
    for (const ParkPos& stand : engine.stands) {
        if (handmade) {
            file.stands.push_back(stand);
            continue;
        }
        const bool learned = std::any_of(stand.opts.begin(), stand.opts.end(), lf_writtenOption);
        // One reason is enough to keep a stand. A stand with a changed radius and only options of
        // origin 1 is still written, with an empty option list.
        if (stand.manual == 0 && !learned && stand.radius_change == 0 && stand.cargo_change == 0) {
            continue;
        }
        // Copied field by field, so the visit maps stay behind and the options can be filtered. A
        // new stand field that must survive a save of a learned file has to be added here, while
        // the handmade branch copies it by itself.
        ParkPos& copy = file.stands.emplace_back();
        copy.id = stand.id;
        copy.lat = stand.lat;
        copy.lon = stand.lon;
        copy.heading = stand.heading;
        copy.radius = stand.radius;
        copy.number = stand.number;
        copy.manual = stand.manual;
        copy.radius_change = stand.radius_change;
        copy.cargo_change = stand.cargo_change;
        copy.cargo = stand.cargo;
        copy.ramp = stand.ramp;
        copy.heli = stand.heli;
        std::copy_if(stand.opts.begin(), stand.opts.end(), std::back_inserter(copy.opts), lf_writtenOption);
    }
    // The factors are worked out from the copied stands, after the loop has filled them. For a
    // learned file they keep the values a new AirportFile starts with.
    if (handmade) {
        const QualityFactorPair factors = gf_calcQualityFactors(file.stands);
        file.Qf_real = factors.real();
        file.Qf_soft = factors.soft();
    }
    return file;
}

LearnedSaveReport saveAirportFile(TrafficEngine& engine, const std::filesystem::path& spareFolder)
{
    LearnedSaveReport report;
    // The report still holds its initial NotLoaded here, and no file or message is written.
    if (!engine.parking.loaded.load()) {
        return report;
    }
    report.path = engine.parking.learnedPath;
    const AirportFile file = gf_learnedFileOf(engine);
    const bool handmade = engine.parking.handmade;
    const ApfWriteSettings settings = gf_apfWriteSettingsNow(handmade);
    const std::string time = gf_nowTimeOfDay();
    const std::string pathText = gf_pathToUtf8(report.path);

    // An empty path means the load kept no learned file; it skips the write and takes the same way
    // as a failed one.
    if (!report.path.empty() && gf_writeAirportFile(file, report.path, APF_MODE_LEARNED, settings)) {
        report.result = LearnedSaveResult::Saved;
        const std::int32_t updates = engine.learnedUpdates;
        // The message reads the update count and the dirty mark, so it has to come before both are
        // reset below. One update gives "1 update", none gives "0 updates".
        lf_report(fmt::format("{}{} '{}' saved with {} update{} {}", time, handmade ? " handmade" : "", pathText,
                              updates, updates == 1 ? "" : "s",
                              engine.parking.dirty.load() ? "and one or more parameter changes" : ""));
        engine.learnedUpdates = 0;
        engine.parking.dirty.store(false);
        return report;
    }
    lf_report(fmt::format("{} saving '{}' did not succeed", time, pathText));

    // The stands are cleared when the airport is left, so the data goes
    // somewhere the user can find it: beside the file, else the spare folder.
    const std::string name = lf_fallbackName(engine, report.path);
    // Tried in order, and the first that can be written wins. Without a learned path only the
    // spare folder remains, and without either the list is empty and the result is NotSaved.
    std::vector<std::filesystem::path> places;
    if (!report.path.empty()) {
        places.push_back(report.path.parent_path() / name);
    }
    if (!spareFolder.empty()) {
        places.push_back(spareFolder / name);
    }
    for (const std::filesystem::path& place : places) {
        if (gf_writeAirportFile(file, place, APF_MODE_LEARNED, settings)) {
            // The update count and the dirty mark are left as they are, so the changes still count
            // as unsaved for a later attempt on the learned file.
            report.result = LearnedSaveResult::SavedAside;
            report.fallback = place;
            lf_report(fmt::format("{} the learned data of '{}' is kept in '{}'", time, pathText, gf_pathToUtf8(place)));
            return report;
        }
    }
    report.result = LearnedSaveResult::NotSaved;
    gf_logAlert(fmt::format("saveAirportFile: the learned data of '{}' could not be kept anywhere", pathText));
    return report;
}
