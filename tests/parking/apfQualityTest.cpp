/*
 * Checks the quality rating of an airport's stands, the made-up registrations given to stands, and
 * that these never end up in a saved file. The rating tests pass hand-built stands to
 * gf_calcQualityFactors and compare the real and soft halves. The fake tests call
 * makeFakeRegistrations with a context of reference data, weekday and half-hour, a random switch
 * and an engine; it appends at most one option to a stand and advances the caller's engine when it
 * draws. The last test writes such stands to a file, reads them back and makes the fakes again.
 */
#include "parking/apfQuality.h"
#include "core/clock.h"
#include "core/timeUtc.h"
#include "parking/apfWriter.h"
#include "tests/parking/apfTestFiles.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tests/traffic/support/fakeReferenceData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using apfTest::NM_PER_METRE;
using apfTest::option;
// Half-hours are bits of a 64-bit mask, bit 10 being 05:00. The wide type is needed because
// shifting a plain int this far is undefined.
constexpr std::uint64_t HH = 1;

ParkPos lf_qfStand(double radiusNm, std::vector<ParkOption> opts = {})
{
    ParkPos s = apfTest::stand("S", 47.45, 8.55, 0.0, radiusNm);
    s.opts = std::move(opts);
    return s;
}

// A real option on day 3 at half-hours 10 and 11: one stand of it scores
// 20 + 10000 + 100 + 4.
ParkOption lf_realOption(std::uint32_t number = 1)
{
    return option("D-AIZZ", "DLH", "A320", "DLH4", "", (HH << 10) | (HH << 11), number, 3, 1);
}

// Both classes of one stand past every cap: 250 options each (the cap is
// 200), all seven days, all half-hours.
std::vector<ParkOption> lf_fullOptions()
{
    std::vector<ParkOption> opts;
    for (std::uint32_t i = 0; i < 500; ++i) {
        // The mask sets bits 0 to 47, one for each half-hour of a day. Days run from 1 to 7, and
        // the first 250 options are real, the rest soft.
        opts.push_back(option("X", "", "", "", "", (HH << 48) - 1, i + 1, i % 7 + 1, i < 250 ? 1 : 0));
    }
    return opts;
}

struct QualityCase {
    const char* name;
    std::vector<ParkPos> stands;
    QualityFactorPair expected;
};

std::vector<QualityCase> lf_qualityCases()
{
    // An option numbered 0 adds no points, but its stand still takes part in the average.
    ParkOption numberZero = lf_realOption(0);
    ParkOption soft = option("N123AB", "", "C172", "", "", 0, 1, 0, 0);
    ParkOption fake = option("REGFAKE1", "SAS", "A320", "FAKE1", "", HH << 5, 2, 3, 0);
    // Marked in the same way as the options makeFakeRegistrations adds.
    fake.origin = 1;
    fake.fake = 1;
    ParkOption noDay = lf_realOption(2);
    noDay.day = 0;
    ParkOption lateDay = lf_realOption(2);
    lateDay.day = 9;
    // Points are averaged over the stands by weight and scaled by 0.00625, so the weight of a lone
    // stand cancels out. An option brings 20 points and 2 for each half-hour, a valid day 100, and
    // 10000 come once. At the caps that is 10000 + 200 x 20 + 7 x 100 + 1200 for half-hours =
    // 15900, or 99.375. The default pair means no rating, which differs from a rating of 0.
    return {
        {"no stand", {}, QualityFactorPair{}},
        {"stands without options", {lf_qfStand(0.01), lf_qfStand(0.02)}, QualityFactorPair{}},
        {"one real option: 10124 x 0.00625 = 63.275", {lf_qfStand(0.01, {lf_realOption()})}, {63, 0}},
        {"a second stand without options halves it: 31.6375",
         {lf_qfStand(0.01, {lf_realOption()}), lf_qfStand(0.01)},
         {32, 0}},
        {"a stand with only number-0 options still weighs",
         {lf_qfStand(0.01, {lf_realOption()}), lf_qfStand(0.01, {numberZero})},
         {32, 0}},
        {"number-0 options alone rate 0, not none", {lf_qfStand(0.01, {numberZero})}, {0, 0}},
        {"a soft option goes to the high half: 10020 x 0.00625 = 62.625", {lf_qfStand(0.01, {soft})}, {0, 63}},
        // 10148 x 0.00625 = 63.425; counted as a second day it would be 64.05
        {"day 0 counts as an option, not a day", {lf_qfStand(0.01, {lf_realOption(), noDay})}, {63, 0}},
        {"day 9 counts as an option, not a day", {lf_qfStand(0.01, {lf_realOption(), lateDay})}, {63, 0}},
        {"fake options are not counted", {lf_qfStand(0.01, {lf_realOption(), fake})}, {63, 0}},
        {"fake options alone rate none", {lf_qfStand(0.01, {fake})}, QualityFactorPair{}},
        // 10 nm weighs 1.5 and 7 nm 0.3: 10124 x 1.5 / 1.8 x 0.00625 = 52.73
        {"weights at 7.0 and 10.0 nm", {lf_qfStand(10.0, {lf_realOption()}), lf_qfStand(7.0)}, {53, 0}},
        // 8 nm weighs 1.5 and 12 nm 1.0: 10124 x 1.5 / 2.5 x 0.00625 = 37.97
        {"weights at 8.0 and 12.0 nm", {lf_qfStand(8.0, {lf_realOption()}), lf_qfStand(12.0)}, {38, 0}},
        {"every cap reached rates 99.375", {lf_qfStand(0.01, lf_fullOptions())}, {99, 99}},
    };
}

TEST(ApfQuality, FactorsFromOptionsAndWeights)
{
    for (const auto& c : lf_qualityCases()) {
        SCOPED_TRACE(c.name);
        const QualityFactorPair qf = gf_calcQualityFactors(c.stands);
        EXPECT_EQ(qf.real(), c.expected.real());
        EXPECT_EQ(qf.soft(), c.expected.soft());
    }
}

// Half spans in the test database: A320 17.8 m, B77W 32.4 m, every other
// type Light at 5.6 m; B763 added at 23.9 m for the cargo table.
ReferenceData lf_fakeData()
{
    ReferenceData data = fakeReferenceData::make();
    // Half spans are in nautical miles: 0.0129 x 1852 is about 23.9 m. Without this entry the B763
    // would count as Light and the 28 m cargo stand could not select it by size.
    data.halfSpansNm["B763"] = 0.0129;
    return data;
}

enum class Kind : std::uint8_t { Plain, Heli, Cargo, Ramp, HeliCargo, CargoRamp };

ParkPos lf_fakeStand(Kind kind, double radiusMetres, std::vector<ParkOption> opts = {})
{
    ParkPos s = apfTest::stand("F", 56.3, 13.0, 0.0, radiusMetres * NM_PER_METRE);
    // The combined kinds set two flags at once, which is how the cases test which flag wins.
    s.heli = kind == Kind::Heli || kind == Kind::HeliCargo ? 1 : 0;
    s.cargo = kind == Kind::Cargo || kind == Kind::HeliCargo || kind == Kind::CargoRamp ? 1 : 0;
    s.ramp = kind == Kind::Ramp || kind == Kind::CargoRamp ? 1 : 0;
    s.opts = std::move(opts);
    return s;
}

struct ExpectedFake {
    const char* airl;
    const char* type;
    std::uint32_t k;      // REGFAKEk, FAKEk
    std::uint32_t number; // the option's number
};

struct FakeCase {
    const char* name;
    std::string code;
    std::vector<ParkPos> stands;
    std::vector<std::optional<ExpectedFake>> expected; // one per stand; nullopt = no fake
};

std::vector<FakeCase> lf_fakeCases()
{
    // A type suits a stand within a range of sizes, so a stand can also be too big: 35 m does not
    // take the A320, and 60 m takes nothing from the E table. Flags are tried in the order heli,
    // cargo, ramp, and the first letter of the code decides for the other stands. k counts the
    // fakes made, not the stands, so a stand left empty uses up no k. The option number follows
    // the last one present: after 1, 2 and 5 comes 6, not 4.
    return {
        {"E table: the first pair that suits the stand",
         "EGTK",
         {lf_fakeStand(Kind::Plain, 20.0), lf_fakeStand(Kind::Plain, 35.0)},
         {ExpectedFake{"SAS", "A320", 1, 1}, ExpectedFake{"KLM", "B77W", 2, 1}}},
        {"K table", "KSEA", {lf_fakeStand(Kind::Plain, 20.0)}, {ExpectedFake{"FFT", "A320", 1, 1}}},
        {"other letter: ZZZ B738 at any size",
         "LSZH",
         {lf_fakeStand(Kind::Plain, 1.0), lf_fakeStand(Kind::Plain, 60.0)},
         {ExpectedFake{"ZZZ", "B738", 1, 1}, ExpectedFake{"ZZZ", "B738", 2, 1}}},
        {"empty code takes the other table",
         "",
         {lf_fakeStand(Kind::Plain, 20.0)},
         {ExpectedFake{"ZZZ", "B738", 1, 1}}},
        {"E stand that no pair suits", "EGTK", {lf_fakeStand(Kind::Plain, 60.0)}, {std::nullopt}},
        {"heli stand: EC35 at any size, before cargo",
         "EGTK",
         {lf_fakeStand(Kind::Heli, 1.0), lf_fakeStand(Kind::HeliCargo, 90.0)},
         {ExpectedFake{"PVT", "EC35", 1, 1}, ExpectedFake{"PVT", "EC35", 2, 1}}},
        {"cargo table by size, before ramp and airport",
         "LSZH",
         {lf_fakeStand(Kind::Cargo, 28.0), lf_fakeStand(Kind::CargoRamp, 5.0)},
         {ExpectedFake{"FDX", "B763", 1, 1}, ExpectedFake{"FDX", "C208", 2, 1}}},
        {"ramp stand takes a private type",
         "LSZH",
         {lf_fakeStand(Kind::Ramp, 8.0)},
         {ExpectedFake{"PVT", "C172", 1, 1}}},
        {"a ramp stand too small for every type gets none and keeps k",
         "EGTK",
         {lf_fakeStand(Kind::Ramp, 1.0), lf_fakeStand(Kind::Plain, 20.0)},
         {std::nullopt, ExpectedFake{"SAS", "A320", 1, 1}}},
        {"numbered after the stand's last option",
         "LSZH",
         {lf_fakeStand(Kind::Plain, 20.0, {lf_realOption(1), lf_realOption(2), lf_realOption(5)})},
         {ExpectedFake{"ZZZ", "B738", 1, 6}}},
    };
}

constexpr std::uint32_t FAKE_WEEKDAY = 4;
// Slot 21 is the half-hour from 10:30, expected as bit 21 of the mask.
constexpr std::uint32_t FAKE_SLOT = 21;

TEST(ApfQuality, FakeRegistrationsWithRandomOff)
{
    const ReferenceData data = lf_fakeData();
    for (const auto& c : lf_fakeCases()) {
        SCOPED_TRACE(c.name);
        std::mt19937 engine{1};
        // Equality of two engines compares their whole state, so a single draw would show. With
        // the switch off, the first suitable pair of the table is taken.
        const std::mt19937 untouched = engine;
        std::vector<ParkPos> stands = c.stands;
        makeFakeRegistrations(c.code, stands, {data, gf_makeWeekdayHalfHour(FAKE_WEEKDAY, FAKE_SLOT), false, engine});
        EXPECT_EQ(engine, untouched) << "no draws while RANDOM is off";
        ASSERT_EQ(stands.size(), c.expected.size());
        for (std::size_t i = 0; i < stands.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& opts = stands[i].opts;
            if (!c.expected[i]) {
                EXPECT_EQ(opts.size(), c.stands[i].opts.size());
                continue;
            }
            // Stops here when no fake was added, since back() would otherwise be one of the
            // stand's own options or, on an empty list, undefined.
            ASSERT_EQ(opts.size(), c.stands[i].opts.size() + 1);
            const ParkOption& fake = opts.back();
            const ExpectedFake& e = *c.expected[i];
            EXPECT_EQ(fake.airl, e.airl);
            EXPECT_EQ(fake.type, e.type);
            EXPECT_EQ(fake.reg, "REGFAKE" + std::to_string(e.k));
            EXPECT_EQ(fake.cs, "FAKE" + std::to_string(e.k));
            EXPECT_EQ(fake.cs2, "");
            EXPECT_EQ(fake.number, e.number);
            EXPECT_EQ(fake.hh, HH << FAKE_SLOT);
            EXPECT_EQ(fake.day, FAKE_WEEKDAY);
            EXPECT_EQ(fake.origin, 1u);
            EXPECT_EQ(fake.real, 0u);
            EXPECT_EQ(fake.fake, 1);
        }
    }
}

TEST(ApfQuality, FittingCandidatesKeepTableOrderAndRepeats)
{
    const ReferenceData data = lf_fakeData();
    // At 20 m the two AAA entries and CCC suit and BBB does not. The repeat has to stay, because a
    // draw picks by position in the list and a pair listed twice is twice as likely.
    constexpr FakeCandidate TABLE[] = {{"AAA", "A320"}, {"BBB", "B77W"}, {"CCC", "A320"}, {"AAA", "A320"}};
    // Filled beforehand to show that candidates are appended and the list is not cleared.
    std::vector<FakeCandidate> candidates{{"OLD", "C172"}};
    addFittingFakeCandidates(lf_fakeStand(Kind::Plain, 20.0), candidates, TABLE, data);
    ASSERT_EQ(candidates.size(), 4u);
    EXPECT_STREQ(candidates[0].airl, "OLD");
    EXPECT_STREQ(candidates[1].airl, "AAA");
    EXPECT_STREQ(candidates[2].airl, "CCC");
    EXPECT_STREQ(candidates[3].airl, "AAA");

    ParkPos unsized = lf_fakeStand(Kind::Plain, 20.0);
    // Comparisons with NaN are false, so the size check must be written so that a failed
    // comparison means the type does not fit.
    unsized.radius = std::numeric_limits<double>::quiet_NaN();
    candidates.clear();
    addFittingFakeCandidates(unsized, candidates, TABLE, data);
    EXPECT_TRUE(candidates.empty());
}

TEST(ApfQuality, RandomDrawsOnlyAmongSeveralCandidates)
{
    const ReferenceData data = lf_fakeData();
    // At EGTK a 20 m stand suits SAS, EZY and DLH A320; a 35 m one only KLM B77W.
    std::vector<ParkPos> stands{lf_fakeStand(Kind::Plain, 20.0), lf_fakeStand(Kind::Plain, 35.0),
                                lf_fakeStand(Kind::Plain, 20.0)};
    std::mt19937 engine{2024};
    // A copy made before the call yields the same numbers, which lets the test predict each pick.
    std::mt19937 expectedDraws = engine;
    makeFakeRegistrations("EGTK", stands, {data, gf_makeWeekdayHalfHour(1, 0), true, engine});
    const char* const a320Airlines[] = {"SAS", "EZY", "DLH"};
    ASSERT_EQ(stands[0].opts.size(), 1u);
    // The pick is the engine's raw output modulo the number of candidates. A standard distribution
    // would not do here, as its results differ between libraries.
    EXPECT_EQ(stands[0].opts[0].airl, a320Airlines[expectedDraws() % 3]);
    EXPECT_EQ(stands[1].opts[0].airl, "KLM");
    EXPECT_EQ(stands[2].opts[0].airl, a320Airlines[expectedDraws() % 3]) << "the single candidate drew nothing";
    // Equal states prove that exactly two numbers were drawn for the three stands.
    EXPECT_EQ(engine, expectedDraws);
}

std::int64_t lf_afterYear9999()
{
    return 253'402'300'800; // 10000-01-01 00:00 UTC
}

TEST(ApfQuality, NoSlotMakesNoFakesAndOneAlert)
{
    const ReferenceData data = lf_fakeData();
    struct SlotCase {
        const char* name;
        WeekdayHalfHour now;
    };
    // Slots run from 0 to 47, so 48 is the first value that has no half-hour.
    const SlotCase cases[] = {
        {"invalid half", gf_makeWeekdayHalfHour(3, INVALID_HALF)},
        {"slot 48", gf_makeWeekdayHalfHour(3, 48)},
        {"the clock's invalid reading", gf_makeWeekdayHalfHour(INVALID_HALF, INVALID_HALF)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testFiles::LogCapture log("bwx-fake-slot");
        std::mt19937 engine{1};
        // The heli stand would take its type at any size, so an empty list here can only come from
        // the missing slot.
        std::vector<ParkPos> stands{lf_fakeStand(Kind::Plain, 20.0), lf_fakeStand(Kind::Heli, 5.0)};
        EXPECT_NO_THROW(makeFakeRegistrations("EGTK", stands, {data, c.now, false, engine}));
        EXPECT_TRUE(stands[0].opts.empty());
        EXPECT_TRUE(stands[1].opts.empty());
        // One alert for the call, not one for each of the two stands.
        EXPECT_EQ(log.linesContaining("makeFakeRegistrations").size(), 1u);
    }

    // The program's context reads the traffic clock, which has no slot after
    // the year 9999.
    gf_setUtcSource(&lf_afterYear9999);
    const FakeRegistrationContext now = gf_fakeRegistrationContextNow(data);
    // The replaced clock applies to the whole program, so it is taken out before the checks. The
    // context already holds its reading and does not change with it.
    gf_setUtcSource(nullptr);
    EXPECT_EQ(gf_halfHourOf(now.now), INVALID_HALF);
    std::vector<ParkPos> stands{lf_fakeStand(Kind::Heli, 5.0)};
    makeFakeRegistrations("EGTK", stands, now);
    EXPECT_TRUE(stands[0].opts.empty());
}

auto lf_optionKey(const ParkOption& o)
{
    // The tuple holds references, so it may be used only while the option exists; the comparison
    // below uses it within one expression.
    return std::tie(o.airl, o.type, o.reg, o.cs, o.cs2, o.hh, o.number, o.day, o.origin, o.real, o.fake);
}

std::vector<ParkPos> lf_withFakes(std::vector<ParkPos> stands, const ReferenceData& data)
{
    // Seeded afresh on each call, so two runs over equal stands draw the same numbers and must
    // give equal fakes.
    std::mt19937 engine{77};
    makeFakeRegistrations("EGTK", stands, {data, gf_makeWeekdayHalfHour(FAKE_WEEKDAY, FAKE_SLOT), true, engine});
    return stands;
}

std::vector<ParkPos> lf_savedAndRead(const std::vector<ParkPos>& stands, bool handmade, const ReferenceData& data)
{
    TempDir dir("bwx-fake-save");
    AirportFile file;
    file.airport_name = "Test Field";
    file.publisher = "stock";
    file.stands = stands;
    ApfWriteSettings settings;
    settings.handmade = handmade;
    EXPECT_TRUE(gf_writeAirportFile(file, dir / "EGTK.xml", APF_MODE_LEARNED, settings));
    // Looks at the text itself, because a reader that dropped fakes would hide them from the
    // comparison of the options.
    EXPECT_EQ(testFiles::readFile(dir / "EGTK.xml").find("REGFAKE"), std::string::npos);
    apfTest::ReadBack back;
    apfTest::readBack(back, dir / "EGTK.xml", data);
    EXPECT_EQ(back.error, "");
    // The stands are a member of a local object, which return would copy without the move.
    return std::move(back.stands);
}

TEST(ApfQuality, FakesAreNeverSavedAndDoNotPileUp)
{
    const ReferenceData data = lf_fakeData();
    ParkOption archived = lf_realOption(1);
    // The same origin as a fake has, so a writer that left out options by origin instead of by the
    // fake mark would lose this one.
    archived.origin = 1;
    std::vector<ParkPos> stands{lf_fakeStand(Kind::Plain, 20.0, {archived}), lf_fakeStand(Kind::Ramp, 8.0),
                                lf_fakeStand(Kind::Heli, 5.0), lf_fakeStand(Kind::Plain, 20.0)};
    for (std::size_t i = 0; i < stands.size(); ++i) {
        // Numbered ids keep the stands apart in the file and name the failing one in the trace.
        stands[i].id = "F" + std::to_string(i + 1);
    }
    const std::vector<ParkPos> first = lf_withFakes(stands, data);

    // A handmade file keeps every stand with all its options, but no fake:
    // the next load makes the same fakes again instead of adding more.
    const std::vector<ParkPos> again = lf_withFakes(lf_savedAndRead(first, true, data), data);
    ASSERT_EQ(again.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(first[i].id);
        ASSERT_EQ(first[i].opts.size(), stands[i].opts.size() + 1);
        ASSERT_EQ(again[i].opts.size(), first[i].opts.size());
        for (std::size_t j = 0; j < first[i].opts.size(); ++j) {
            EXPECT_EQ(lf_optionKey(again[i].opts[j]), lf_optionKey(first[i].opts[j])) << j;
        }
    }

    // A learned file keeps the options, but no fake.
    std::vector<ParkPos> learnedStands = stands;
    ParkOption learned = lf_realOption(2);
    learned.origin = 0;
    learnedStands[0].opts.push_back(learned);
    // The first stand must come back with two options, one of each origin, and the other three
    // with none. Stands without saved options still have to be in the file, as the size check
    // demands.
    const std::vector<ParkPos> back = lf_savedAndRead(lf_withFakes(learnedStands, data), false, data);
    ASSERT_EQ(back.size(), learnedStands.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].opts.size(), learnedStands[i].opts.size()) << learnedStands[i].id;
    }
}

} // namespace
