#pragma once
// Simulation variables by name, with their units, and the data blocks built
// from (and read into) a client's data definitions.
#include "tools/simstandin/world.h"

#include <cstddef>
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
    std::uint32_t type = 0; // datumType
    const SimVar* var = nullptr;
    double perCanonical = 1.0; // value in the datum's unit = canonical value x this
};

using Definition = std::vector<Datum>;

enum class DatumProblem { None, UnknownName, UnknownUnit, WrongType, UnknownType };

// Fills datum.var and datum.perCanonical; the problem when the name, the unit
// or the type does not fit a known variable (var stays nullptr: the datum
// then reads as 0 or an empty text). UnknownType: a type number of no size,
// which no block can hold; such a datum is refused, not kept.
DatumProblem gf_resolveDatum(Datum& datum);

// The datum types, numbered as the protocol numbers them.
namespace datumType {
constexpr std::uint32_t INT32 = 1;
constexpr std::uint32_t INT64 = 2;
constexpr std::uint32_t FLOAT32 = 3;
constexpr std::uint32_t FLOAT64 = 4;
constexpr std::uint32_t STRING8 = 5;
constexpr std::uint32_t STRING260 = 10;
constexpr std::uint32_t STRINGV = 11;
} // namespace datumType

// The block of the object's values, laid out as the definition says:
// numbers in their type, STRINGn zero-padded to n bytes, STRINGV as its text
// and NUL, zero-padded to a multiple of stringVMultiple bytes (1: none).
std::string gf_layoutBlock(const Definition& definition, const World& world, const SimObject& object,
                           std::size_t stringVMultiple);

struct ApplyResult {
    bool sizeMatches = true; // false: nothing was written
    bool moved = false;      // a position datum was written
    bool altitudeWritten = false;
    // Each datum written: the variable's name and the value in the client's unit.
    std::vector<std::pair<std::string_view, double>> written;
};
// Writes the block's values into the object (read-only variables are
// skipped). A STRINGV in it is measured as gf_layoutBlock lays it out.
ApplyResult gf_applyBlock(const Definition& definition, std::string_view block, SimObject& object,
                          std::size_t stringVMultiple);

} // namespace simstandin
