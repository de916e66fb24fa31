#pragma once
// Simulation variables by name, with their units, and the data blocks built
// from (and read into) a client's data definitions.
#include "tools/simstandin/world.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace simstandin {

struct SimVar;

// One entry of a data definition, resolved against the variables this model knows.
struct Datum {
    std::string name;
    std::string unit;
    std::uint32_t type = 0; // SIMCONNECT_DATATYPE
    const SimVar* var = nullptr;
    double perCanonical = 1.0; // value in the datum's unit = canonical value x this
};

using Definition = std::vector<Datum>;

enum class DatumProblem { None, UnknownName, UnknownUnit, WrongType };

// Fills datum.var and datum.perCanonical; the problem when the name, the unit
// or the type does not fit a known variable (var stays nullptr: the datum
// then reads as 0 or an empty text).
DatumProblem gf_resolveDatum(Datum& datum);

// The block of the object's values, laid out as the definition says:
// numbers in their type, STRINGn zero-padded to n bytes, STRINGV with its NUL
// and padded to 4 bytes.
std::string gf_layoutBlock(const Definition& definition, const World& world, const SimObject& object);

struct ApplyResult {
    bool sizeMatches = true; // false: nothing was written
    bool moved = false;      // a position datum was written
    bool altitudeWritten = false;
    // Each datum written: the variable's name and the value in the client's unit.
    std::vector<std::pair<std::string_view, double>> written;
};
// Writes the block's values into the object (read-only variables are skipped).
ApplyResult gf_applyBlock(const Definition& definition, std::string_view block, SimObject& object);

} // namespace simstandin
