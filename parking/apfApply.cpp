// Phase 2 of the park airport's load: everything read is applied in one step.
#include "parking/apfLoad.h"
#include "parking/apfOverlaps.h"

#include "core/controlPort.h"
#include "core/log.h"
#include "core/messageSink.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "core/textUtil.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

// In percent. Used when there is no learned file and also when a learned file lacks the entry.
constexpr std::int32_t PERCENTAGE_WITHOUT_LEARNED = 30;

void lf_logValue(std::string_view name, std::string_view value)
{
    // Pads the name to 24 characters so that the values line up in the log.
    gf_logIndented(fmt::format("{:24}: {}", name, value));
}

void lf_applyCheckbox(CheckboxParameter& parameter, const ApfValue<bool>& value)
{
    // A setting the file does not have leaves both the parameter and its checkbox as the user had
    // them.
    if (!value.found) {
        return;
    }
    parameter.set(value.value);
    gf_setCheckbox(parameter);
    lf_logValue(parameter.name(), value.value ? "true" : "false");
}

// An old count onto the live-maximum choices.
std::int32_t lf_maxLiveChoice(std::int32_t v)
{
    // Each limit from 18 up is the midpoint between two choices, rounded up: 17 gives 10, 18 gives
    // 25 and 40 gives 50. Only 0 itself gives 0, and a negative count or one of 300 and more gives
    // 500.
    if (v > 299 || v < 0) {
        return 500;
    }
    if (v >= 88) {
        return 100;
    }
    if (v >= 63) {
        return 75;
    }
    if (v >= 38) {
        return 50;
    }
    if (v >= 18) {
        return 25;
    }
    return v >= 1 ? 10 : 0;
}

// Multiples of 5 stay, others round to the nearest; always within the
// setting's 0..100.
std::int32_t lf_percentageChoice(std::int32_t v)
{
    // Computed in 64 bits so that adding 2 cannot overflow. For example 32 becomes 34 / 5 * 5 =
    // 30, 33 becomes 35, and 103 becomes 105, which the clamp brings to 100.
    const std::int64_t wide = v;
    const std::int64_t stepped = wide % 5 == 0 ? wide : (wide + 2) / 5 * 5;
    return parking_percentage.clamp(static_cast<std::int32_t>(std::clamp<std::int64_t>(stepped, INT32_MIN, INT32_MAX)));
}

// MAX_FIT has to be set before this call, as the hours are derived from it. The combo box selects
// by position, so its entries must be in the order of choices(); when no choice equals the value,
// the selection stays as it was.
void lf_selectMaxFitHours(ParkingPort& port)
{
    MAX_FIT_FL.set(port.maxFitHours(MAX_FIT.value()));
    const auto& choices = MAX_FIT_FL.choices();
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (choices[i] == MAX_FIT_FL.value()) {
            ControlPort& controls = gf_controlPort();
            if (controls.isWindow(MAX_FIT_FL.window())) {
                controls.comboSetCurSel(MAX_FIT_FL.window(), static_cast<int>(i));
            }
            return;
        }
    }
}

// The range settings. The user's own range is taken before the file's
// LATERAL_RANGE replaces RANGE: it is what the manual range keeps while
// AUTO_RANGE is on, and what RANGE returns to when the file turns it off.
void lf_applyRange(const LearnedSettings& s, ParkingPort& port)
{
    // Has to be read before lf_applyCheckbox below changes AUTO_RANGE, since its old value tells
    // where the user's range is kept.
    const std::int32_t userRange = AUTO_RANGE.value() ? port.manualRange() : RANGE.value();
    if (s.LATERAL_RANGE.found) {
        const int radius = port.snapRadius(s.LATERAL_RANGE.value);
        port.setRadius(radius);
        lf_logValue("LATERAL_RANGE", fmt::format("{}", radius));
        gf_refreshIntControl(RANGE);
        port.enableControl(RANGE.controlId(), true);
    }
    // Without this entry the radius set from LATERAL_RANGE stands. With it, the control stays
    // disabled while the range is automatic; when the file turns that off, the user's range wins
    // over LATERAL_RANGE: with 20 set by the user and 50 in the file, the radius ends at 20.
    if (s.AUTO_RANGE.found) {
        lf_applyCheckbox(AUTO_RANGE, s.AUTO_RANGE);
        port.enableControl(RANGE.controlId(), false);
        port.setManualRange(userRange);
        if (s.AUTO_RANGE.value) {
            port.autoRange();
        } else {
            port.enableControl(RANGE.controlId(), true);
            RANGE.set(userRange);
            port.setRadius(userRange);
            port.clearMessage();
        }
        gf_refreshIntControl(RANGE);
    }
}

void lf_applyLearnedSettings(const LearnedSettings& s, const ApfHeader& header, ParkingPort& port)
{
    // A differing name only warns; the settings are applied all the same.
    if (s.airport_name != header.airport_name) {
        gf_reportMessage(fmt::format("Warning: learned file airport name: '{}' differs from archived file airport "
                                     "name: '{}'",
                                     s.airport_name, header.airport_name));
    }
    lf_applyCheckbox(LEARN_SOFT, s.LEARN_SOFT);
    if (s.MAX_LIVE.found) {
        MAX_LIVE_SEL.set(MAX_LIVE_SEL.clamp(lf_maxLiveChoice(s.MAX_LIVE.value)));
        gf_refreshIntControl(MAX_LIVE_SEL);
        lf_logValue("MAX_LIVE", fmt::format("{}", MAX_LIVE_SEL.value()));
    } else {
        // Not one of the choices: the engine reads it as "the user's maximum".
        MAX_LIVE_SEL.set(-1);
        gf_refreshIntControl(MAX_LIVE_SEL);
    }
    lf_applyRange(s, port);
    lf_applyCheckbox(PARK_FAKE, s.PARK_FAKE);
    lf_applyCheckbox(WEEK, s.WEEK);
    lf_applyCheckbox(PARK_SOFT, s.PARK_SOFT);
    if (s.parking_percentage.found) {
        parking_percentage.set(lf_percentageChoice(s.parking_percentage.value));
        // Logs the number as the file has it, which can differ from the one set: 33 is logged
        // while 35 applies.
        lf_logValue("parking_percentage", fmt::format("{}", s.parking_percentage.value));
    } else {
        parking_percentage.set(PERCENTAGE_WITHOUT_LEARNED);
    }
    gf_refreshIntControl(parking_percentage);
    lf_applyCheckbox(INITIAL_LOAD_ONLY, s.INITIAL_LOAD_ONLY);
    if (s.MAX_FIT.found) {
        MAX_FIT.set(MAX_FIT.clamp(s.MAX_FIT.value));
        lf_selectMaxFitHours(port);
        // The value counts half hours from zero, hence the + 1: a MAX_FIT of 7 is shown as 4.0
        // hours.
        gf_logIndented(fmt::format("{:24}: {} (max number of half hours, is {} hrs decimal)", "MAX_FIT",
                                   MAX_FIT.value(),
                                   gf_formatOneDecimal(static_cast<float>(MAX_FIT.value() + 1) * 0.5f)));
    }
}

// Without a learned file the airport has no parking share of its own yet.
void lf_applyNoLearnedFile(ParkingPort& port)
{
    parking_percentage.set(PERCENTAGE_WITHOUT_LEARNED);
    gf_refreshIntControl(parking_percentage);
    port.enableControl(parking_percentage.controlId(), false);
    gf_logIndented(fmt::format("{:24}: {}%", parking_percentage.name(), PERCENTAGE_WITHOUT_LEARNED));
}

std::string lf_airportCode(const std::string& path)
{
    // The file name without folder and last extension, so a path ending in EHAM.xml gives EHAM.
    return gf_pathToUtf8(gf_pathFromUtf8(path).stem());
}

void lf_logSummary(const ParkingState& state, std::size_t standCount, const std::string& qfText)
{
    lf_logValue("publisher", state.header.publisher);
    gf_logIndented(fmt::format("{:24}: {} ft", "altitude", state.header.altitude));
    lf_logValue("num_parkpos", fmt::format("{}", standCount));
    lf_logValue("quality factor", qfText);
    lf_logValue("RT traffic week", fmt::format("{}", state.week));
}

} // namespace

// Moves the stands out of load, so a load can be applied only once. The state is filled first
// because the later steps read its header and handmade flag.
std::string gf_applyParkAirport(ParkAirportLoad& load, ApfLoadTarget target, ParkingPort& port,
                                const ApfLoadSeams& seams)
{
    ParkingState& state = target.state;
    std::vector<ParkPos>& stands = target.stands;
    stands = std::move(load.archived.stands);
    state.header = load.archived.header;
    state.week = load.archived.week;
    state.qualityFactors = load.archived.qualityFactors;
    state.learnedPath = load.learnedPath;
    // The handmade mark counts only when the learned file was really merged.
    state.handmade = load.learned == LearnedOutcome::Merged && load.handmade;
    target.parkAirport.alt = static_cast<double>(state.header.altitude);

    // An outcome that is neither Absent nor Merged changes no settings, yet still gets the quality
    // factors and fakes below.
    if (load.learned == LearnedOutcome::Absent) {
        lf_applyNoLearnedFile(port);
    } else {
        if (load.learned == LearnedOutcome::Merged) {
            lf_applyLearnedSettings(load.settings, state.header, port);
            if (state.handmade) {
                lf_logValue("handmade", load.settings.handmade.value ? "true" : "false");
            }
        }
        // Without this callback the factors from the archived file stay in place.
        if (seams.calcQualityFactors) {
            state.qualityFactors = seams.calcQualityFactors(stands);
        }
        if (state.handmade) {
            gf_logLine("A handmade airport file overruled the archived file!");
        }
        // PARK_FAKE is tested only now because the learned settings may just have changed it. The
        // fakes come after the quality factors, which are therefore computed from the stands as
        // loaded.
        if (PARK_FAKE.value() && seams.makeFakes) {
            seams.makeFakes(lf_airportCode(load.path), stands);
        }
    }

    // Has to follow makeFakes, which is handed the stand list, so that numbers and links match the
    // final list.
    gf_numberAndLinkStands(stands);
    const std::string readFrom = state.handmade ? gf_pathToUtf8(state.learnedPath) : load.path;
    gf_logLine(fmt::format("Airport file read from '{}' for {}", readFrom, state.header.airport_name));
    const std::string qfText = qualityFactorText(state.qualityFactors);
    lf_logSummary(state, stands.size(), qfText);

    port.showParkingFields(ParkingFields{stands.size(), state.header.publisher, qfText, state.handmade, state.week});
    port.enableControl(FLUSH_STATIC_BUTTON.controlId(), true);
    state.dirty.store(false);
    port.setParkAirport(gf_airportPosition(target.parkAirport), target.parkAirport.alt);
    // Stored last, once stands, state and position are in place; setting it earlier would announce
    // an airport that is only partly filled in.
    state.loaded.store(true);
    // An empty text means success. An airport without stands returns a message but still counts as
    // loaded.
    return stands.empty() ? "no stands found" : "";
}
