// The user aircraft: its block and per-second replies, teleports, the title,
// the model deduction, the simulator time and the stand.
#include "core/geodesy.h"
#include "refdata/dbase.h"
#include "tests/simconnect/linkTestSupport.h"
#include "tests/support/testFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>

namespace {

using UserAircraft = LinkTest;

// A position far from 0/0, which matters because a block at 0/0 counts as no position yet (see
// FirstPositionAfterNoneIsNoTeleport).
constexpr LatLon ZURICH{47.4581, 8.5555};

// Wraps the state in a raw data record and hands it to dispatchProc, so a test using it covers the
// whole way from the record to the published state. Tests that call onUserBlock directly skip the
// record. The object id travels in the record beside the block, not inside it.
void lf_dispatchBlock(const UserAircraftState& state, std::uint32_t objectId = 1)
{
    auto record = fakeSim::dataRecord(SIMCONNECT_RECV_ID_SIMOBJECT_DATA, simId::REQ_USER_BLOCK, objectId,
                                      simId::DEF_USER_BLOCK, &state, sizeof(state));
    dispatchProc(record.record(), record.size, nullptr);
}

// Fields not set here keep the defaults of UserAircraftState. Year and day are filled in so that
// the block carries a valid date: day 100 of 2025 is 10 April.
UserAircraftState lf_blockAt(const LatLon& position)
{
    UserAircraftState state;
    state.latDeg = position.lat;
    state.lonDeg = position.lon;
    state.altitudeFt = 1400.0;
    state.zuluYear = 2025;
    state.zuluDayOfYear = 100;
    return state;
}

// The two jumps enclose the limit: 9.9 nm must pass as normal flying, 10.5 nm must stop the
// program with the reason NewFlight and a restart countdown of 45.
TEST_F(UserAircraft, JumpOfMoreThanTenMilesIsANewFlight)
{
    testFiles::LogCapture log("userTeleport");
    struct Step {
        const char* name;
        double northNm; // from the previous block
        bool newFlight;
    };
    const Step steps[] = {
        {"first block after the start", 0.0, false},
        {"9.9 nm", 9.9, false},
        {"10.5 nm", 10.5, true},
    };
    LatLon position = ZURICH;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Bearing 0 is due north, and the distance goes in as feet, hence the factor. Storing the
        // result back in position makes the next step start from here, so the aircraft ends 20.4
        // nm north of Zurich.
        position = gf_destinationPoint(position, 0.0, step.northNm * FEET_PER_NM);
        lf_dispatchBlock(lf_blockAt(position));
        // Nothing clears these globals between the steps, so the step that raises them has to stay
        // the last one. A quiet step added after it would still see the stop request.
        EXPECT_EQ(g_stopRequested.load(), step.newFlight);
        EXPECT_EQ(g_exitReason.load(), step.newFlight ? ExitReason::NewFlight : ExitReason::NotYetSet);
        EXPECT_EQ(g_restartCountdown.load(), step.newFlight ? 45 : 0);
    }
    EXPECT_EQ(log.linesContaining("Teleport").size(), 1u);
}

// Zurich is more than 2800 nm from 0/0, far beyond the teleport limit, so this passes only if the
// 0/0 block is not used as a starting point.
TEST_F(UserAircraft, FirstPositionAfterNoneIsNoTeleport)
{
    lf_dispatchBlock(lf_blockAt({0.0, 0.0}));
    lf_dispatchBlock(lf_blockAt(ZURICH));
    EXPECT_FALSE(g_stopRequested.load());
}

TEST_F(UserAircraft, BlockIsPublishedWithTheUserObjectId)
{
    UserAircraftState state = lf_blockAt(ZURICH);
    // Slightly below zero, as at an airfield below sea level. This is the one field that is
    // changed on the way to the published state.
    state.altitudeFt = -12.0;
    state.headingRad = 1.2;
    state.lightStates = 0x25;
    // Object id 3 instead of the helper's default of 1 shows that g_userObjectId is taken from the
    // record.
    lf_dispatchBlock(state, 3);

    const UserAircraftState published = gf_userState();
    EXPECT_EQ(published.altitudeFt, 0.0) << "negative altitude stored as 0";
    EXPECT_EQ(published.headingRad, 1.2);
    EXPECT_EQ(published.lightStates, 0x25);
    EXPECT_EQ(published.zuluDayOfYear, 100);
    EXPECT_EQ(g_userObjectId.load(), 3u);
}

// The reply says whether the aircraft is on the ground, but that is believed only once a block has
// given a position. Until then the reply still counts as data received, while both flags stay
// false.
TEST_F(UserAircraft, PerSecondReplySetsFlagsOnceThePositionIsKnown)
{
    const auto onGroundRecord = [](std::int64_t onGround) {
        return fakeSim::dataRecord(SIMCONNECT_RECV_ID_SIMOBJECT_DATA, simId::REQ_USER_ON_GROUND, 1,
                                   simId::DEF_USER_ON_GROUND, &onGround, sizeof(onGround));
    };
    struct Step {
        const char* name;
        bool positionKnown;
        std::int64_t onGround;
        bool expectOnGround;
        bool expectValid;
    };
    // The order matters: the first step needs a state without any position, and a position
    // published by a later step stays in place for the rest of the test.
    const Step steps[] = {
        {"no position yet", false, 1, false, false},
        {"on the ground", true, 1, true, true},
        {"airborne", true, 0, false, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.positionKnown) {
            onUserBlock(lf_blockAt(ZURICH), 1);
        }
        dispatchData(onGroundRecord(step.onGround));
        // Reading the flag also clears it, so a second call without a new reply in between gives
        // false.
        EXPECT_TRUE(gf_takeUserDataReceived());
        EXPECT_FALSE(gf_takeUserDataReceived()) << "taken once";
        EXPECT_EQ(g_userOnGround.load(), step.expectOnGround);
        EXPECT_EQ(g_userPositionValid.load(), step.expectValid);
    }
}

TEST_F(UserAircraft, ZuluTimeGivesUnixSeconds)
{
    using namespace std::chrono;
    // The calendar of the standard library as the reference.
    const auto reference = [](int year, int dayOfYear, std::int64_t seconds) {
        // Day of year counts from 1, so 1 January is day 1 and dayOfYear - 1 days are added to it.
        const sys_days day = sys_days{std::chrono::year{year} / January / 1} + days{dayOfYear - 1};
        // The 64-bit factor keeps the product from overflowing: day 60 of 2100 is more than 47,000
        // days after 1970, which is over 4 billion seconds.
        return day.time_since_epoch().count() * std::int64_t{86400} + seconds;
    };
    struct Case {
        int year;
        int dayOfYear;
        std::int64_t seconds;
    };
    // The leap year rules are the edge cases. Day 60 is 29 February in 2024 and in 2000, which is
    // divisible by 400, but 1 March in 2100, which is not a leap year. Day 366 of 2024 at 86399 s
    // is the last second of that year.
    const Case cases[] = {{1970, 1, 10},    {1970, 2, 10}, {2024, 60, 0},     {2024, 366, 86399},
                          {2000, 60, 3600}, {2100, 60, 0}, {2025, 365, 43200}};
    // Two results worked out by hand, independent of the reference above: the second day at 10 s
    // is 86400 + 10.
    EXPECT_EQ(gf_zuluToUnixSeconds(1970, 1, 10), 10);
    EXPECT_EQ(gf_zuluToUnixSeconds(1970, 2, 10), 86410);
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}/{}", c.year, c.dayOfYear));
        EXPECT_EQ(gf_zuluToUnixSeconds(c.year, c.dayOfYear, c.seconds), reference(c.year, c.dayOfYear, c.seconds));
    }
}

// The same block is sent twice and only g_rtProfessional differs, so the flag alone decides
// whether the time is stored. Day 60 of 2024 is 19782 days after 1970, and 19782 * 86400 + 3600
// gives the expected value.
TEST_F(UserAircraft, SimulatorTimeIsKeptOnlyForTheProfessionalEdition)
{
    UserAircraftState state = lf_blockAt(ZURICH);
    state.zuluYear = 2024;
    state.zuluDayOfYear = 60;
    state.zuluTimeS = 3600;
    onUserBlock(state, 1);
    EXPECT_EQ(g_simUnixTime.load(), 0);
    g_rtProfessional.store(true);
    onUserBlock(state, 1);
    EXPECT_EQ(g_simUnixTime.load(), 1709168400); // 2024-02-29 01:00 UTC
}

// The limit is counted in bytes, but a character of several bytes is never split. A repeated title
// is not shown again, and an empty one leads to a warning in the log instead of a text.
TEST_F(UserAircraft, TitleIsCutToFortyEightCharacters)
{
    testFiles::LogCapture log("userTitle");
    const std::string sixty = "Airbus A320neo Lufthansa D-AINA with a very long title ends!";
    ASSERT_EQ(sixty.size(), 60u);
    struct Step {
        const char* name;
        std::string title;
        std::optional<std::string> shown; // none: nothing shown
    };
    // In the UTF-8 case, byte 48 is the first half of a two-byte character. A plain cut would
    // leave that half behind, so the text ends after the 47 x.
    const Step steps[] = {
        {"60 characters", sixty, sixty.substr(0, 48)},
        {"the same title again", sixty, std::nullopt},
        {"no UTF-8 sequence split", std::string(47, 'x') + "\xC3\xA9" + "tail", std::string(47, 'x')},
        {"empty", "", std::nullopt},
    };
    std::size_t shownCount = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        onUserTitle(step.title);
        // The display collects its texts over the whole test, so a step is judged by whether the
        // list grew by one or kept its length.
        const auto shown = display.aircraftTexts();
        if (step.shown) {
            ++shownCount;
            // An assertion that ends the test, because back() on an empty list would be undefined.
            ASSERT_EQ(shown.size(), shownCount);
            EXPECT_EQ(shown.back(), *step.shown);
        } else {
            EXPECT_EQ(shown.size(), shownCount);
        }
    }
    EXPECT_EQ(log.linesContaining("SimConnect: User aircraft title: " + sixty.substr(0, 48)).size(), 1u);
    EXPECT_EQ(log.linesContaining("! Title of your aircraft is empty?").size(), 1u);
}

TEST_F(UserAircraft, TitleArrivesThroughItsReply)
{
    // The record holds 27 bytes, the 26 characters and the NUL, so the reply is read correctly
    // although the text fills no fixed-width field.
    const char title[] = "Cessna Skyhawk G1000 Asobo";
    dispatchData(fakeSim::dataRecord(SIMCONNECT_RECV_ID_SIMOBJECT_DATA, simId::REQ_USER_TITLE, 1, simId::DEF_USER_TITLE,
                                     title, sizeof(title)));
    EXPECT_EQ(display.aircraftTexts(), std::vector<std::string>{title});
}

// A small reference database: spans (half, nautical miles) and categories.
class UserAircraftModel : public UserAircraft {
protected:
    // Larger than the largest span in the table (0.0175), so a test that sees this value knows
    // that the maximum was used as a substitute.
    static constexpr double MAX_HALF_NM = 0.0215;
    UserAircraftModel()
    {
        // A type in neither this list nor the heavy one is expected as Light, as the cases "737"
        // and "camerapod" show.
        m_referenceData.largeTypes = {"A20N", "A320", "A321", "B38M", "B738", "B739", "CRJ7", "E190"};
        m_referenceData.heavyTypes = {"A359", "772", "A332"};
        m_referenceData.halfSpansNm = {{"A20N", 0.0097}, {"A320", 0.0097}, {"A321", 0.0097}, {"B38M", 0.0097},
                                       {"B738", 0.0097}, {"B739", 0.0097}, {"CRJ7", 0.0063}, {"E190", 0.0078},
                                       {"A359", 0.0175}, {"772", 0.0164},  {"A332", 0.0163}};
        // Used for a type without a span of its own: "737" is Light and gets 0.003.
        m_referenceData.categoryHalfSpansNm = {0.003, 0.005, 0.009, 0.016, 0.003, 0.003};
        m_referenceData.maxHalfSpanNm = MAX_HALF_NM;
    }
};

// The ATC model is tried first, with known renamings, suffixes and prefixes resolved. The title
// helps where the model is too vague or too long, and an empty model becomes CRJ7. The cases also
// fix which span and category follow from the result.
TEST_F(UserAircraftModel, ModelIsDeducedFromAtcModelAndTitle)
{
    struct Case {
        const char* name;
        const char* title;
        const char* atcModel;
        const char* model;
        double halfSpanNm;
        SizeCategory category;
        const char* spanKnown; // "yes", "no", or "" when not shown
    };
    // Three cases end in a substitute span. "QQQQ.0.text" and the long Fenix model both get the
    // maximum, but only the second is reported as unknown. The camera pod gets 0.0078 and stays
    // Light, although that is also the span of the Large E190.
    const Case cases[] = {
        {"renamed A350", "", "A350-900", "A359", 0.0175, SizeCategory::Heavy, "yes"},
        {"renamed 737 MAX", "", "N738B", "B38M", 0.0097, SizeCategory::Large, "yes"},
        {"renamed 777", "", "777", "772", 0.0164, SizeCategory::Heavy, "yes"},
        {"text suffix", "", "B738.0.text", "B738", 0.0097, SizeCategory::Large, "yes"},
        {"text suffix without a known type", "", "QQQQ.0.text", "QQQQ.0.text", MAX_HALF_NM, SizeCategory::Light, "yes"},
        {"dollar prefix", "", "$$:A20N", "A20N", 0.0097, SizeCategory::Large, "yes"},
        {"DG 737 from the title", "Boeing DG 737-900 Blue", "737", "B739", 0.0097, SizeCategory::Large, "yes"},
        {"737 with another title", "Boeing 737 MAX", "737", "737", 0.003, SizeCategory::Light, "yes"},
        {"camera pod", "", "camerapod", "camerapod", 0.0078, SizeCategory::Light, "yes"},
        {"Aerosoft A320 with a long model", "Aerosoft A320 IAE Lufthansa", "AS_A320_IAE_LH1", "A320", 0.0097,
         SizeCategory::Large, "yes"},
        {"long model, title says nothing", "Fenix A320 Lufthansa D-AIZZ", "FNX_A320_CFM_01", "FNX_A320_CFM_01",
         MAX_HALF_NM, SizeCategory::Light, "no"},
        {"empty model", "", "", "CRJ7", 0.0063, SizeCategory::Large, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset, the title of an earlier case could decide a later one, such as the
        // Boeing title that turns "737" into B739.
        gf_resetUserAircraft();
        // A new display for each case, so that spanKnown() holds nothing from the case before.
        RecordingDisplay shown;
        gf_setSimDisplaySink(&shown);
        if (*c.title != '\0') {
            onUserTitle(c.title);
        }
        EXPECT_EQ(deduceUserAircraftModel(m_referenceData, c.atcModel), c.model);
        EXPECT_DOUBLE_EQ(g_userHalfSpanNm.load(), c.halfSpanNm);
        EXPECT_TRUE(g_userHalfSpanSet.load());
        EXPECT_EQ(g_userSizeCategory.load(), c.category);
        const auto known = shown.spanKnown();
        EXPECT_EQ(known.empty() ? std::string() : known.back(), c.spanKnown);
    }
    // The last display of the loop no longer exists here, so the sink has to point to the
    // fixture's display again.
    gf_setSimDisplaySink(&display);
}

TEST_F(UserAircraftModel, ModelNoticesAreShownAndLogged)
{
    testFiles::LogCapture log("userModel");
    deduceUserAircraftModel(m_referenceData, "");
    // Checked before the first title arrives, since onUserTitle adds texts to the same list.
    EXPECT_EQ(display.aircraftTexts(), std::vector<std::string>{"Unknown (encrypted?) aircraft"});
    onUserTitle("Fenix A320 Lufthansa D-AIZZ");
    deduceUserAircraftModel(m_referenceData, "FNX_A320_CFM_01");
    onUserTitle("Aerosoft A321 Lufthansa");
    deduceUserAircraftModel(m_referenceData, "AS_A321_IAE_LH01");
    deduceUserAircraftModel(m_referenceData, "B38M");

    std::vector<std::string> messages;
    for (const auto& message : display.messages()) {
        messages.push_back(message.text);
    }
    // Four deductions give two messages: the empty model and the long Fenix model each cause one.
    // A321 comes from the title and B38M from the model itself, and both have a known span.
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "171: No model info from your user aircraft received in SimConnect, CRJ7 is taken instead",
                            "User aircraft wing span unknown, max is taken instead, please report in my Forum!"}));
    EXPECT_EQ(log.linesContaining("model raw: FNX_A320_CFM_01").size(), 1u);
    EXPECT_EQ(log.linesContaining("SimConnect: User aircraft model deduced from title: A321, category: Large").size(),
              1u);
    // 0.0097 nm * 1852 m is 17.96 m, logged as 18.0.
    EXPECT_EQ(log.linesContaining("SimConnect: User aircraft model: B38M, half wing span: 18.0 meter, category: Large")
                  .size(),
              1u);
}

// The span is looked up in three stages: the type, then its category, then the maximum. A category
// span of 0.0 counts as none, so with both tables useless CRJ7 gets the maximum.
TEST_F(UserAircraftModel, LargestSpanWhenEvenTheFallbackTypeHasNone)
{
    m_referenceData.halfSpansNm.clear();
    m_referenceData.categoryHalfSpansNm = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    EXPECT_EQ(deduceUserAircraftModel(m_referenceData, ""), "CRJ7");
    EXPECT_DOUBLE_EQ(g_userHalfSpanNm.load(), MAX_HALF_NM);
}

TEST_F(UserAircraftModel, ModelArrivesThroughItsReply)
{
    // Filled with zeros first, because copy() writes the nine characters without a NUL.
    char model[32] = {};
    std::string("A350-900").copy(model, sizeof(model));
    dispatchData(fakeSim::dataRecord(SIMCONNECT_RECV_ID_SIMOBJECT_DATA, simId::REQ_USER_MODEL, 1, simId::DEF_USER_MODEL,
                                     model, sizeof(model)));
    // The same result as the A350-900 case of the direct call, so the reply handler finds the
    // fixture's reference data by itself.
    EXPECT_EQ(g_userSizeCategory.load(), SizeCategory::Heavy);
    EXPECT_DOUBLE_EQ(g_userHalfSpanNm.load(), 0.0175);
}

TEST_F(UserAircraft, WorkerNamesTheStandOfTheLatestBlock)
{
    const LatLon standA3{47.4500, 8.5600};
    // Names the stand within 0.01 nm, about 18.5 m. The position is captured by value, so the
    // function does not depend on this scope.
    gf_setStandNameFunction(
        [standA3](const LatLon& p) { return gf_distanceNm(p, standA3) < 0.01 ? std::string("A3") : std::string(); });
    struct Step {
        const char* name;
        std::optional<LatLon> block; // none: no new block
        const char* stand;
    };
    // Without a new block the last name is kept. The final position lies 0.01 degrees of latitude,
    // about 0.6 nm, north of the stand and so outside its radius.
    const Step steps[] = {
        {"on the stand", standA3, "A3"},
        {"no new block", std::nullopt, "A3"},
        {"still on it", standA3, "A3"},
        {"taxied away", LatLon{47.46, 8.56}, ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.block) {
            onUserBlock(lf_blockAt(*step.block), 1);
        }
        EXPECT_EQ(gf_updateUserStandName(), step.stand);
    }
    // Four updates but two texts: the repeated A3 is returned to the caller without being shown
    // again.
    EXPECT_EQ(display.standTexts(), (std::vector<std::string>{"A3", ""})) << "shown on change only";

    gf_setStandNameFunction(nullptr);
    // The aircraft is back on the stand, so the empty name below comes from the missing function
    // and not from the position.
    onUserBlock(lf_blockAt(standA3), 1);
    EXPECT_EQ(gf_updateUserStandName(), "") << "no stands known";
}

TEST_F(UserAircraft, StaticCentreOfGravityReachesTheEngine)
{
    // Two raw doubles, passed on unchanged as the two values of the event. The event also carries
    // object id 44 from the record.
    const double block[2] = {6.25, -0.031};
    dispatchData(fakeSim::dataRecord(SIMCONNECT_RECV_ID_SIMOBJECT_DATA, simId::REQ_STATIC_CG, 44, simId::DEF_STATIC_CG,
                                     block, sizeof(block)));
    EXPECT_EQ(takeEvents(), (std::vector<SimObjectEvent>{{44, 0, 0, SimEventKind::StaticCg, 6.25, -0.031}}));
}

} // namespace
