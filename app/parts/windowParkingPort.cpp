/*
 * Carries out what the load of a park airport asks of the window: its fields go to the parking
 * band in one update, controls and the radius go through the shell's functions, and the airport's
 * position goes to the engine's feed.
 */
#include "app/parts/windowParkingPort.h"

#include "app/radius.h"
#include "app/shellPort.h"
#include "app/shellState.h"
#include "app/snap.h"
#include "app/windowState.h"
#include "traffic/parkAirports.h"

void WindowParkingPort::showParkingFields(const ParkingFields& fields)
{
    g_mainWindowState.update(Band::ParkingBand, [&](WindowFields& f) {
        f.standCount = fields.standCount;
        f.airportPublisherText = fields.publisher;
        f.airportQfText = fields.qualityFactorText;
        f.airportFileHandmade = fields.handmade;
        f.trafficWeek = fields.week;
    });
}

void WindowParkingPort::enableControl(std::uint16_t controlId, bool enable)
{
    gf_shellPort().enableControl(controlId, enable);
}

int WindowParkingPort::snapRadius(int nm)
{
    return gf_snapRadius(nm);
}

void WindowParkingPort::setRadius(int nm)
{
    gf_setRadius(nm);
}

void WindowParkingPort::autoRange()
{
    // Works from the engine's own user snapshot, not the run loop's. With no park airport
    // gf_autoRangeNm() takes 10000 nm, so an aircraft in the air and above neither height limit
    // gets 40 nm.
    gf_autoRange(m_engine.userSnapshot, gf_nearestParkAirportNm(m_engine, m_engine.userSnapshot.position));
}

float WindowParkingPort::maxFitHours(int maxFit)
{
    return gf_maxFitInt2Float(maxFit);
}

void WindowParkingPort::clearMessage()
{
    gf_clearMessage();
}

int WindowParkingPort::manualRange()
{
    return g_manualRange.load();
}

void WindowParkingPort::setManualRange(int nm)
{
    g_manualRange.store(nm);
}

void WindowParkingPort::setParkAirport(const LatLon& position, double elevationFt)
{
    m_engine.feed.setParkAirport(position, elevationFt);
}
