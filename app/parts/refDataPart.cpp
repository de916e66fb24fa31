/*
 * Fills the shared reference data through the refdata functions and answers airport lookups with
 * code and position, or with nothing for an unknown code, instead of a pointer.
 */
#include "app/parts/refDataPart.h"

#include "refdata/airports.h"
#include "refdata/dbase.h"
#include "refdata/updater.h"

void RefDataPart::checkDataVersions()
{
    gf_checkDataVersions();
}

void RefDataPart::readDbase()
{
    gf_readDbase(m_data);
}

void RefDataPart::readAirports()
{
    gf_readAirports(m_data);
}

std::optional<AirportRef> RefDataPart::findAirport(std::string_view code)
{
    if (const Airport* airport = gf_findAirport(m_data, code)) {
        return AirportRef{airport->code, LatLon{airport->lat, airport->lon}};
    }
    return std::nullopt;
}
