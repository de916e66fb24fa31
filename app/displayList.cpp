/*
 * Turns the window's state into a flat list of fill, line and text operations, without drawing
 * anything itself. gf_currentDisplayInputs first gathers settings, control states and subsystem
 * values into one DisplayInputs. gf_buildDisplayList then passes that and the WindowFields model
 * through the lf_add functions, which append to one ListBuilder. The order of these calls is the
 * painting order, so backgrounds come first and later operations cover earlier ones. Label rows
 * come from the parameters, which keeps a label level with its control.
 */
#include "app/displayList.h"

#include "app/seams.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "core/textUtil.h"
#include "core/version.h"

#include <fmt/format.h>

#include <utility>

namespace {

using namespace colour;

constexpr BandRect TITLE_BAND{0, 0, 880, 28};
// The lamps sit in the status band, between the simulator texts and the
// RealTraffic texts.
constexpr BandRect SIM_LAMP{397, 30, 425, 112};
// The lamps are each 28 pixels wide and share the edge at x=425, where lf_addRealTrafficStatus
// draws the divider.
constexpr BandRect RT_LAMP{425, 30, 453, 112};
// The shorter lines in lf_addSeparators end at this same x as a literal 642, so the two have to be
// changed together.
constexpr int VERTICAL_SEPARATOR_X = 642;
constexpr int PARKING_ROW_STEP_PX = 28;      // the second parking line lies this much lower
constexpr int RENEWAL_HINT_MAX_MINUTES = 20; // the next renewal is shown when nearer than this

// Collects the operations in painting order.
class ListBuilder {
public:
    void fill(const BandRect& rect, Rgb colour)
    {
        m_ops.push_back({DrawOp::Kind::FillRect, rect.left, rect.top, rect.right, rect.bottom, colour, {}});
    }
    void line(int x1, int y1, int x2, int y2, Rgb colour)
    {
        // The four coordinates hold the two end points here, while for a fill they hold the edges
        // of the rectangle. The reader of the list has to look at the kind first.
        m_ops.push_back({DrawOp::Kind::Line, x1, y1, x2, y2, colour, {}});
    }
    // An empty text draws nothing, so it gets no operation.
    void text(int x, int y, std::string text, Rgb colour)
    {
        if (!text.empty()) {
            // Only the start point matters for a text, so the other two coordinates stay 0.
            m_ops.push_back({DrawOp::Kind::Text, x, y, 0, 0, colour, std::move(text)});
        }
    }
    // Moves the operations out, so it belongs at the very end: the builder is not meant to be read
    // again afterwards.
    std::vector<DrawOp> take() { return std::move(m_ops); }

private:
    std::vector<DrawOp> m_ops;
};

// Yellow draws the eye to an option whose state the user should be aware of; otherwise the label
// stays black.
Rgb lf_yellowWhen(bool on)
{
    return on ? YELLOW : BLACK;
}

Rgb lf_labelColour(bool enabled)
{
    return enabled ? BLACK : GREY;
}

// A link that is receiving (1) or stale (2), not stopped (3).
bool lf_linkAlive(std::int32_t status)
{
    // Any value besides 1 and 2, such as 0, counts as not alive, so no figure from that link is
    // shown.
    return status == 1 || status == 2;
}

// Has to run first: these fills cover whole bands and would wipe out anything already in the list.
void lf_addFrame(ListBuilder& list)
{
    list.fill(TITLE_BAND, BLACK);
    list.fill(gf_bandRect(Band::Status), BLACK);
    list.fill(gf_bandRect(Band::OptionPanel), LIGHT_BLUE);
    list.fill(gf_bandRect(Band::ParkingBand), BLACK);
    list.fill(gf_bandRect(Band::MessageBand), LIME);
    for (const int y : {28, 113, 449, 392}) {
        list.line(0, y, 880, y, WHITE);
    }
}

void lf_addTitle(ListBuilder& list, const DisplayInputs& in)
{
    list.text(3, 7, fmt::format("Version {}", in.programVersion), LIME);
    list.text(390, 7, "Brindlewax", LIME);
}

void lf_addSeparators(ListBuilder& list)
{
    // The option panel's rows between y=140 and y=308; the full-width lines
    // close the block, the shorter ones leave room for the right column.
    constexpr int SEPARATORS[7][4] = {{0, 140, 880, 140}, {0, 168, 642, 168}, {0, 196, 642, 196}, {0, 224, 642, 224},
                                      {0, 252, 642, 252}, {0, 280, 642, 280}, {0, 308, 880, 308}};
    // The rows are 28 pixels apart, from 140 to 308. Those ending at 642 stop at the vertical line
    // drawn below.
    for (const auto& s : SEPARATORS) {
        list.line(s[0], s[1], s[2], s[3], BLACK);
    }
    list.line(VERTICAL_SEPARATOR_X, 140, VERTICAL_SEPARATOR_X, 308, BLACK);
}

Rgb lf_simLampColour(const WindowFields& model)
{
    if (!model.simConnected) {
        return RED;
    }
    // The && binds tighter than the ?:, so green needs both a running flight and a known user
    // aircraft. A connection that lacks either one gives yellow.
    return model.flightRunning && !model.userAircraftText.empty() ? LIME : YELLOW;
}

Rgb lf_realTrafficLampColour(const WindowFields& model)
{
    // Tested first, so a pending connection hides the lamp whatever the other fields say: black is
    // also the colour of the status band behind it.
    if (model.realTrafficPending) {
        return BLACK;
    }
    if (!model.realTrafficConnected) {
        return RED;
    }
    return model.trafficLinkStatus == 1 ? LIME : YELLOW;
}

void lf_addSimulatorStatus(ListBuilder& list, const WindowFields& model, const DisplayInputs& in)
{
    // The lamp and the simulator text share one colour, so they cannot disagree.
    const Rgb simColour = lf_simLampColour(model);
    list.fill(SIM_LAMP, simColour);
    list.text(398, 63, "Sim", LIME);
    if (model.simConnected) {
        // Copied because the stand is appended and the model is const.
        std::string simulator = model.simulatorText;
        if (!model.userStandText.empty()) {
            simulator += ", user stand " + model.userStandText;
        }
        list.text(5, 35, std::move(simulator), simColour);
        // An unknown aircraft model turns this line yellow even when the lamp itself is green.
        list.text(5, 63, model.userAircraftText, model.userModelKnown ? simColour : YELLOW);
    } else {
        // Completes the year from its last two digits: "20" gives "MSFS 2020 mode" and "24" gives
        // "MSFS 2024 mode".
        list.text(5, 35, fmt::format("MSFS 20{} mode", in.msfs2020 ? "20" : "24"), LIME);
    }
}

// The scan counts; "..." while a count is not known yet.
void lf_addCounts(ListBuilder& list, const WindowFields& model)
{
    // A missing livery count is red, while the two airport counts below are only yellow when
    // missing.
    if (model.liveryCount == 0) {
        list.text(5, 91, "# liveries: ...", RED);
    } else {
        list.text(5, 91, fmt::format("# liveries: {}", model.liveryCount), LIME);
    }
    if (model.simaddonCount == 0) {
        list.text(141, 91, "# simaddon: ...", YELLOW);
    } else {
        list.text(141, 91, fmt::format("# simaddon: {}", model.simaddonCount), LIME);
    }
    if (model.thirdpartyCount == 0) {
        list.text(278, 91, "# thirdp: ...", YELLOW);
    } else {
        list.text(278, 91, fmt::format("# thirdp: {}", model.thirdpartyCount), LIME);
    }
}

void lf_addRealTrafficStatus(ListBuilder& list, const WindowFields& model)
{
    list.fill(RT_LAMP, lf_realTrafficLampColour(model));
    list.text(430, 63, "RT", LIME);
    if (model.realTrafficConnected) {
        list.text(458, 35, model.realTrafficEditionText, LIME);
        // The label is hidden only for status 3. A status of 0 therefore shows "Weather" in yellow
        // here, while lf_addLinkValues leaves out the pressure because lf_linkAlive rejects 0.
        if (model.qnhLinkStatus != 3) {
            list.text(458, 63, "Weather", model.qnhLinkStatus == 1 ? LIME : YELLOW);
        }
        if (model.trafficLinkStatus != 3) {
            list.text(458, 91, "Traffic", model.trafficLinkStatus == 1 ? LIME : YELLOW);
        }
    }
    // Drawn after both lamps, as their fills would otherwise cover it.
    list.line(425, 29, 425, 112, BLACK); // lamp divider
}

void lf_addLinkValues(ListBuilder& list, const WindowFields& model)
{
    // A pressure below 1 means there is no value yet, so it is left out. The width of 4 keeps the
    // text steady: 998 is padded to " 998" and 1013 fills it.
    if (model.realTrafficConnected && lf_linkAlive(model.qnhLinkStatus) && model.qnh >= 1) {
        list.text(642, 63, fmt::format("qnh: {:4}", model.qnh), LIME);
    }
    if (model.realTrafficConnected && lf_linkAlive(model.trafficLinkStatus)) {
        list.text(642, 91, fmt::format("live: {:3}", model.liveCount), LIME);
    }
}

// Labels of the upper option rows: logging, liveries, airports, aircraft kinds.
void lf_addUpperLabels(ListBuilder& list, const DisplayInputs& in)
{
    list.text(672, AEROWINX.row(), "Aerowinx", lf_yellowWhen(in.aerowinx));
    list.text(672, LOG.row(), "Log", BLACK);
    list.text(768, ALWAYS_ON_TOP.row(), "Stay on top", lf_yellowWhen(in.alwaysOnTop));
    list.text(768, LEARN_SOFT.row(), "Learn Soft", BLACK);
    list.text(672, NAV_LIGHTS_WHILE_PARKED.row(), "Nav lights", BLACK);
    // The test is inverted compared with the other labels: here the warning colour belongs to the
    // option being off, matching the note shown when it is unchecked.
    list.text(768, GUID_CHANGES.row(), "GUID changes", lf_yellowWhen(!in.guidChanges));
    list.text(25, LIG_AUTOMATIC.row(), "Scan for liveries", lf_yellowWhen(in.scanLiveries));
    list.text(237, LIG_AUTOMATIC.row(), "Automatic:", BLACK);
    list.text(470, LIG_PRIORITIZE.row(), "Prioritize", BLACK);
    list.text(556, SUPPRESS_STUB.row(), "Stub", BLACK);
    list.text(25, SCAN_AIRPORTS.row(), "Scan for addon airports", lf_yellowWhen(in.scanAirports));
    if (in.tbloAirportCount != 0) {
        list.text(217, SCAN_AIRPORTS.row(),
                  fmt::format("{} airport{} in {} folder", in.tbloAirportCount,
                              gf_pluralSuffixSize(in.tbloAirportCount), in.tbloFolder),
                  YELLOW);
    }
    list.text(5, MATCHING_DEPTH.row(), "Max aircraft matching depth", BLACK);
    list.text(258, LIGHT_AIRCRAFT.row(), "Optional:", BLACK);
    // These three labels turn grey with the enabled state of their controls, not with whether the
    // boxes are checked.
    list.text(343, LIGHT_AIRCRAFT.row(), "Light aircraft", lf_labelColour(in.lightAircraftEnabled));
    list.text(450, HELICOPTERS.row(), "Helicopters", lf_labelColour(in.helicoptersEnabled));
    list.text(556, HIGH_PERF_AIRCRAFT.row(), "FighterJets", lf_labelColour(in.highPerfEnabled));
}

// Labels of the traffic rows: range, callsigns, collisions.
void lf_addTrafficLabels(ListBuilder& list, const WindowFields& model, const DisplayInputs& in)
{
    list.text(5, RANGE.row(), "Traffic injection", BLACK);
    list.text(163, RANGE.row(), "Radius:", BLACK);
    list.text(270, RANGE.row(), "nm, or", BLACK);
    list.text(343, AUTO_RANGE.row(), "Auto range", BLACK);
    // Greyed while the automatic range is off, in step with lf_autoRange, which disables the
    // height selector in that state.
    list.text(430, AR_ABOVE_HEIGHT.row(), "Ah:", lf_labelColour(in.autoRange));
    list.text(536, AR_ABOVE_HEIGHT.row(), "ft", lf_labelColour(in.autoRange));
    list.text(592, AIRBORNE_ONLY.row(), "AirOnly", lf_yellowWhen(in.airborneOnly));
    list.text(5, BLOCK_CALLSIGN.row(), "Block callsign:", BLACK);
    // Without a chosen callsign the aircraft text would belong to nothing, so it is left out even
    // if the model still holds one.
    if (!in.callsignChoice.empty()) {
        list.text(476, CALLSIGN_2_OBJECTID.row(), model.callsignAircraftText, BLACK);
    }
    list.text(5, COLLISION_USER_GND.row(), "Collision avoidance", BLACK);
    list.text(237, COLLISION_USER_GND.row(), "User ground", BLACK);
    list.text(343, COLLISION_USER_AIR.row(), "User air", BLACK);
    list.text(450, COLLISION_LIVE_PARKED_GND.row(), "Live X parked", BLACK);
}

// The maximum labels warn in yellow when their maximum is 0 (nothing of
// that kind is shown), and both in red when nothing at all can be shown.
void lf_addMaximumLabels(ListBuilder& list, const DisplayInputs& in)
{
    // Worked cases: park 0 and live 30 give a yellow park label and a black live label; 0 and 0
    // turn both red.
    const bool bothZero = in.maxParkSel == 0 && in.maxLiveSel == 0;
    list.text(171, MAX_PARK_SEL.row(),
              "Max park (static+live):", bothZero ? RED : (in.maxParkSel != 0 ? BLACK : YELLOW));
    list.text(401, MAX_LIVE_SEL.row(), "Max live (park incl):", bothZero ? RED : (in.maxLiveSel == 0 ? YELLOW : BLACK));
}

// Labels of the parking rows.
void lf_addParkingLabels(ListBuilder& list, const WindowFields& model, const DisplayInputs& in)
{
    list.text(5, MAX_PARK_SEL.row(), fmt::format("Airport parking{}", in.staticParkingBusy ? " active" : ""),
              lf_yellowWhen(in.staticParkingBusy));
    lf_addMaximumLabels(list, in);
    list.text(672, STRAIGHT_PBS_ONLY.row(), "Straight push backs only", lf_labelColour(in.straightPushbacksOnly));
    list.text(137, DESTINATION.row(), "Destination:", BLACK);
    list.text(303, AIRP_RANGE.row(), "Range:", BLACK);
    list.text(403, AIRP_RANGE.row(), "nm", BLACK);
    list.text(440, AIRP_HEIGHT.row(), "Height above gnd:", BLACK);
    list.text(646, AIRP_HEIGHT.row(), "ft", BLACK);
    // The hint needs a loaded file, an idle parking computation and renewals not switched off. The
    // minutes must lie between 1 and 19, so both 0 and 20 show nothing.
    if (in.airportFileLoaded && !in.staticParkingBusy && !in.initialLoadOnly && model.nextRenewalMinutes > 0 &&
        model.nextRenewalMinutes < RENEWAL_HINT_MAX_MINUTES) {
        list.text(5, AIRP_RANGE.row(), fmt::format("(next in {} min)", model.nextRenewalMinutes), BLACK);
    }
    list.text(25, PARK_FAKE.row(), "Fake", BLACK);
    list.text(91, WEEK.row(), "Week", BLACK);
    list.text(171, PARK_SOFT.row(), "Soft", BLACK);
    list.text(264, parking_percentage.row(), "Target: ", BLACK);
    list.text(378, parking_percentage.row(), "%", BLACK);
    list.text(450, INITIAL_LOAD_ONLY.row(), "ILO", lf_yellowWhen(in.initialLoadOnly));
    list.text(506, MAX_FIT_FL.row(), "Max fit:", BLACK);
    list.text(632, MAX_FIT_FL.row(), "hrs", BLACK);
}

// The second line of the parking band: counts and average parked times.
void lf_addParkingCounts(ListBuilder& list, const WindowFields& model, const DisplayInputs& in, int y)
{
    list.text(5, y, fmt::format("# stands: {:3}", model.standCount), LIME);
    list.text(111, y, fmt::format("parked live: {:3}", model.parkedLiveCount), LIME);
    // An average of 0 is left out instead of being shown as a parked time.
    if (model.liveAvgParkHours > 0) {
        list.text(249, y, fmt::format("average fit: {}", gf_formatOneDecimal(model.liveAvgParkHours)), LIME);
    }
    if (model.maxParkCount > 0) {
        list.text(430, y, fmt::format("parked static: {:3}", model.parkedStaticCount), LIME);
        // With the week option on, the average for static aircraft is not shown.
        if (!in.week && model.staticAvgParkHours > 0) {
            list.text(571, y, fmt::format("average fit: {}", gf_formatOneDecimal(model.staticAvgParkHours)), LIME);
        }
    }
    if (model.maxParkCount != 0) {
        list.text(708, y, fmt::format("max park: {:3} (={} %)", model.maxParkCount, model.maxParkPercent), LIME);
    } else {
        list.text(708, y, "no max park live", LIME);
    }
}

void lf_addParkingStats(ListBuilder& list, const WindowFields& model, const DisplayInputs& in)
{
    // No label means no park airport, and the parking band stays black.
    if (model.parkAirportLabel.empty()) {
        return;
    }
    const int y1 = model.parkingRowY;
    list.text(5, y1, model.parkAirportLabel, model.airportFileOk ? LIME : YELLOW);
    // Without a good airport file only the label is shown, in yellow, since the details below
    // would have no source.
    if (!model.airportFileOk) {
        return;
    }
    list.text(85, y1,
              fmt::format(" {}, {}{}, wk={}", model.airportNameText, model.airportPublisherText,
                          model.airportFileHandmade ? " (h)" : "", model.trafficWeek),
              LIME);
    if (model.staticSearchMark) {
        list.text(370, y1, "*S*", LIME);
    }
    list.text(430, y1, fmt::format("qf: {}", model.airportQfText), LIME);
    // A reserved stand that was not found is still named, but in red.
    if (!model.reservedStandName.empty()) {
        list.text(571, y1, fmt::format("reserved stand: {}", model.reservedStandName),
                  model.reservedStandFound ? LIME : RED);
    }
    list.text(748, y1, fmt::format("# updates: {:4}", model.learnedUpdates), LIME);
    // The counts go 28 pixels below the first line: a parkingRowY of 395 puts them at 423.
    lf_addParkingCounts(list, model, in, y1 + PARKING_ROW_STEP_PX);
}

// An error hides the message and turns the band red until it is cleared.
void lf_addMessageBand(ListBuilder& list, const WindowFields& model)
{
    const bool error = !model.errorText.empty();
    // Fills the band a second time, over the lime from lf_addFrame, so that the text below lies on
    // the right background.
    list.fill(gf_bandRect(Band::MessageBand), error ? RED : LIME);
    list.text(3, 455, error ? model.errorText : model.messageText, YELLOW);
}

} // namespace

// Works from its two arguments plus the fixed rows of the parameters, so live state has to be
// gathered beforehand by gf_currentDisplayInputs.
std::vector<DrawOp> gf_buildDisplayList(const WindowFields& model, const DisplayInputs& in)
{
    ListBuilder list;
    lf_addFrame(list);
    lf_addTitle(list, in);
    lf_addSeparators(list);
    lf_addSimulatorStatus(list, model, in);
    lf_addCounts(list, model);
    lf_addRealTrafficStatus(list, model);
    lf_addLinkValues(list, model);
    lf_addUpperLabels(list, in);
    lf_addTrafficLabels(list, model, in);
    lf_addParkingLabels(list, model, in);
    lf_addParkingStats(list, model, in);
    lf_addMessageBand(list, model);
    return list.take();
}

DisplayInputs gf_currentDisplayInputs()
{
    DisplayInputs in;
    in.msfs2020 = g_msfs2020.load();
    in.aerowinx = AEROWINX.value();
    in.alwaysOnTop = ALWAYS_ON_TOP.value();
    in.guidChanges = GUID_CHANGES.value();
    in.scanLiveries = SCAN_LIVERIES.value();
    in.scanAirports = SCAN_AIRPORTS.value();
    in.autoRange = AUTO_RANGE.value();
    in.airborneOnly = AIRBORNE_ONLY.value();
    in.straightPushbacksOnly = STRAIGHT_PBS_ONLY.value();
    in.initialLoadOnly = INITIAL_LOAD_ONLY.value();
    in.week = WEEK.value();
    ShellPort& port = gf_shellPort();
    // Asked from the window's controls, not from the parameters, because the labels follow whether
    // a box can be used.
    in.lightAircraftEnabled = port.isControlEnabled(LIGHT_AIRCRAFT.controlId());
    in.helicoptersEnabled = port.isControlEnabled(HELICOPTERS.controlId());
    in.highPerfEnabled = port.isControlEnabled(HIGH_PERF_AIRCRAFT.controlId());
    in.maxParkSel = MAX_PARK_SEL.value();
    in.maxLiveSel = MAX_LIVE_SEL.value();
    // The texts are copied into the result, so the list can be built later without going back to
    // the parameters.
    in.callsignChoice = CALLSIGN_2_OBJECTID.value();
    Subsystems& parts = gf_subsystems();
    in.staticParkingBusy = parts.traffic->staticParkingBusy();
    in.airportFileLoaded = parts.traffic->airportFileLoaded();
    in.tbloAirportCount = parts.scenery->tbloAirportCount();
    in.tbloFolder = gf_pathToUtf8(g_tbloFolder);
    in.programVersion = g_programVersion.toString();
    return in;
}
