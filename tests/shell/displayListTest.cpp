/*
 * Checks the draw list that gf_buildDisplayList makes from a WindowFields and a DisplayInputs,
 * without painting anything. Three tables of cases change a default model and default inputs;
 * runCases builds the list for each case and compares texts, hidden patterns and the final fill
 * colours at chosen points. The helpers read the list in painting order, so a later fill wins over
 * an earlier one. Two further tests stand apart from the tables: one checks bands, lines and title
 * of the default list, the other checks that gf_currentDisplayInputs picks up settings and control
 * states, which it changes and then puts back.
 */
#include "app/displayList.h"

#include "core/parameters.h"
#include "tests/support/fakeShellPort.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace colour;

// Points inside the two lamps and the message band, clear of any text.
constexpr int SIM_LAMP_X = 411, RT_LAMP_X = 439, LAMP_Y = 40;
constexpr int MESSAGE_X = 870, MESSAGE_Y = 470;

// Colours are compared as text so that a failed check prints the three numbers, such as
// RGB(0,0,0), instead of raw bytes.
std::string describe(Rgb c)
{
    return "RGB(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

bool isText(const DrawOp& op)
{
    return op.kind == DrawOp::Kind::Text;
}

// The text operation with this text at this place.
const DrawOp* findText(const std::vector<DrawOp>& ops, std::string_view text, int x, int y)
{
    // The first match in list order wins. The pointer returned refers into ops, so the caller must
    // keep that vector alive and unchanged while using it.
    for (const auto& op : ops) {
        if (isText(op) && op.text == text && op.x1 == x && op.y1 == y) {
            return &op;
        }
    }
    return nullptr;
}

// Texts equal to the pattern, or starting with it when it ends in '*'.
std::vector<std::string> textsMatching(const std::vector<DrawOp>& ops, std::string_view pattern)
{
    // The empty check must come first, because back() on an empty view is undefined. With "live:*"
    // the star is cut off and "live:" stays as the prefix; a pattern without a star has to equal
    // the whole text.
    const bool prefix = !pattern.empty() && pattern.back() == '*';
    if (prefix) {
        pattern.remove_suffix(1);
    }
    std::vector<std::string> found;
    for (const auto& op : ops) {
        const std::string_view text = op.text;
        // substr clamps at the end of the text, so a text shorter than the prefix simply compares
        // unequal and does not throw.
        if (isText(op) && (prefix ? text.substr(0, pattern.size()) == pattern : text == pattern)) {
            // The position is added so that a failure message tells where the text was drawn.
            found.push_back(op.text + " at (" + std::to_string(op.x1) + "," + std::to_string(op.y1) + ")");
        }
    }
    return found;
}

// The rectangle is half open: the left and top edges belong to it, the right and bottom edges do
// not. A fill with y2 = 476 covers y = 475 but not 476. Lines and texts never count as covering.
bool covers(const DrawOp& fill, int x, int y)
{
    return fill.kind == DrawOp::Kind::FillRect && x >= fill.x1 && x < fill.x2 && y >= fill.y1 && y < fill.y2;
}

// The colour a point ends with: that of the last fill covering it.
std::optional<Rgb> fillAt(const std::vector<DrawOp>& ops, int x, int y)
{
    // Stays empty when no fill covers the point, which lets callers tell "unpainted" from a real
    // colour.
    std::optional<Rgb> colour;
    for (const auto& op : ops) {
        if (covers(op, x, y)) {
            // There is no early return: a later fill replaces the colour of an earlier one, just
            // as painting in list order would.
            colour = op.colour;
        }
    }
    return colour;
}

// A fill after a text would paint over it.
void expectNoTextPaintedOver(const std::vector<DrawOp>& ops)
{
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (!isText(ops[i])) {
            continue;
        }
        // Looks only at operations after the text, since a band filled before it is the normal
        // background. The point tested lies one pixel right of and below the text's anchor.
        for (std::size_t j = i + 1; j < ops.size(); ++j) {
            EXPECT_FALSE(covers(ops[j], ops[i].x1 + 1, ops[i].y1 + 1)) << "\"" << ops[i].text << "\" is filled over";
        }
    }
}

// A text that must be in the list with exactly this wording, at exactly this place and in this
// colour. Blanks used for padding count.
struct ShownText {
    std::string text;
    int x, y;
    Rgb colour;
};
// The colour a point must have once the whole list is painted, see fillAt.
struct PointFill {
    int x, y;
    Rgb colour;
};
// One row of a table. setUp receives a freshly built model and inputs and changes just what the
// case is about; an empty list of expectations means that nothing of that sort is checked.
struct DisplayCase {
    const char* name;
    std::function<void(WindowFields&, DisplayInputs&)> setUp;
    std::vector<ShownText> shown;
    std::vector<std::string> hidden; // see textsMatching
    std::vector<PointFill> fills;
};

// The base for the lime simulator state. Cases call it first and then change a single field, so a
// different colour can be traced to that field.
void simRunning(WindowFields& m)
{
    m.simConnected = true;
    m.flightRunning = true;
    m.simulatorText = "MSFS (1.2.3.4)";
    m.userAircraftText = "A320 Neo";
}

// The base for the lime RealTraffic state. In the cases below a link status of 1 gives a lime
// label, 2 a yellow one, and 3 hides the label.
void realTrafficReceiving(WindowFields& m)
{
    m.realTrafficPending = false;
    m.realTrafficConnected = true;
    m.trafficLinkStatus = 1;
    m.qnhLinkStatus = 1;
    m.qnh = 1013;
    m.liveCount = 7;
    m.realTrafficEditionText = "RT2 edition: Pro";
}

// A park airport whose parking file was read.
void parked(WindowFields& m)
{
    // The average park hours and the reserved stand are left at their defaults, so cases that want
    // those texts must set them, and the others can expect "average fit" to be absent.
    m.parkAirportLabel = "EGLL (LHR)";
    m.airportFileOk = true;
    m.airportNameText = "Heathrow";
    m.airportPublisherText = "Asobo";
    m.airportQfText = "A1";
    m.trafficWeek = 3;
    m.standCount = 250;
    m.parkedLiveCount = 7;
    m.parkedStaticCount = 33;
    m.maxParkCount = 40;
    m.maxParkPercent = 50;
    m.learnedUpdates = 12;
}

// Needs both structures, because the file flag belongs to the inputs and the minutes to the model.
// 19 is the highest value the cases expect to be shown; 20 is already hidden.
void renewalDue(WindowFields& m, DisplayInputs& in)
{
    in.airportFileLoaded = true;
    m.nextRenewalMinutes = 19;
}

const std::vector<DisplayCase>& statusCases()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const std::vector<DisplayCase> cases = {
        {"NotConnected",
         [](WindowFields&, DisplayInputs&) {},
         {{"MSFS 2020 mode", 5, 35, LIME}, {"Sim", 398, 63, LIME}, {"RT", 430, 63, LIME}},
         {"qnh:*", "live:*", "Weather", "Traffic"},
         {{SIM_LAMP_X, LAMP_Y, RED}, {RT_LAMP_X, LAMP_Y, BLACK}, {MESSAGE_X, MESSAGE_Y, LIME}}},
        {"NotConnected2024",
         [](WindowFields&, DisplayInputs& in) { in.msfs2020 = false; },
         {{"MSFS 2024 mode", 5, 35, LIME}},
         {"MSFS 2020*"},
         {}},
        {"ConnectedWithoutFlightIsYellow",
         [](WindowFields& m, DisplayInputs&) {
             // A connection alone is not enough for lime: without a running flight both text lines
             // and the lamp are yellow.
             simRunning(m);
             m.flightRunning = false;
         },
         {{"MSFS (1.2.3.4)", 5, 35, YELLOW}, {"A320 Neo", 5, 63, YELLOW}},
         {"MSFS 20"},
         {{SIM_LAMP_X, LAMP_Y, YELLOW}}},
        {"RunningWithoutAircraftTitleIsYellow",
         [](WindowFields& m, DisplayInputs&) {
             // An empty aircraft title keeps the simulator line and the lamp yellow even though
             // the flight is running.
             simRunning(m);
             m.userAircraftText.clear();
         },
         {{"MSFS (1.2.3.4)", 5, 35, YELLOW}},
         {},
         {{SIM_LAMP_X, LAMP_Y, YELLOW}}},
        {"RunningWithUserStandIsLime",
         [](WindowFields& m, DisplayInputs&) {
             // The stand is appended to the simulator line as part of the same text, so the match
             // has to include ", user stand A12".
             simRunning(m);
             m.userStandText = "A12";
         },
         {{"MSFS (1.2.3.4), user stand A12", 5, 35, LIME}, {"A320 Neo", 5, 63, LIME}},
         {},
         {{SIM_LAMP_X, LAMP_Y, LIME}}},
        {"UnknownModelTurnsOnlyAircraftYellow",
         [](WindowFields& m, DisplayInputs&) {
             // An unknown model affects the aircraft line alone; the simulator line and the lamp
             // stay lime.
             simRunning(m);
             m.userModelKnown = false;
         },
         {{"MSFS (1.2.3.4)", 5, 35, LIME}, {"A320 Neo", 5, 63, YELLOW}},
         {},
         {{SIM_LAMP_X, LAMP_Y, LIME}}},
        {"RealTrafficLampBlackWhilePending",
         [](WindowFields& m, DisplayInputs&) {
             // Pending takes precedence over the connection and link states, which are all still
             // set to good values here.
             realTrafficReceiving(m);
             m.realTrafficPending = true;
         },
         {},
         {},
         {{RT_LAMP_X, LAMP_Y, BLACK}}},
        {"RealTrafficNotConnectedIsRed",
         [](WindowFields& m, DisplayInputs&) {
             // The link states, the QNH and the live count remain filled, so this shows that a
             // lost connection hides them whatever they hold.
             realTrafficReceiving(m);
             m.realTrafficConnected = false;
         },
         {},
         {"RT2 edition*", "Weather", "Traffic", "qnh:*", "live:*"},
         {{RT_LAMP_X, LAMP_Y, RED}}},
        {"RealTrafficReceivingIsLime",
         [](WindowFields& m, DisplayInputs&) { realTrafficReceiving(m); },
         {{"RT2 edition: Pro", 458, 35, LIME},
          {"Weather", 458, 63, LIME},
          {"Traffic", 458, 91, LIME},
          {"qnh: 1013", 642, 63, LIME},
          {"live:   7", 642, 91, LIME}},
         {},
         {{RT_LAMP_X, LAMP_Y, LIME}}},
        {"StaleTrafficIsYellow",
         [](WindowFields& m, DisplayInputs&) {
             // Stale traffic turns the label and the lamp yellow, while the count, still 7, stays
             // visible in lime.
             realTrafficReceiving(m);
             m.trafficLinkStatus = 2;
         },
         {{"Traffic", 458, 91, YELLOW}, {"live:   7", 642, 91, LIME}},
         {},
         {{RT_LAMP_X, LAMP_Y, YELLOW}}},
        {"StoppedTrafficHidesTrafficAndLive",
         [](WindowFields& m, DisplayInputs&) {
             // With status 3 the label and the count disappear, yet the lamp is yellow and not
             // red, because the connection itself still stands.
             realTrafficReceiving(m);
             m.trafficLinkStatus = 3;
         },
         {},
         {"Traffic", "live:*"},
         {{RT_LAMP_X, LAMP_Y, YELLOW}}},
        {"QnhZeroShowsNoQnh",
         [](WindowFields& m, DisplayInputs&) {
             // A QNH of 0 counts as "no value": its text is dropped, but the Weather label depends
             // on the link status and stays lime.
             realTrafficReceiving(m);
             m.qnh = 0;
         },
         {{"Weather", 458, 63, LIME}},
         {"qnh:*"},
         {}},
        {"StaleQnhLinkShowsYellowWeather",
         [](WindowFields& m, DisplayInputs&) {
             realTrafficReceiving(m);
             m.qnhLinkStatus = 2;
             // The number is right-aligned: 998 has two blanks after the colon where 1013 has one.
             // The value keeps its lime colour although the label is yellow.
             m.qnh = 998;
         },
         {{"Weather", 458, 63, YELLOW}, {"qnh:  998", 642, 63, LIME}},
         {},
         {}},
        {"StoppedQnhLinkHidesWeather",
         [](WindowFields& m, DisplayInputs&) {
             // The QNH is still 1013 here, so it is the link status that hides the value together
             // with the label.
             realTrafficReceiving(m);
             m.qnhLinkStatus = 3;
         },
         {},
         {"Weather", "qnh:*"},
         {}},
        {"CountsUnknownShowDots",
         [](WindowFields&, DisplayInputs&) {},
         {{"# liveries: ...", 5, 91, RED}, {"# simaddon: ...", 141, 91, YELLOW}, {"# thirdp: ...", 278, 91, YELLOW}},
         {},
         {}},
        {"CountsKnownAreLime",
         [](WindowFields& m, DisplayInputs&) {
             // Compare the case before, where the counts keep their defaults and show dots: red
             // for the liveries, yellow for the other two. Known counts are lime and are not
             // padded.
             m.liveryCount = 1234;
             m.simaddonCount = 1;
             m.thirdpartyCount = 56;
         },
         {{"# liveries: 1234", 5, 91, LIME}, {"# simaddon: 1", 141, 91, LIME}, {"# thirdp: 56", 278, 91, LIME}},
         {},
         {}},
        {"ErrorTurnsMessageBandRed",
         [](WindowFields& m, DisplayInputs&) {
             // Both texts are set to show which one wins. The error takes the place of the message
             // at (3,455) and turns the band red; the text colour is yellow either way.
             m.messageText = "Scanning";
             m.errorText = "Disk full";
         },
         {{"Disk full", 3, 455, YELLOW}},
         {"Scanning"},
         {{MESSAGE_X, MESSAGE_Y, RED}}},
        {"MessageOnLimeBand",
         [](WindowFields& m, DisplayInputs&) { m.messageText = "Scanning"; },
         {{"Scanning", 3, 455, YELLOW}},
         {},
         {{MESSAGE_X, MESSAGE_Y, LIME}}},
    };
    return cases;
}

const std::vector<DisplayCase>& optionLabelCases()
{
    // The first case fixes the labels for default inputs. Later cases look at the same positions,
    // so that only the colour or the wording differs.
    static const std::vector<DisplayCase> cases = {
        {"DefaultLabels",
         [](WindowFields&, DisplayInputs&) {},
         {{"Aerowinx", 672, 203, BLACK},
          {"Stay on top", 768, 147, BLACK},
          {"GUID changes", 768, 203, BLACK},
          {"Scan for liveries", 25, 147, YELLOW},
          {"Scan for addon airports", 25, 175, YELLOW},
          {"Ah:", 430, 231, BLACK},
          {"ft", 536, 231, BLACK},
          {"Airport parking", 5, 315, BLACK},
          {"Max park (static+live):", 171, 315, BLACK},
          {"Max live (park incl):", 401, 315, BLACK},
          {"Straight push backs only", 672, 315, GREY},
          {"ILO", 450, 371, BLACK},
          {"hrs", 632, 371, BLACK}},
         {"(next in*", "Airport parking active*"},
         {}},
        {"SwitchedOptionsAreYellow",
         [](WindowFields&, DisplayInputs& in) {
             // Yellow marks an option moved away from its usual setting, which for guidChanges
             // means switched off. The push back label differs: it goes from grey to black.
             in.aerowinx = true;
             in.alwaysOnTop = true;
             in.guidChanges = false;
             in.airborneOnly = true;
             in.initialLoadOnly = true;
             in.straightPushbacksOnly = true;
         },
         {{"Aerowinx", 672, 203, YELLOW},
          {"Stay on top", 768, 147, YELLOW},
          {"GUID changes", 768, 203, YELLOW},
          {"AirOnly", 592, 231, YELLOW},
          {"ILO", 450, 371, YELLOW},
          {"Straight push backs only", 672, 315, BLACK}},
         {},
         {}},
        {"ScansOffAreBlack",
         [](WindowFields&, DisplayInputs& in) {
             // These two work the other way round from most options: scanning is on by default and
             // yellow, and switching it off gives black.
             in.scanLiveries = false;
             in.scanAirports = false;
         },
         {{"Scan for liveries", 25, 147, BLACK}, {"Scan for addon airports", 25, 175, BLACK}},
         {},
         {}},
        {"AutoRangeOffGreysHeightLabels",
         [](WindowFields&, DisplayInputs& in) { in.autoRange = false; },
         {{"Ah:", 430, 231, GREY}, {"ft", 536, 231, GREY}, {"ft", 646, 343, BLACK}},
         {},
         {}},
        {"DisabledOptionalKindsAreGrey",
         [](WindowFields&, DisplayInputs& in) {
             // Helicopters are left enabled on purpose, to show that each kind is greyed by its
             // own flag.
             in.lightAircraftEnabled = false;
             in.highPerfEnabled = false;
         },
         {{"Light aircraft", 343, 203, GREY}, {"Helicopters", 450, 203, BLACK}, {"FighterJets", 556, 203, GREY}},
         {},
         {}},
        {"BothMaximaZeroAreRed",
         [](WindowFields&, DisplayInputs& in) {
             // Red is kept for both maxima being zero. The two cases after this one set a single
             // maximum to zero and expect yellow on that label, with the other staying black.
             in.maxParkSel = 0;
             in.maxLiveSel = 0;
         },
         {{"Max park (static+live):", 171, 315, RED}, {"Max live (park incl):", 401, 315, RED}},
         {},
         {}},
        {"ParkMaximumZeroIsYellow",
         [](WindowFields&, DisplayInputs& in) { in.maxParkSel = 0; },
         {{"Max park (static+live):", 171, 315, YELLOW}, {"Max live (park incl):", 401, 315, BLACK}},
         {},
         {}},
        {"LiveMaximumZeroIsYellow",
         [](WindowFields&, DisplayInputs& in) { in.maxLiveSel = 0; },
         {{"Max park (static+live):", 171, 315, BLACK}, {"Max live (park incl):", 401, 315, YELLOW}},
         {},
         {}},
        {"StaticParkingBusy",
         [](WindowFields&, DisplayInputs& in) { in.staticParkingBusy = true; },
         {{"Airport parking active", 5, 315, YELLOW}},
         {},
         {}},
        {"OneAirportToLearn",
         [](WindowFields&, DisplayInputs& in) { in.tbloAirportCount = 1; },
         {{"1 airport in TBLO folder", 217, 175, YELLOW}},
         {},
         {}},
        {"ThreeAirportsToLearn",
         [](WindowFields&, DisplayInputs& in) {
             // The case before has one airport and expects the singular "1 airport" with TBLO as
             // the folder name; here the plural and the given folder must appear.
             in.tbloAirportCount = 3;
             in.tbloFolder = "C:\\Brindlewax\\TBLO";
         },
         {{"3 airports in C:\\Brindlewax\\TBLO folder", 217, 175, YELLOW}},
         {},
         {}},
        {"NoCallsignChosenHidesAircraft",
         [](WindowFields& m, DisplayInputs&) { m.callsignAircraftText = "DLH123 A320"; },
         {},
         {"DLH123*"},
         {}},
        {"ChosenCallsignShowsAircraft",
         [](WindowFields& m, DisplayInputs& in) {
             // The aircraft text alone is not enough, as the case before shows: it appears once a
             // callsign has been chosen.
             m.callsignAircraftText = "DLH123 A320";
             in.callsignChoice = "DLH123";
         },
         {{"DLH123 A320", 476, 259, BLACK}},
         {},
         {}},
        {"RenewalSoonShowsNextIn", renewalDue, {{"(next in 19 min)", 5, 343, BLACK}}, {}, {}},
        {"RenewalInOneMinute",
         [](WindowFields& m, DisplayInputs& in) {
             // The lowest value still shown. Together with 19, 20 and 0 this pins the visible
             // range at 1 to 19 minutes.
             renewalDue(m, in);
             m.nextRenewalMinutes = 1;
         },
         {{"(next in 1 min)", 5, 343, BLACK}},
         {},
         {}},
        {"RenewalInTwentyMinutesHidden",
         [](WindowFields& m, DisplayInputs& in) {
             // First value above the range: 19 is shown, 20 is not.
             renewalDue(m, in);
             m.nextRenewalMinutes = 20;
         },
         {},
         {"(next in*"},
         {}},
        {"RenewalAtZeroHidden",
         [](WindowFields& m, DisplayInputs& in) {
             // First value below the range; every other condition for the text still holds.
             renewalDue(m, in);
             m.nextRenewalMinutes = 0;
         },
         {},
         {"(next in*"},
         {}},
        {"RenewalWithoutParkingFileHidden",
         [](WindowFields& m, DisplayInputs& in) {
             // This case and the two after it each break one condition and leave the minutes at
             // 19, so a failure points to the condition that was lost.
             renewalDue(m, in);
             in.airportFileLoaded = false;
         },
         {},
         {"(next in*"},
         {}},
        {"RenewalWhileBusyHidden",
         [](WindowFields& m, DisplayInputs& in) {
             renewalDue(m, in);
             in.staticParkingBusy = true;
         },
         {},
         {"(next in*"},
         {}},
        {"RenewalWithInitialLoadOnlyHidden",
         [](WindowFields& m, DisplayInputs& in) {
             renewalDue(m, in);
             in.initialLoadOnly = true;
         },
         {},
         {"(next in*"},
         {}},
    };
    return cases;
}

const std::vector<DisplayCase>& parkingCases()
{
    static const std::vector<DisplayCase> cases = {
        {"NoParkAirportHidesBand",
         [](WindowFields&, DisplayInputs&) {},
         {},
         {"# stands:*", "no max park live", "max park:*", "qf:*", "# updates:*"},
         {}},
        {"ParkingFileNotReadShowsYellowLabelOnly",
         [](WindowFields& m, DisplayInputs&) {
             // All counts are filled in by parked, so this proves that the file flag, and not
             // missing data, hides the statistics. The airport label stays, in yellow.
             parked(m);
             m.airportFileOk = false;
         },
         {{"EGLL (LHR)", 5, 399, YELLOW}},
         {"# stands:*", "qf:*", "no max park live", "max park:*"},
         {}},
        {"FullStatistics",
         [](WindowFields& m, DisplayInputs&) {
             // Switches on the optional parts of the band: "(h)" behind the publisher for a
             // handmade file, "*S*" for the search mark, and the reserved stand, red as long as it
             // has not been found.
             parked(m);
             m.airportFileHandmade = true;
             m.staticSearchMark = true;
             m.reservedStandName = "B42";
             // The averages are written without needless decimals: 2.0 is shown as "2" and 1.5 as
             // "1.5".
             m.liveAvgParkHours = 2.0f;
             m.staticAvgParkHours = 1.5f;
         },
         {{"EGLL (LHR)", 5, 399, LIME},
          {" Heathrow, Asobo (h), wk=3", 85, 399, LIME},
          {"*S*", 370, 399, LIME},
          {"qf: A1", 430, 399, LIME},
          {"reserved stand: B42", 571, 399, RED},
          {"# updates:   12", 748, 399, LIME},
          {"# stands: 250", 5, 427, LIME},
          {"parked live:   7", 111, 427, LIME},
          {"average fit: 2", 249, 427, LIME},
          {"parked static:  33", 430, 427, LIME},
          {"average fit: 1.5", 571, 427, LIME},
          {"max park:  40 (=50 %)", 708, 427, LIME}},
         {"no max park live"},
         {}},
        {"PlainFileWithFoundStand",
         [](WindowFields& m, DisplayInputs&) {
             // The counterpart to the full case: no "(h)", no "*S*", no averages, and the reserved
             // stand in lime because it was found.
             parked(m);
             m.reservedStandName = "B42";
             m.reservedStandFound = true;
         },
         {{" Heathrow, Asobo, wk=3", 85, 399, LIME}, {"reserved stand: B42", 571, 399, LIME}},
         {"*S*", "average fit:*"},
         {}},
        {"MaxParkZeroShowsNoMaxParkLive",
         [](WindowFields& m, DisplayInputs&) {
             // With a maximum of 0 the replacement text takes the place at (708,427). The static
             // count and its average vanish too, although 33 and 1.5 are set.
             parked(m);
             m.maxParkCount = 0;
             m.staticAvgParkHours = 1.5f;
         },
         {{"no max park live", 708, 427, LIME}},
         {"parked static:*", "max park:*", "average fit:*"},
         {}},
        {"WeekHidesStaticAverage",
         [](WindowFields& m, DisplayInputs& in) {
             // The week setting drops just the static average; the static count beside it stays.
             parked(m);
             m.staticAvgParkHours = 1.5f;
             in.week = true;
         },
         {{"parked static:  33", 430, 427, LIME}},
         {"average fit:*"},
         {}},
    };
    return cases;
}

void runCases(const std::vector<DisplayCase>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New objects for each case, so nothing set by one case can leak into the next.
        WindowFields model;
        DisplayInputs inputs;
        c.setUp(model, inputs);
        const auto ops = gf_buildDisplayList(model, inputs);
        for (const auto& want : c.shown) {
            SCOPED_TRACE(want.text);
            const DrawOp* op = findText(ops, want.text, want.x, want.y);
            // A missing text does not stop the case. The message lists texts with the same first
            // four characters, so a wrong number or position shows up at once: "live:   7"
            // searches for "live*".
            if (op == nullptr) {
                ADD_FAILURE() << "missing at (" << want.x << "," << want.y << "); similar: "
                              << ::testing::PrintToString(textsMatching(ops, want.text.substr(0, 4) + "*"));
                continue;
            }
            EXPECT_EQ(describe(op->colour), describe(want.colour));
        }
        for (const auto& pattern : c.hidden) {
            // Comparing with an empty vector, instead of testing for emptiness, makes the failure
            // print the texts that were found.
            EXPECT_EQ(textsMatching(ops, pattern), std::vector<std::string>{}) << "should be hidden: " << pattern;
        }
        for (const auto& f : c.fills) {
            const auto colour = fillAt(ops, f.x, f.y);
            // The colour is dereferenced below, so this has to be fatal. It returns from runCases,
            // and the cases after it are then not run.
            ASSERT_TRUE(colour.has_value()) << "no fill at (" << f.x << "," << f.y << ")";
            EXPECT_EQ(describe(*colour), describe(f.colour)) << "fill at (" << f.x << "," << f.y << ")";
        }
        expectNoTextPaintedOver(ops);
    }
}

TEST(DisplayList, StatusBandAndMessageFollowTheModel)
{
    runCases(statusCases());
}

TEST(DisplayList, OptionLabelsFollowTheSettings)
{
    runCases(optionLabelCases());
}

TEST(DisplayList, ParkingBandFollowsTheModel)
{
    runCases(parkingCases());
}

TEST(DisplayList, FramesTheBandsAndDrawsTheTitle)
{
    const auto ops = gf_buildDisplayList(WindowFields{}, DisplayInputs{});
    // One point per band, plus points near the lower edges of the option panel and the message
    // band, where a wrong height would show.
    const struct {
        const char* band;
        int x, y;
        Rgb colour;
    } bands[] = {{"title", 860, 2, BLACK},
                 {"status", 860, 50, BLACK},
                 {"option panel", 860, 130, LIGHT_BLUE},
                 {"option panel end", 2, 390, LIGHT_BLUE},
                 {"parking", 860, 440, BLACK},
                 {"message", 2, 475, LIME}};
    for (const auto& b : bands) {
        SCOPED_TRACE(b.band);
        const auto colour = fillAt(ops, b.x, b.y);
        ASSERT_TRUE(colour.has_value());
        EXPECT_EQ(describe(*colour), describe(b.colour));
    }
    // The table above finds lime at y = 475, so this row pins the lower edge of the message band
    // to the pixel.
    EXPECT_FALSE(fillAt(ops, 2, 476).has_value()) << "nothing is filled below the message band";

    std::vector<int> whiteLines;
    int blackLines = 0;
    for (const auto& op : ops) {
        if (op.kind == DrawOp::Kind::Line && op.colour == WHITE) {
            // White lines must be horizontal and span the full width from 0 to 880; just their
            // heights are collected.
            EXPECT_EQ(op.y1, op.y2);
            EXPECT_EQ(op.x1, 0);
            EXPECT_EQ(op.x2, 880);
            whiteLines.push_back(op.y1);
        } else if (op.kind == DrawOp::Kind::Line) {
            EXPECT_EQ(describe(op.colour), describe(BLACK));
            ++blackLines;
        }
    }
    // The vector keeps drawing order, not order by height: the line at 392 comes after the one at
    // 449. Reordering the drawing code would fail here.
    EXPECT_EQ(whiteLines, (std::vector<int>{28, 113, 449, 392}));
    EXPECT_EQ(blackLines, 9) << "seven separators, the vertical one and the lamp divider";

    const DrawOp* version = findText(ops, "Version 11.3.0", 3, 7);
    // Fatal, because the pointer is used on the next line.
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(describe(version->colour), describe(LIME));
    const DrawOp* title = findText(ops, "Brindlewax", 390, 7);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(describe(title->colour), describe(LIME));
}

// The painter reads nothing itself: what the settings and the window say
// must reach the list through the inputs.
TEST(DisplayList, CurrentInputsReadSettingsAndControls)
{
    ScopedFakeShellPort fake;
    // The helicopter control is deliberately left out, so the three flags cannot all pass by
    // returning one constant.
    fake.port.enabled[LIGHT_AIRCRAFT.controlId()] = true;
    fake.port.enabled[HIGH_PERF_AIRCRAFT.controlId()] = true;
    const bool aerowinx = AEROWINX.value();
    const std::int32_t maxLive = MAX_LIVE_SEL.value();
    const std::string callsign = CALLSIGN_2_OBJECTID.value();
    const bool msfs2020 = g_msfs2020.load();
    // Set to the opposite of its present value, so the check holds whatever the default is and
    // fails if the setting is not read.
    AEROWINX.set(!aerowinx);
    MAX_LIVE_SEL.set(0);
    CALLSIGN_2_OBJECTID.set("DLH123");
    g_msfs2020.store(!msfs2020);

    const DisplayInputs in = gf_currentDisplayInputs();

    // The settings are global. They are put back right after the one call under test and before
    // any check, so later tests see the old values.
    AEROWINX.set(aerowinx);
    MAX_LIVE_SEL.set(maxLive);
    CALLSIGN_2_OBJECTID.set(callsign);
    g_msfs2020.store(msfs2020);
    EXPECT_TRUE(in.lightAircraftEnabled);
    EXPECT_FALSE(in.helicoptersEnabled);
    EXPECT_TRUE(in.highPerfEnabled);
    EXPECT_EQ(in.aerowinx, !aerowinx);
    EXPECT_EQ(in.maxLiveSel, 0);
    // This setting was not touched, so it is compared with its current value; it would catch the
    // two maxima being swapped unless both are 0.
    EXPECT_EQ(in.maxParkSel, MAX_PARK_SEL.value());
    EXPECT_EQ(in.callsignChoice, "DLH123");
    EXPECT_EQ(in.msfs2020, !msfs2020);
    EXPECT_FALSE(in.staticParkingBusy) << "the stand-in traffic engine computes nothing";
}

} // namespace
