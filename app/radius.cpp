#include "app/radius.h"

#include "app/snap.h"
#include "core/controlPort.h"
#include "core/geodesy.h"
#include "core/parameters.h"

#include <cmath>

namespace {

constexpr int GROUND_RADIUS_NM = 10;      // on the ground, and close to a park airport
constexpr int HIGH_RADIUS_NM = 100;       // above AR_ABOVE_HEIGHT
constexpr int EN_ROUTE_RADIUS_NM = 40;    // above AIRP_HEIGHT, or far from any park airport
constexpr double NEAR_AIRPORT_NM = 7.0;   // up to here the ground radius still holds
constexpr double APPROACH_END_NM = 37.0;  // below this the radius follows the distance
constexpr int APPROACH_MARGIN_NM = 3;     // added to the distance before snapping
constexpr double NO_AIRPORT_NM = 10000.0; // distance taken when there is no park airport

} // namespace

int gf_setRadius(int nm)
{
    // Clamp once and store that one value everywhere, so that the readers of
    // g_rangeNm never see a radius the combo box cannot show.
    const std::int32_t radiusNm = RANGE.clamp(nm);
    RANGE.set(radiusNm);

    ControlPort& port = gf_controlPort();
    const auto& choices = RANGE.choices();
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (choices[i] == radiusNm) {
            if (port.isWindow(RANGE.window())) {
                port.comboSetCurSel(RANGE.window(), static_cast<int>(i));
            }
            break;
        }
    }

    const std::int32_t metres = radiusNm * static_cast<std::int32_t>(METRES_PER_NM);
    g_rangeNm.store(static_cast<double>(radiusNm));
    g_rangeMetres.store(metres);
    return metres;
}

int gf_autoRangeNm(const UserSnapshot& user, std::optional<double> nearestParkAirportNm)
{
    if (user.onGround) {
        return GROUND_RADIUS_NM;
    }
    if (user.altitudeFt > AR_ABOVE_HEIGHT.value()) {
        return HIGH_RADIUS_NM;
    }
    if (user.altitudeFt > AIRP_HEIGHT.value()) {
        return EN_ROUTE_RADIUS_NM;
    }
    const double distNm = nearestParkAirportNm.value_or(NO_AIRPORT_NM);
    if (distNm <= NEAR_AIRPORT_NM) {
        return GROUND_RADIUS_NM;
    }
    if (distNm < APPROACH_END_NM) {
        // lround: halves away from zero.
        return gf_snapRadius(static_cast<int>(std::lround(distNm)) + APPROACH_MARGIN_NM);
    }
    return EN_ROUTE_RADIUS_NM;
}

void gf_autoRange(const UserSnapshot& user, std::optional<double> nearestParkAirportNm)
{
    const std::int32_t before = RANGE.value();
    gf_setRadius(gf_autoRangeNm(user, nearestParkAirportNm));
    // Rewriting an unchanged text would only make the box flicker.
    if (RANGE.value() != before) {
        gf_refreshIntControl(RANGE);
    }
}
