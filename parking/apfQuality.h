#pragma once
// How much learned traffic an airport's stands carry (the two quality
// factors), and the made-up soft options that fill every stand for the
// current half-hour while PARK_FAKE is on.
#include "core/timeUtc.h"
#include "parking/parkingRecords.h"
#include "refdata/referenceData.h"

#include <random>
#include <span>
#include <string>
#include <vector>

// Qf_real from the options learned from real traffic, Qf_soft from the soft
// ones, each 0..100; both -1 when no stand has an option. A stand weighs by
// its radius as stored in nm (0.3 up to 7.0, 1.5 up to 10.0, else 1.0), so
// every real stand weighs 0.3 and the values match those of archived files.
// Options numbered 0 and fake options are not counted.
QualityFactorPair gf_calcQualityFactors(const std::vector<ParkPos>& stands);

// An airline and a type that a fake option may take.
struct FakeCandidate {
    const char* airl;
    const char* type;
};
using FakeTable = std::span<const FakeCandidate>;

// What the fake maker would otherwise take from globals, injected so that a
// test can fix the time slot and the draws.
struct FakeRegistrationContext {
    const ReferenceData& data; // half wingspans of the types
    WeekdayHalfHour now;       // weekday and half-hour slot of the traffic clock
    bool random;               // the RANDOM setting
    std::mt19937& engine;      // the calling thread's engine
};

// The traffic clock's slot, the RANDOM setting and this thread's engine.
FakeRegistrationContext gf_fakeRegistrationContextNow(const ReferenceData& data);

// Appends each pair of the table, in table order, whose type suits the stand
// (gf_standSizeMatches with the type's half wingspan).
void addFittingFakeCandidates(const ParkPos& stand, std::vector<FakeCandidate>& candidates, FakeTable table,
                              const ReferenceData& data);

// Gives every stand one fake soft option for the current half-hour, its
// airline and type chosen by the stand's kind (heli, cargo, ramp) or else by
// the first letter of the airport code; a stand that no candidate suits gets
// none. Fakes are numbered REGFAKE1, FAKE1, ... in stand order and carry
// origin 1 and the fake mark, so they are never saved. A time without a valid
// slot makes no fakes and logs one alert.
void makeFakeRegistrations(const std::string& airportCode, std::vector<ParkPos>& stands,
                           const FakeRegistrationContext& context);
