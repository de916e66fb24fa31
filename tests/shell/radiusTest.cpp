/*
 * Checks how the traffic radius is set, and how it is chosen from the user's height, ground state
 * and distance to the park airport. Each test builds a scene first, which stands in for the window
 * and puts the shared settings and the range atomics back at the end. One path goes through
 * gf_setRadius, which must leave the setting, both atomics and the combo in agreement. The other
 * asks gf_autoRangeNm for a value alone, and the last test joins the two through gf_autoRange.
 */
#include "app/radius.h"

#include "core/parameters.h"
#include "tests/support/fakeShellPort.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace {

// Only a key for the fake's window set and selection map: no real window stands behind this
// number.
const WindowHandle RANGE_COMBO = reinterpret_cast<WindowHandle>(std::uintptr_t{0x5a1});

// The RANGE combo as a live window of the fake, and every value the radius
// touches back at its default afterwards.
class RadiusScene {
public:
    // RANGE gets the handle in both cases. Without the insert the fake does not list it as live,
    // which is how a case plays a missing combo.
    explicit RadiusScene(bool comboExists)
    {
        if (comboExists) {
            fake.port.liveWindows.insert(RANGE_COMBO);
        }
        RANGE.setWindow(RANGE_COMBO);
    }
    ~RadiusScene()
    {
        // The handle is taken away first, so the resets below run with no control attached to
        // RANGE.
        RANGE.setWindow(nullptr);
        RANGE.set(RANGE.defaultValue());
        AR_ABOVE_HEIGHT.set(AR_ABOVE_HEIGHT.defaultValue());
        AIRP_HEIGHT.set(AIRP_HEIGHT.defaultValue());
        g_rangeNm.store(RANGE.defaultValue());
        g_rangeMetres.store(RANGE.defaultValue() * 1852);
    }
    RadiusScene(const RadiusScene&) = delete;
    RadiusScene& operator=(const RadiusScene&) = delete;

    // An empty result means no selection is recorded for the combo, which must stay distinct from
    // index 0, the entry for 2 NM.
    std::optional<int> selection()
    {
        const auto it = fake.port.comboSelection.find(RANGE_COMBO);
        return it == fake.port.comboSelection.end() ? std::nullopt : std::optional<int>(it->second);
    }

    ScopedFakeShellPort fake;
};

UserSnapshot lf_airborne(double altitudeFt)
{
    UserSnapshot user;
    user.altitudeFt = altitudeFt;
    user.onGround = false;
    return user;
}

TEST(Radius, SetRadiusStoresTheClampedValueEverywhere)
{
    struct Case {
        const char* name;
        int nm;
        bool comboExists;
        int storedNm;
        std::optional<int> selected; // none: the selection is left alone
    };
    // For example, 250 is clamped to 100, giving 185200 metres and entry 19, while 7 is in range
    // but not a choice: it is stored and the combo stays as it was.
    const Case cases[] = {
        {"BelowMinimum", -5, true, 2, 0},
        {"Minimum", 2, true, 2, 0},
        {"ChoiceInside", 25, true, 25, 12},
        {"NoChoiceKeepsSelection", 7, true, 7, std::nullopt},
        {"Maximum", 100, true, 100, 19},
        {"AboveMaximum", 250, true, 100, 19},
        {"NoComboWindow", 250, false, 100, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scene for each case, so that a selection made by one case cannot pass for the
        // result of the next.
        RadiusScene scene(c.comboExists);

        const int metres = gf_setRadius(c.nm);

        EXPECT_EQ(RANGE.value(), c.storedNm);
        EXPECT_EQ(g_rangeNm.load(), static_cast<double>(c.storedNm));
        EXPECT_EQ(g_rangeMetres.load(), c.storedNm * 1852);
        EXPECT_EQ(metres, c.storedNm * 1852);
        EXPECT_EQ(scene.selection(), c.selected);
    }
}

TEST(Radius, AutoRangeFollowsTheUsersSituation)
{
    // The rows sit on both sides of each limit. At exactly 48000 ft the result is 40, not 100, as
    // that limit must be exceeded; the airport 5 NM away does not count there, being beyond 18000
    // ft. Distances are rounded before they are compared: 7.49 becomes 7 and gives 10, 7.5 becomes
    // 8 and gives 12.
    struct Case {
        const char* name;
        bool onGround;
        double altitudeFt;
        std::optional<double> airportNm;
        int expectedNm;
    };
    // With the default heights: AR_ABOVE_HEIGHT 48000 ft, AIRP_HEIGHT 18000 ft.
    const Case cases[] = {
        {"GroundWhateverTheAltitude", true, 60000.0, 100.0, 10},
        {"AboveAutoRangeHeight", false, 48001.0, 5.0, 100},
        {"AtAutoRangeHeight", false, 48000.0, 5.0, 40},
        {"AboveAirportHeight", false, 18001.0, 5.0, 40},
        {"AtAirportHeightNearAirport", false, 18000.0, 5.0, 10},
        {"AtSevenMiles", false, 3000.0, 7.0, 10},
        {"JustPastSevenRoundsDown", false, 3000.0, 7.4, 10},
        {"JustBelowHalf", false, 3000.0, 7.49, 10},
        {"HalfRoundsAwayFromZero", false, 3000.0, 7.5, 12},
        {"TwentyPointSix", false, 3000.0, 20.6, 25},
        {"JustInsideApproach", false, 3000.0, 36.9, 40},
        {"AtApproachEnd", false, 3000.0, 37.0, 40},
        {"FarAway", false, 3000.0, 400.0, 40},
        {"NoParkAirport", false, 3000.0, std::nullopt, 40},
    };
    RadiusScene scene(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserSnapshot user = lf_airborne(c.altitudeFt);
        user.onGround = c.onGround;
        EXPECT_EQ(gf_autoRangeNm(user, c.airportNm), c.expectedNm);
    }
}

TEST(Radius, AutoRangeUsesTheCurrentHeights)
{
    RadiusScene scene(false);
    // With the default heights 21001 ft would give 40 and 4001 ft would give 10, so these results
    // show that the settings are read at the call.
    AR_ABOVE_HEIGHT.set(21000);
    AIRP_HEIGHT.set(4000);
    EXPECT_EQ(gf_autoRangeNm(lf_airborne(21001.0), 5.0), 100);
    EXPECT_EQ(gf_autoRangeNm(lf_airborne(4001.0), 5.0), 40);
    EXPECT_EQ(gf_autoRangeNm(lf_airborne(4000.0), 5.0), 10);
}

// The RANGE text is rewritten only when the radius really changed.
TEST(Radius, AutoRangeRefreshesTheControlOnlyOnChange)
{
    RadiusScene scene(true);
    gf_setRadius(40);
    // Drops any text written by the call above, so that an entry found later comes from
    // gf_autoRange.
    scene.fake.port.controlTexts.clear();

    gf_autoRange(lf_airborne(3000.0), std::nullopt); // 40 again
    EXPECT_EQ(scene.fake.port.controlTexts.count(RANGE.controlId()), 0u);
    EXPECT_EQ(RANGE.value(), 40);

    UserSnapshot onGround = lf_airborne(0.0);
    // The ground state alone decides here: no airport is given, yet the radius falls from 40 to
    // 10, which is 18520 metres.
    onGround.onGround = true;
    gf_autoRange(onGround, std::nullopt);
    EXPECT_EQ(scene.fake.port.controlTexts[RANGE.controlId()], u"10");
    EXPECT_EQ(RANGE.value(), 10);
    EXPECT_EQ(g_rangeNm.load(), 10.0);
    EXPECT_EQ(g_rangeMetres.load(), 18520);
    EXPECT_EQ(scene.selection(), 6);
}

} // namespace
