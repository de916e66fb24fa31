/*
 * Checks how a learned airport file's stands and settings are laid over an archived one, and when
 * the learned file is refused or replaces the archive instead. The tests enter at three depths: a
 * full load() from files placed on disk, gf_applyParkAirport on a load result built by hand, and
 * gf_parseLearnedApf followed by gf_mergeLearned on freshly parsed archived stands. The settings
 * are objects shared by the tests and the log grows within a test, so cases set their starting
 * values first and often compare log counts taken before and after a step.
 */
#include "parking/apfMerge.h"

#include "core/parameters.h"
#include "parking/apfLimits.h"
#include "parking/apfLoad.h"
#include "tests/parking/apfLoadFakes.h"
#include "tests/parking/apfTestFiles.h"
#include "tests/support/testFiles.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace apfLoadTest;

namespace {

using apfTest::NM_PER_METRE;

using LearnedMergeTest = LoadFixture;

// A learned file of the given parameters and parkpos elements.
std::string learnedText(const std::string& parameters, const std::string& parkpositions)
{
    // The three meta entries and the airport name are fixed here, because a file without its
    // version entry is refused before any stand is looked at. Both arguments go in unescaped, so
    // they must already be well-formed XML elements. An empty string leaves that section without
    // further content.
    return R"(<?xml version="1.0"?>
<meta><info name="author" value="hand"/><info name="version" value="1"/><info name="date" value="d"/></meta>
<parameters><parameter name="airport_name" value="Test Field"/>)" +
           parameters + "</parameters>\n<parkpositions>" + parkpositions + "</parkpositions>\n";
}

// Parses the archive anew on each call, so a case can merge into the result without affecting the
// next one. The tests rely on its three stands, with A1 at index 0 and B1 at index 2. EXPECT is
// used because the fatal ASSERT macros need a function returning void; after a failed parse the
// caller still gets whatever was read.
std::vector<ParkPos> archivedStands(const ReferenceData& data)
{
    ArchivedApf archived;
    EXPECT_EQ(gf_parseArchivedApf(archived, testFiles::readFile(LOAD_DATA_DIR / "archived.xml"), "archived", data), "");
    return archived.stands;
}

} // namespace

TEST_F(LearnedMergeTest, LearnedFileMergedOntoArchivedStands)
{
    place("archived.xml", LOCAL_PATH);
    place("learned.xml", LOCAL_LEARNED);
    PARK_FAKE.set(true);
    // The user's own range must be in place before the load. With AUTO_RANGE off, this 25 is what
    // RANGE has to show again once the file's settings have been applied.
    AUTO_RANGE.set(false);
    RANGE.set(25);

    EXPECT_EQ(load(LOCAL_TEXT), "");

    // Three archived stands plus the manually created M1. M2 is refused and X9 only leaves a log
    // line, so neither adds to the count. The check is fatal because the lines below index into
    // the vector.
    ASSERT_EQ(stands.size(), 4u);
    // The archive gives this stand 20 metres and the learned file changes it to 24. Files hold
    // metres while the loaded stand holds nautical miles, hence the factor.
    EXPECT_NEAR(stands[0].radius, 24.0 * NM_PER_METRE, 1e-12);
    EXPECT_EQ(stands[0].radius_change, 1);
    // hh 11,12 meets the archived 10,11 and is dropped; hh 20 is new and
    // takes the next number.
    ASSERT_EQ(stands[0].opts.size(), 2u);
    EXPECT_EQ(stands[0].opts[1].cs, "SWR14");
    EXPECT_EQ(stands[0].opts[1].number, 2u);
    EXPECT_EQ(stands[0].opts[1].origin, 0u);
    EXPECT_EQ(stands[2].cargo, 0);
    EXPECT_EQ(stands[2].cargo_change, 1);
    EXPECT_EQ(stands[3].id, "M1");
    EXPECT_EQ(stands[3].manual, 1);
    // Stand numbers continue after the archive: three stands are there already, so the first added
    // one gets 4.
    EXPECT_EQ(stands[3].number, 4u);
    ASSERT_EQ(stands[3].opts.size(), 1u);
    EXPECT_EQ(stands[3].opts[0].origin, 0u);
    EXPECT_EQ(logLines("manually created standid M2 misses correct attributes").size(), 1u);
    EXPECT_EQ(logLines("learned stand X9 in").size(), 1u);
    EXPECT_EQ(logLines("Read from learned airport file: '" + gf_pathToUtf8(LOCAL_LEARNED) + "'").size(), 1u);

    // The file's settings, in memory only.
    EXPECT_TRUE(LEARN_SOFT.value());
    EXPECT_EQ(MAX_LIVE_SEL.value(), 75);
    EXPECT_FALSE(AUTO_RANGE.value());
    EXPECT_EQ(RANGE.value(), 25); // AUTO_RANGE off: back to the user's range
    EXPECT_TRUE(WEEK.value());
    EXPECT_TRUE(PARK_SOFT.value());
    // The file asks for 32, which is not a step of five, so the setting takes 30. The log line
    // checked next still shows the file's own figure.
    EXPECT_EQ(parking_percentage.value(), 30);
    EXPECT_EQ(logLines("parking_percentage      : 32").size(), 1u);
    EXPECT_TRUE(INITIAL_LOAD_ONLY.value());
    EXPECT_EQ(MAX_FIT.value(), 47);
    // MAX_FIT_FL is derived from MAX_FIT as (47 + 1) * 0.5 = 24.0 hours.
    EXPECT_EQ(MAX_FIT_FL.value(), 24.0f);
    EXPECT_EQ(logLines("MAX_FIT                 : 47 (max number of half hours, is 24 hrs decimal)").size(), 1u);
    EXPECT_FALSE(fs::exists(g_parametersFile));
    for (const std::string& call :
         {checkCall(LEARN_SOFT, true), checkCall(AUTO_RANGE, false), checkCall(WEEK, true), checkCall(PARK_SOFT, true),
          checkCall(INITIAL_LOAD_ONLY, true), textCall(MAX_LIVE_SEL, 75), textCall(parking_percentage, 30)}) {
        EXPECT_TRUE(controls.has(call)) << call;
    }
    // With a learned file the parking share keeps its combo box enabled.
    EXPECT_EQ(port.count(enableCall(parking_percentage, false)), 0u);

    EXPECT_EQ(seams.qualityCalls, 1);
    EXPECT_EQ(state.qualityFactors, QualityFactorPair(70, 40));
    EXPECT_EQ(seams.fakeCalls, 1);
    EXPECT_EQ(seams.fakeCode, "TSTA");
    ASSERT_EQ(port.fields.size(), 1u);
    EXPECT_EQ(port.fields[0].qualityFactorText, "70");
    EXPECT_EQ(port.fields[0].standCount, 4u);
    EXPECT_FALSE(state.handmade);
}

// The key's presence makes a handmade file, whatever its value.
TEST_F(LearnedMergeTest, HandmadeFileReplacesArchivedStands)
{
    place("archived.xml", LOCAL_PATH);
    place("handmade.xml", LOCAL_LEARNED);

    EXPECT_EQ(load(LOCAL_TEXT), "");

    // The archive alone would give three stands. Exactly two, both from the handmade file, shows
    // that nothing was merged and no archived stand survived.
    ASSERT_EQ(stands.size(), 2u);
    EXPECT_EQ(stands[0].id, "H1");
    EXPECT_EQ(stands[1].id, "H2");
    EXPECT_EQ(stands[1].ramp, 1);
    EXPECT_TRUE(state.handmade);
    ASSERT_EQ(port.fields.size(), 1u);
    EXPECT_TRUE(port.fields[0].handmade);
    EXPECT_EQ(logLines("A handmade airport file overruled the archived file!").size(), 1u);
    EXPECT_EQ(logLines("Airport file read from '" + gf_pathToUtf8(LOCAL_LEARNED) + "' for Test Field").size(), 1u);
}

// A learned file that cannot be merged is copied aside (replacing an older
// copy) and stays itself; the archived stands load and no setting changes.
TEST_F(LearnedMergeTest, UnmergeableLearnedFileSetAside)
{
    std::string manyOptions;
    // The bound is inclusive, so this makes one option more than a stand may hold and the learned
    // file breaks the limit before any merge.
    for (std::size_t i = 0; i <= MAX_APF_OPTIONS_PER_STAND; ++i) {
        manyOptions += fmt::format(R"(<opt cs="X{}" hh="1"/>)", i);
    }
    // Each option alone is new to A1, which already has one: one too many after the merge.
    std::string mergedTooMany;
    // Exactly the limit this time, so the file passes on its own and only the option already on A1
    // pushes the total over. The airlines must differ: all options share half-hour 1, and equal
    // ones would be dropped as duplicates, leaving the merged stand within the limit.
    for (std::size_t i = 0; i < MAX_APF_OPTIONS_PER_STAND; ++i) {
        mergedTooMany += fmt::format(R"(<opt airl="Y{}" hh="1"/>)", i);
    }
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"truncated", testFiles::readFile(LOAD_DATA_DIR / "learned-truncated.xml"), "not readable as XML"},
        {"meta entry missing", testFiles::readFile(LOAD_DATA_DIR / "learned-no-version.xml"),
         "meta entry 'version' missing"},
        {"handmade with a repeated id", testFiles::readFile(LOAD_DATA_DIR / "handmade-duplicate.xml"),
         "handmade file damaged: Parking position H1 appears more than once?"},
        {"too many options in the file", learnedText("", R"(<parkpos id="A1">)" + manyOptions + "</parkpos>"),
         "MAX_APF_OPTIONS_PER_STAND"},
        {"too many options after the merge", learnedText("", R"(<parkpos id="A1">)" + mergedTooMany + "</parkpos>"),
         "after the merge (MAX_APF_OPTIONS_PER_STAND)"},
    };
    place("archived.xml", LOCAL_PATH);
    const fs::path copy = gf_setAsidePathOf(LOCAL_LEARNED);
    EXPECT_EQ(copy.filename(), "TSTA0.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(LOCAL_LEARNED.parent_path());
        testFiles::writeFile(LOCAL_LEARNED, c.bytes);
        // Old content is written first, so that finding the learned file's bytes here afterwards
        // proves the copy was replaced and not just left in place.
        testFiles::writeFile(copy, "an older copy");
        // Neither 55 nor 100 is what these settings get when a file leaves them out (30 and -1),
        // so applying a refused file's settings, or falling back to defaults, would show up below.
        parking_percentage.set(55);
        MAX_LIVE_SEL.set(100);
        port = RecordingParkingPort{};
        controls.calls.clear();

        std::string error;
        EXPECT_NO_THROW(error = load(LOCAL_TEXT));

        // A learned file that can't be merged is not a load failure: the caller gets no error and
        // only the log tells of it.
        EXPECT_EQ(error, "");
        ASSERT_EQ(stands.size(), 3u);
        // One option and 20 metres are the archived state of A1. In the case that fails after the
        // merge, this shows that no partly merged stand is kept.
        EXPECT_EQ(stands[0].opts.size(), 1u);
        EXPECT_NEAR(stands[0].radius, 20.0 * NM_PER_METRE, 1e-12);
        EXPECT_TRUE(state.loaded.load());
        EXPECT_FALSE(state.handmade);
        EXPECT_EQ(testFiles::readFile(LOCAL_LEARNED), c.bytes);
        EXPECT_EQ(testFiles::readFile(copy), c.bytes);
        // No temporary file may remain beside the finished copy.
        EXPECT_FALSE(fs::exists(copy.string() + ".tmp"));
        const std::vector<std::string> lines = logLines("found, but could not be loaded, saved as *.0.xml");
        ASSERT_FALSE(lines.empty());
        // Nothing in the loop clears the log, so earlier cases have left the same message there.
        // The newest match is the one that carries this case's reason.
        EXPECT_NE(lines.back().find(c.reason), std::string::npos) << lines.back();
        EXPECT_EQ(parking_percentage.value(), 55);
        EXPECT_EQ(MAX_LIVE_SEL.value(), 100);
        EXPECT_EQ(port.count(enableCall(parking_percentage, false)), 0u);
    }
}

// The settings of a learned file onto the choices of their controls.
TEST_F(LearnedMergeTest, SettingsMapOntoTheirChoices)
{
    struct Case {
        const char* parameter; // "" : absent
        // Ignored when the parameter is empty. Those rows check the value a setting receives when
        // the file doesn't mention it: -1 for MAX_LIVE_SEL and 30 for parking_percentage.
        std::int32_t value;
        IntParameter* setting;
        std::int32_t expected;
        const char* logged; // the log line's value; nullptr: no line
    };
    const Case cases[] = {
        {"MAX_LIVE", -5, &MAX_LIVE_SEL, 500, "500"},
        {"MAX_LIVE", 300, &MAX_LIVE_SEL, 500, "500"},
        {"MAX_LIVE", 299, &MAX_LIVE_SEL, 100, "100"},
        {"MAX_LIVE", 88, &MAX_LIVE_SEL, 100, "100"},
        {"MAX_LIVE", 87, &MAX_LIVE_SEL, 75, "75"},
        {"MAX_LIVE", 17, &MAX_LIVE_SEL, 10, "10"},
        {"MAX_LIVE", 1, &MAX_LIVE_SEL, 10, "10"},
        {"MAX_LIVE", 0, &MAX_LIVE_SEL, 0, "0"},
        {"", 0, &MAX_LIVE_SEL, -1, nullptr},
        {"parking_percentage", 32, &parking_percentage, 30, "32"},
        {"parking_percentage", 33, &parking_percentage, 35, "33"},
        {"parking_percentage", 103, &parking_percentage, 100, "103"},
        {"parking_percentage", -3, &parking_percentage, 0, "-3"},
        {"parking_percentage", -5, &parking_percentage, 0, "-5"},
        {"parking_percentage", 150, &parking_percentage, 100, "150"},
        {"parking_percentage", 2147483647, &parking_percentage, 100, "2147483647"},
        {"", 0, &parking_percentage, 30, nullptr},
        {"MAX_FIT", 60, &MAX_FIT, 47, "47 (max number of half hours, is 24 hrs decimal)"},
        {"MAX_FIT", 20, &MAX_FIT, 20, "20 (max number of half hours, is 10.5 hrs decimal)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.parameter, c.value));
        ParkAirportLoad loaded;
        loaded.path = LOCAL_TEXT;
        // The outcome is set by hand, so no file is read or merged and only the step that applies
        // settings runs.
        loaded.learned = LearnedOutcome::Merged;
        loaded.archived.header.airport_name = "Test Field";
        loaded.settings.airport_name = "Test Field";
        const std::string name = c.parameter;
        if (name == "MAX_LIVE") {
            // The flag marks the value as given by the file. MAX_LIVE goes to the nearer choice:
            // 87 lies closer to 75, 88 closer to 100, and 300, halfway between 100 and 500, goes
            // up. Two values break that pattern: 1 becomes 10 and not 0, and a negative number
            // becomes 500. The log shows the choice, not the file's number.
            loaded.settings.MAX_LIVE = {c.value, true};
        } else if (name == "parking_percentage") {
            // The share is rounded to a step of five and held within 0 to 100, so 32 gives 30, 33
            // gives 35 and 103 gives 100. The largest 32-bit value is among the rows because
            // rounding it up before limiting it would overflow. Here the log keeps the unrounded
            // number.
            loaded.settings.parking_percentage = {c.value, true};
        } else if (name == "MAX_FIT") {
            // Values above 47 are cut to 47, and the log shows the cut value.
            loaded.settings.MAX_FIT = {c.value, true};
        }
        // 12345 is no row's expected result, so a setting that was never written can't pass. This
        // matters for the absent rows too, where the default has to be written actively.
        c.setting->set(12345);
        controls.calls.clear();
        const std::string key = c.setting == &MAX_LIVE_SEL ? "MAX_LIVE" : name;
        // Several rows log the same text, for example -5 and 300 both log 500, so only the growth
        // by one line is meaningful. The key is padded to 24 characters, as in the log.
        const std::size_t loggedBefore =
            c.logged != nullptr ? logLines(fmt::format("{:24}: {}", key, c.logged)).size() : 0;

        const ApfLoadSeams s = seams.seams();
        gf_applyParkAirport(loaded, ApfLoadTarget{stands, airport, state}, port, s);

        EXPECT_EQ(c.setting->value(), c.expected);
        // MAX_FIT is left out because its control is that of MAX_FIT_FL, checked further down. For
        // the others the reference cast throws if the setting has no control.
        if (c.setting != &MAX_FIT) {
            const auto& control = dynamic_cast<const ParameterControl&>(*c.setting);
            EXPECT_TRUE(controls.has(fmt::format("text {} {}", control.controlId(), c.expected)));
        }
        if (c.logged != nullptr) {
            EXPECT_EQ(logLines(fmt::format("{:24}: {}", key, c.logged)).size(), loggedBefore + 1);
        }
        if (c.setting == &MAX_FIT) {
            // MAX_FIT_FL follows, selected in its box only when it is a choice.
            EXPECT_EQ(MAX_FIT_FL.value(), static_cast<float>(c.expected + 1) * 0.5f);
            const auto& hours = MAX_FIT_FL.choices();
            const auto chosen = std::find(hours.begin(), hours.end(), MAX_FIT_FL.value());
            const std::string select = fmt::format("select {} ", MAX_FIT_FL.controlId());
            // Looks for any selection in this box, whatever the index, so a value that is no
            // choice must cause none. The trailing space in the prefix keeps a longer control id
            // from matching.
            const bool selected = std::any_of(controls.calls.begin(), controls.calls.end(),
                                              [&](const std::string& call) { return call.rfind(select, 0) == 0; });
            EXPECT_EQ(selected, chosen != hours.end());
            if (chosen != hours.end()) {
                EXPECT_TRUE(controls.has(select + std::to_string(chosen - hours.begin())));
            }
        }
    }
}

// AUTO_RANGE from the file against a user range that differs from the
// file's LATERAL_RANGE: the user's range is what the manual range keeps.
TEST_F(LearnedMergeTest, RangeFromFileKeepsTheUsersRange)
{
    struct Case {
        const char* name;
        bool autoBefore;
        // Counts as the user's range only when AUTO_RANGE was off before. When it was on, RANGE
        // held an automatic value and the port's manual range counts instead: 25 wins over 40 in
        // the manual cases, 30 over 10 in the automatic ones.
        std::int32_t rangeBefore;
        int manualBefore;
        bool fileAuto;
        std::int32_t rangeAfter;
        std::vector<std::string> calls;
    };
    const std::string on = enableCall(RANGE, true);
    const std::string off = enableCall(RANGE, false);
    // Every case first applies the file's range, where 13 comes out as 12, and then hands the
    // user's range to setManualRange. With the file's AUTO_RANGE on, RANGE stays at 12 and
    // autoRange follows. With it off, the range control is enabled again and the radius returns to
    // the user's range.
    const Case cases[] = {
        {"file on, user manual 25",
         false,
         25,
         40,
         true,
         12,
         {"setRadius 12", on, off, "setManualRange 25", "autoRange"}},
        {"file on, user automatic with 30",
         true,
         10,
         30,
         true,
         12,
         {"setRadius 12", on, off, "setManualRange 30", "autoRange"}},
        {"file off, user manual 25",
         false,
         25,
         40,
         false,
         25,
         {"setRadius 12", on, off, "setManualRange 25", on, "setRadius 25", "clearMessage"}},
        {"file off, user automatic with 30",
         true,
         10,
         30,
         false,
         30,
         {"setRadius 12", on, off, "setManualRange 30", on, "setRadius 30", "clearMessage"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AUTO_RANGE.set(c.autoBefore);
        RANGE.set(c.rangeBefore);
        port = RecordingParkingPort{};
        // Has to come after the port is replaced, which would otherwise discard it.
        port.userManualRange = c.manualBefore;
        ParkAirportLoad loaded;
        loaded.path = LOCAL_TEXT;
        loaded.learned = LearnedOutcome::Merged;
        loaded.settings.LATERAL_RANGE = {13, true};
        loaded.settings.AUTO_RANGE = {c.fileAuto, true};

        const ApfLoadSeams s = seams.seams();
        gf_applyParkAirport(loaded, ApfLoadTarget{stands, airport, state}, port, s);

        EXPECT_EQ(AUTO_RANGE.value(), c.fileAuto);
        EXPECT_EQ(RANGE.value(), c.rangeAfter);
        // Only the leading calls are compared, in exact order. Whatever the load asks of the port
        // after the range is settled is left open.
        const std::vector<std::string> rangeCalls(port.calls.begin(), port.calls.begin() + c.calls.size());
        EXPECT_EQ(rangeCalls, c.calls);
        EXPECT_TRUE(controls.has(checkCall(AUTO_RANGE, c.fileAuto)));
    }
}

// A manual stand counts as lacking its position only if both coordinates are near 0, since a
// latitude near 0 alone is a real place on the equator. A zero radius or a NaN in any of the three
// counts as lacking too, while present but impossible values get an alert of their own.
TEST_F(LearnedMergeTest, ManualStandNeedsPositionAndRadius)
{
    struct Case {
        const char* name;
        const char* id;
        const char* lat;
        const char* lon;
        const char* radius;
        bool added;
        const char* alert; // part of the one alert; nullptr: none
    };
    const Case cases[] = {
        {"latitude near 0 only", "M1", "0.00005", "5.0", "20", true, nullptr},
        {"both near 0", "M1", "0.00005", "0.00005", "20", false, "misses correct attributes"},
        {"radius 0", "M1", "47.0", "8.0", "0", false, "misses correct attributes"},
        {"latitude NaN", "M1", "nan", "8.0", "20", false, "misses correct attributes"},
        {"longitude NaN", "M1", "47.0", "nan", "20", false, "misses correct attributes"},
        {"radius NaN", "M1", "47.0", "8.0", "nan", false, "misses correct attributes"},
        {"latitude 1000", "M1", "1000", "8.0", "20", false, "latitude not within -90..90"},
        {"negative radius", "M1", "47.0", "8.0", "-3", false, "radius not within"},
        {"id taken", "A2", "47.0", "8.0", "20", false, "already exists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ParkPos> merged = archivedStands(data);
        LearnedApf learned;
        const std::string text =
            learnedText("", fmt::format(R"(<parkpos id="{}" manual="true" latitude="{}" longitude="{}" radius="{}"/>)",
                                        c.id, c.lat, c.lon, c.radius));
        ASSERT_EQ(gf_parseLearnedApf(learned, text, "learned", data), "");
        // Counted after the parse, which accepts even "nan" and 1000, so an alert found later must
        // come from the merge.
        const std::size_t alertsBefore = logLines("===> ").size();

        // A refused stand is skipped with an alert and does not make the merge fail.
        EXPECT_EQ(gf_mergeLearned(merged, learned, "learned"), "");

        EXPECT_EQ(merged.size(), c.added ? 4u : 3u);
        const std::vector<std::string> alerts = logLines("===> ");
        ASSERT_EQ(alerts.size(), alertsBefore + (c.alert != nullptr ? 1 : 0));
        if (c.alert != nullptr) {
            EXPECT_NE(alerts.back().find(c.alert), std::string::npos) << alerts.back();
            EXPECT_NE(alerts.back().find(c.id), std::string::npos);
        }
    }
}

// An option is dropped exactly when an option of the stand with the same
// day, class, registration, airline and type shares a half-hour with it.
TEST_F(LearnedMergeTest, DuplicateOptionsAreDropped)
{
    struct Case {
        const char* name;
        std::string opts;
        // Numbers of the options that survive, in order. The archived option has number 1, so the
        // first new one gets 2, even when a dropped one came before it. Where two new options
        // meet, only the first stays, so new options are also compared with those just added. An
        // option without half-hours can't share one and is kept.
        std::vector<std::uint32_t> numbersAdded;
    };
    // A1 holds SWR A320 on day 3, real, hh 10,11, number 1.
    const Case cases[] = {
        {"one half-hour shared", R"(<opt airl="SWR" type="A320" hh="11,12" day="3"/>)", {}},
        {"half-hours apart", R"(<opt airl="SWR" type="A320" hh="12" day="3"/>)", {2}},
        {"other day", R"(<opt airl="SWR" type="A320" hh="10" day="4"/>)", {2}},
        {"soft", R"(<opt airl="SWR" type="A320" hh="10" day="3" soft="true"/>)", {2}},
        {"other airline", R"(<opt airl="EDW" type="A320" hh="10" day="3"/>)", {2}},
        {"other registration", R"(<opt reg="HB-X" airl="SWR" type="A320" hh="10" day="3"/>)", {2}},
        {"a dropped one uses no number",
         R"(<opt airl="SWR" type="A320" hh="10" day="3"/><opt airl="SWR" type="A320" hh="30" day="3"/>)",
         {2}},
        {"two new that meet", R"(<opt airl="X" hh="5,6" day="1"/><opt airl="X" hh="6" day="1"/>)", {2}},
        {"no half-hour at all", R"(<opt airl="SWR" type="A320" hh="" day="3"/>)", {2}},
    };
    // Small stands are tested by a scan, large ones through a map: the same
    // rows with 70 unrelated options ahead of them take the map.
    std::string padding;
    constexpr std::uint32_t PADDING = 70;
    for (std::uint32_t k = 0; k < PADDING; ++k) {
        // Each padding option has its own type, so none is dropped although all share half-hour 0
        // on day 7. Airline and day also keep them apart from the options under test.
        padding += fmt::format(R"(<opt airl="PAD" type="T{}" hh="0" day="7"/>)", k);
    }
    for (const std::uint32_t padded : {0u, PADDING}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("{}, {} options ahead", c.name, padded));
            std::vector<ParkPos> merged = archivedStands(data);
            LearnedApf learned;
            const std::string opts = (padded != 0 ? padding : std::string()) + c.opts;
            ASSERT_EQ(gf_parseLearnedApf(learned, learnedText("", R"(<parkpos id="A1">)" + opts + "</parkpos>"),
                                         "learned", data),
                      "");
            ASSERT_EQ(gf_mergeLearned(merged, learned, "learned"), "");
            // All the padding must have survived, because the loop below skips the archived option
            // and the padding by position.
            ASSERT_GE(merged[0].opts.size(), 1u + padded);
            std::vector<std::uint32_t> added;
            for (std::size_t i = 1 + padded; i < merged[0].opts.size(); ++i) {
                // Takes the padding out of the number so both passes share one expectation: with
                // 70 options ahead the first new one is number 72, and 72 - 70 = 2.
                added.push_back(merged[0].opts[i].number - padded);
            }
            EXPECT_EQ(added, c.numbersAdded);
        }
    }
}

// Days 1 to 7 are kept and anything else becomes 0, meaning no day. The four airlines differ
// because the options share half-hour 1 and three of them end with day 0; with equal airlines they
// would be dropped as duplicates.
TEST_F(LearnedMergeTest, DayOutsideTheWeekBecomesNone)
{
    std::vector<ParkPos> merged = archivedStands(data);
    LearnedApf learned;
    const std::string opts =
        R"(<opt airl="A" hh="1" day="-1"/><opt airl="B" hh="1" day="0"/><opt airl="C" hh="1" day="8"/>)"
        R"(<opt airl="D" hh="1" day="7"/>)";
    ASSERT_EQ(
        gf_parseLearnedApf(learned, learnedText("", R"(<parkpos id="B1">)" + opts + "</parkpos>"), "learned", data),
        "");
    ASSERT_EQ(gf_mergeLearned(merged, learned, "learned"), "");
    // B1 has no archived options, so the four new ones start at index 0 in file order.
    ASSERT_EQ(merged[2].opts.size(), 4u);
    EXPECT_EQ(merged[2].opts[0].day, 0u);
    EXPECT_EQ(merged[2].opts[1].day, 0u);
    EXPECT_EQ(merged[2].opts[2].day, 0u);
    EXPECT_EQ(merged[2].opts[3].day, 7u);
}

TEST_F(LearnedMergeTest, BadRadiusChangeIgnoredWithAlert)
{
    struct Case {
        const char* radius;
        double expectedMetres; // 20: the archived radius stays
        bool alert;
    };
    // A change to 0 is accepted, unlike a radius of 0 on a new manual stand. 1852 metres is
    // exactly one nautical mile and is already refused, as are negative, infinite and NaN values.
    for (const Case& c : {Case{"24", 24.0, false}, Case{"0", 0.0, false}, Case{"nan", 20.0, true},
                          Case{"-1", 20.0, true}, Case{"1852", 20.0, true}, Case{"inf", 20.0, true}}) {
        SCOPED_TRACE(c.radius);
        std::vector<ParkPos> merged = archivedStands(data);
        LearnedApf learned;
        const std::size_t alertsBefore = logLines("radius_change of stand 'A1' ignored").size();
        ASSERT_EQ(gf_parseLearnedApf(
                      learned,
                      learnedText("", fmt::format(R"(<parkpos id="A1" radius_change="true" radius="{}"/>)", c.radius)),
                      "learned", data),
                  "");
        // An ignored radius leaves the merge successful; the stand just keeps its archived 20
        // metres.
        ASSERT_EQ(gf_mergeLearned(merged, learned, "learned"), "");
        EXPECT_NEAR(merged[0].radius, c.expectedMetres * NM_PER_METRE, 1e-12);
        // The flag is set only when the radius was really taken over, so a refused change leaves
        // the stand looking unchanged.
        EXPECT_EQ(merged[0].radius_change, c.alert ? 0 : 1);
        EXPECT_EQ(logLines("radius_change of stand 'A1' ignored").size(), alertsBefore + (c.alert ? 1 : 0));
    }
}
