#pragma once
// A small reference database for the engine's tests:
//   A320, A20N Large; B77W Heavy; CL60 Buzjets; F16 HighPerf; R44 Rotorcraft;
//   C172 Light (in no set); every one of them known.
//   Registrations: D-AIZZ (DLH A320), HB-JNA (SWR B77W, operated by EDW),
//   N123AB (C172, no airline), HB-ZZZ (no type).
#include "refdata/referenceData.h"

namespace fakeReferenceData {

inline constexpr double A320_HALF_SPAN_NM = 0.0096;
inline constexpr double B77W_HALF_SPAN_NM = 0.0175;
inline constexpr double LIGHT_HALF_SPAN_NM = 0.003; // category average, no type entry

ReferenceData make();
// Adds the types of the recorded Zurich flights: A319, A321, B738, E195 Large;
// A333, A343, B789 Heavy.
void addZurichTypes(ReferenceData& data);

} // namespace fakeReferenceData
