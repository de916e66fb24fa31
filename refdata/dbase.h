#pragma once
// The reference database: gf_readDbase fills the tables of ReferenceData
// once at start-up from input/dbase.enc.
#include "refdata/referenceData.h"
#include "refdata/sizeCategory.h"

#include <array>

// Typical wing spans used for a category without any wingspan entry, metres.
constexpr std::array<double, SIZE_CATEGORY_COUNT> DEFAULT_SPAN_METRES = {
    11.0, // Light: single and light twin pistons
    17.0, // Buzjets: business jets
    34.0, // Large: narrow-body airliners
    60.0, // Heavy: wide-bodies
    12.0, // HighPerf: fighters and jet trainers
    12.0, // Rotorcraft: main rotor diameter
};
constexpr double NM_PER_METRE = 0.0005399568034557236; // 1 / 1852

// Decrypts input/dbase.enc and fills every table of data. Reads once: later
// calls return true at once. Throws std::runtime_error when the file is
// missing or does not decrypt, qrv::UserErrorException 60 for XML that does
// not load and 61 for an empty mandatory section. The plain input/dbase.xml is
// removed on every exit.
bool gf_readDbase(ReferenceData& data);
