/*
 * Turns named simulation variables into bytes for a client, and a client's bytes back into the
 * state of a SimObject. gf_resolveDatum comes first: it looks a datum up in the static tables
 * SIMVARS and UNITS and stores a pointer to the variable and a unit factor in it. gf_layoutBlock
 * then reads each value in the canonical unit, multiplies by that factor and appends it in the
 * datum's type. gf_applyBlock goes the other way and divides by the factor before it writes. Both
 * walk the definition in order with the same size rules, so they agree on where each datum lies.
 */
#include "tools/simstandin/simvars.h"

#include "core/geodesy.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace simstandin {

// The kind of quantity a variable holds; each has one canonical unit inside
// this model (radians, feet, knots, seconds, plain numbers, percent).
enum class Family { Angle, Length, Speed, Time, Plain, Percent, Text };

// One row of the variable table. gf_layoutBlock chooses between the two getters by family alone: a
// Text row needs text, any other row needs number, and the other pointer is null and must not be
// called.
struct SimVar {
    std::string_view name; // upper case
    Family family;
    double (*number)(const World&, const SimObject&);    // canonical unit
    std::string (*text)(const World&, const SimObject&); // Family::Text
    // Takes the canonical unit, so each writer converts to the unit SimObject stores, such as
    // degrees for latitude.
    void (*write)(SimObject&, double);                   // nullptr: read only
};

namespace {

// Feet per second in one knot, about 1.688. Vertical speed is stored in feet per second, while the
// Speed family counts in knots.
constexpr double FPS_PER_KT = FEET_PER_NM / 3600.0;

using W = const World&;
using O = const SimObject&;

double lf_bool(bool value)
{
    return value ? 1.0 : 0.0;
}

// Rows are matched by their whole upper-case name, index included: the two throttle levers are two
// rows, and another index is an unknown name. Datum::var points into this array, so it has to stay
// static. In a settable row the getter and the writer must undo each other, or a value read and
// sent back would shift.
const SimVar SIMVARS[] = {
    {"TITLE", Family::Text, nullptr, [](W, O o) { return o.title; }, nullptr},
    {"ATC MODEL", Family::Text, nullptr, [](W, O o) { return o.atcModel; }, nullptr},
    {"ATC ID", Family::Text, nullptr, [](W, O o) { return o.atcId; }, nullptr},
    {"SIM ON GROUND", Family::Plain, [](W w, O o) { return lf_bool(w.onGround(o)); }, nullptr, nullptr},
    {"PLANE LATITUDE", Family::Angle, [](W, O o) { return o.latDeg * DEG_TO_RAD; }, nullptr,
     [](SimObject& o, double v) { o.latDeg = v * RAD_TO_DEG; }},
    {"PLANE LONGITUDE", Family::Angle, [](W, O o) { return o.lonDeg * DEG_TO_RAD; }, nullptr,
     [](SimObject& o, double v) { o.lonDeg = v * RAD_TO_DEG; }},
    {"PLANE PITCH DEGREES", Family::Angle, [](W, O o) { return o.pitchDeg * DEG_TO_RAD; }, nullptr,
     [](SimObject& o, double v) { o.pitchDeg = v * RAD_TO_DEG; }},
    {"PLANE BANK DEGREES", Family::Angle, [](W, O o) { return o.bankDeg * DEG_TO_RAD; }, nullptr,
     [](SimObject& o, double v) { o.bankDeg = v * RAD_TO_DEG; }},
    {"PLANE HEADING DEGREES TRUE", Family::Angle, [](W, O o) { return o.headingDeg * DEG_TO_RAD; }, nullptr,
     [](SimObject& o, double v) { o.headingDeg = v * RAD_TO_DEG; }},
    {"PLANE ALTITUDE", Family::Length, [](W, O o) { return o.altitudeFt; }, nullptr,
     [](SimObject& o, double v) { o.altitudeFt = v; }},
    {"PLANE ALT ABOVE GROUND", Family::Length, [](W w, O o) { return w.aglFt(o); }, nullptr, nullptr},
    {"GROUND ALTITUDE", Family::Length, [](W w, O o) { return w.groundAltitudeFt(o.latDeg, o.lonDeg); }, nullptr,
     nullptr},
    {"GROUND VELOCITY", Family::Speed, [](W, O o) { return o.groundSpeedKt; }, nullptr, nullptr},
    {"VERTICAL SPEED", Family::Speed, [](W, O o) { return o.verticalSpeedFps / FPS_PER_KT; }, nullptr,
     [](SimObject& o, double v) { o.verticalSpeedFps = v * FPS_PER_KT; }},
    {"AIRSPEED TRUE", Family::Speed, [](W, O o) { return o.trueAirspeedKt; }, nullptr,
     [](SimObject& o, double v) { o.trueAirspeedKt = v; }},
    {"ZULU TIME", Family::Time, [](W w, O) { return static_cast<double>(w.zulu().secondsOfDay); }, nullptr, nullptr},
    {"ZULU DAY OF YEAR", Family::Plain, [](W w, O) { return static_cast<double>(w.zulu().dayOfYear); }, nullptr,
     nullptr},
    {"ZULU YEAR", Family::Plain, [](W w, O) { return static_cast<double>(w.zulu().year); }, nullptr, nullptr},
    {"LIGHT STATES", Family::Plain, [](W, O o) { return static_cast<double>(o.lights); }, nullptr, nullptr},
    {"LIGHT ON STATES", Family::Plain, [](W, O o) { return static_cast<double>(o.lights); }, nullptr, nullptr},
    {"STATIC CG TO GROUND", Family::Length, [](W, O o) { return o.staticCgFt; }, nullptr, nullptr},
    {"STATIC PITCH", Family::Angle, [](W, O o) { return o.staticPitchRad; }, nullptr, nullptr},
    {"SPOILERS HANDLE POSITION", Family::Percent, [](W, O o) { return o.spoilersPct; }, nullptr,
     [](SimObject& o, double v) { o.spoilersPct = v; }},
    {"GENERAL ENG THROTTLE LEVER POSITION:1", Family::Percent, [](W, O o) { return o.throttlePct[0]; }, nullptr,
     [](SimObject& o, double v) { o.throttlePct[0] = v; }},
    {"GENERAL ENG THROTTLE LEVER POSITION:2", Family::Percent, [](W, O o) { return o.throttlePct[1]; }, nullptr,
     [](SimObject& o, double v) { o.throttlePct[1] = v; }},
};

struct Unit {
    std::string_view name; // upper case
    Family family;
    // How many of this unit make one canonical unit. With 0.3048 for METERS, 1000 feet go out as
    // 304.8, and 304.8 comes in as 1000 feet.
    double perCanonical;
};

// The match is exact, so singular and plural need rows of their own. No row has Family::Text, so a
// text variable resolves only with an empty unit.
const Unit UNITS[] = {
    {"RADIANS", Family::Angle, 1.0},
    {"RADIAN", Family::Angle, 1.0},
    {"DEGREES", Family::Angle, RAD_TO_DEG},
    {"DEGREE", Family::Angle, RAD_TO_DEG},
    {"FEET", Family::Length, 1.0},
    {"FOOT", Family::Length, 1.0},
    {"METERS", Family::Length, 0.3048},
    {"METER", Family::Length, 0.3048},
    {"KNOTS", Family::Speed, 1.0},
    {"KNOT", Family::Speed, 1.0},
    {"FEET PER SECOND", Family::Speed, FPS_PER_KT},
    {"FEET PER MINUTE", Family::Speed, FPS_PER_KT * 60.0},
    {"METERS PER SECOND", Family::Speed, METRES_PER_NM / 3600.0},
    {"SECONDS", Family::Time, 1.0},
    {"SECOND", Family::Time, 1.0},
    {"NUMBER", Family::Plain, 1.0},
    {"BOOL", Family::Plain, 1.0},
    {"MASK", Family::Plain, 1.0},
    {"ENUM", Family::Plain, 1.0},
    {"PERCENT", Family::Percent, 1.0},
    {"PERCENT OVER 100", Family::Percent, 0.01},
};

// Relies on the string types being numbered without a gap from STRING8 (5) to STRINGV (11).
bool lf_isText(std::uint32_t type)
{
    return type >= datumType::STRING8 && type <= datumType::STRINGV;
}

// The bytes of a datum of a fixed size; 0 for STRINGV and unknown types.
std::size_t lf_fixedBytes(std::uint32_t type)
{
    // Indexed by type - STRING8, so the order must follow the type numbers: type 7 is index 2, 64
    // bytes.
    constexpr std::size_t STRING_BYTES[] = {8, 32, 64, 128, 256, 260}; // STRING8 .. STRING260
    switch (type) {
    case datumType::INT32:
    case datumType::FLOAT32: return 4;
    case datumType::INT64:
    case datumType::FLOAT64: return 8;
    default:
        return type >= datumType::STRING8 && type <= datumType::STRING260 ? STRING_BYTES[type - datumType::STRING8] : 0;
    }
}

// Room for the text and one NUL, rounded up to a whole multiple. Five characters with a multiple
// of 4 take (5 + 1 + 3) / 4 * 4 = 8 bytes; with 1 they take 6. The multiple is a divisor and must
// not be 0.
std::size_t lf_stringVBytes(std::size_t textBytes, std::size_t multiple)
{
    return (textBytes + 1 + multiple - 1) / multiple * multiple;
}

// The bytes the datum at offset takes; nothing when a STRINGV has no NUL
// before the block ends.
std::optional<std::size_t> lf_datumBytesAt(std::uint32_t type, std::string_view block, std::size_t offset,
                                           std::size_t stringVMultiple)
{
    // A fixed size is returned without a look at the block's end. gf_applyBlock notices a short
    // block when it compares the total with the block's size.
    if (type != datumType::STRINGV) {
        return lf_fixedBytes(type);
    }
    // An offset at or past the block's end finds nothing either, so a STRINGV after a block that
    // is already used up is refused too.
    const auto end = block.find('\0', offset);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return lf_stringVBytes(end - offset, stringVMultiple);
}

// Copies the bytes in the machine's own order and adds no alignment padding between datums.
template <typename T>
void lf_append(std::string& block, T value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    block.append(bytes, sizeof(T));
}

// The caller must have checked that the whole value lies inside the block. memcpy allows any
// offset, for example an INT64 that follows an INT32 at offset 4.
template <typename T>
T lf_read(std::string_view block, std::size_t offset)
{
    T value;
    std::memcpy(&value, block.data() + offset, sizeof(T));
    return value;
}

// Clamps before rounding, because llround has no defined result outside its range; halves round
// away from zero. For INT32, 3e9 becomes 2147483647. NaN and infinity become 0 first, as a clamp
// would not stop a NaN.
std::int64_t lf_integer(double value, double low, double high)
{
    if (!std::isfinite(value)) {
        return 0;
    }
    return static_cast<std::int64_t>(std::llround(std::clamp(value, low, high)));
}

void lf_appendNumber(std::string& block, std::uint32_t type, double value)
{
    switch (type) {
    case datumType::INT32:
        lf_append(block, static_cast<std::int32_t>(lf_integer(value, -2147483648.0, 2147483647.0)));
        break;
    // The limits stay a little inside the 64-bit range: its maximum, 2^63 - 1, is no exact double
    // and would round up to 2^63, which does not fit.
    case datumType::INT64: lf_append(block, lf_integer(value, -9.2e18, 9.2e18)); break;
    case datumType::FLOAT32: lf_append(block, static_cast<float>(value)); break;
    default: lf_append(block, value); break;
    }
}

// Appends as many bytes as lf_datumBytesAt measures for the same type and multiple; the two must
// change together.
void lf_appendText(std::string& block, std::uint32_t type, const std::string& text, std::size_t stringVMultiple)
{
    if (type == datumType::STRINGV) {
        // A NUL inside the text would end it early: cut there.
        const std::string_view value(text.data(), std::min(text.size(), text.find('\0')));
        const std::size_t start = block.size();
        block += value;
        // The multiple counts from the start of this text, not of the block. The zeros added
        // include the closing NUL.
        block.resize(start + lf_stringVBytes(value.size(), stringVMultiple), '\0');
        return;
    }
    // A STRING8 keeps at most 7 characters, so "simulator" becomes "simulat" and a NUL.
    const std::size_t size = lf_fixedBytes(type);
    std::string field = text.substr(0, size - 1); // keep room for the NUL
    field.resize(size, '\0');
    block += field;
}

} // namespace

// Checks the type, the name, text against number, and the unit, in that order, and returns the
// first problem. The datum is changed only when all have passed.
DatumProblem gf_resolveDatum(Datum& datum)
{
    if (datum.type != datumType::STRINGV && lf_fixedBytes(datum.type) == 0) {
        return DatumProblem::UnknownType;
    }
    const std::string name = gf_upper(datum.name);
    const auto var =
        std::find_if(std::begin(SIMVARS), std::end(SIMVARS), [&name](const SimVar& v) { return v.name == name; });
    if (var == std::end(SIMVARS)) {
        return DatumProblem::UnknownName;
    }
    // This check also keeps gf_layoutBlock from handing a number to a string type or a text to a
    // numeric one.
    if (lf_isText(datum.type) != (var->family == Family::Text)) {
        return DatumProblem::WrongType;
    }
    // No unit: the variable's own.
    const std::string unit = gf_upper(datum.unit);
    // Stays 1 without a unit, so an angle is then sent in radians and a speed in knots.
    double perCanonical = 1.0;
    if (!unit.empty()) {
        const auto found = std::find_if(std::begin(UNITS), std::end(UNITS),
                                        [&](const Unit& u) { return u.name == unit && u.family == var->family; });
        if (found == std::end(UNITS)) {
            return DatumProblem::UnknownUnit;
        }
        perCanonical = found->perCanonical;
    }
    datum.var = &*var;
    datum.perCanonical = perCanonical;
    return DatumProblem::None;
}

std::string gf_layoutBlock(const Definition& definition, const World& world, const SimObject& object,
                           std::size_t stringVMultiple)
{
    std::string block;
    for (const auto& datum : definition) {
        if (datum.var == nullptr) {
            // Reported when it was defined; kept so the block has the size the client expects.
            if (lf_isText(datum.type)) {
                lf_appendText(block, datum.type, std::string(), stringVMultiple);
            } else if (lf_fixedBytes(datum.type) > 0) {
                lf_appendNumber(block, datum.type, 0.0);
            }
        } else if (datum.var->family == Family::Text) {
            lf_appendText(block, datum.type, datum.var->text(world, object), stringVMultiple);
        } else {
            // From the canonical unit to the client's: a climb of 10 feet per second is read as
            // 5.925 knots and, times 101.27 for FEET PER MINUTE, sent as 600.
            lf_appendNumber(block, datum.type, datum.var->number(world, object) * datum.perCanonical);
        }
    }
    return block;
}

// Walks the definition twice: the first pass only adds up sizes, the second reads and writes. The
// object is therefore never left half written by a block that turns out too short.
ApplyResult gf_applyBlock(const Definition& definition, std::string_view block, SimObject& object,
                          std::size_t stringVMultiple)
{
    // Measure first: a block of the wrong size changes nothing.
    ApplyResult refused;
    refused.sizeMatches = false;
    std::size_t offset = 0;
    for (const auto& datum : definition) {
        const auto datumBytes = lf_datumBytesAt(datum.type, block, offset, stringVMultiple);
        if (!datumBytes) {
            return refused;
        }
        offset += *datumBytes;
    }
    // Bytes left over are refused as well, and an empty definition fits only an empty block.
    if (offset != block.size()) {
        return refused;
    }
    ApplyResult result;
    offset = 0;
    for (const auto& datum : definition) {
        // NaN stands for "no number here", so the isfinite check below also passes over text
        // datums.
        double value = std::numeric_limits<double>::quiet_NaN();
        switch (datum.type) {
        case datumType::INT32: value = lf_read<std::int32_t>(block, offset); break;
        case datumType::INT64: value = static_cast<double>(lf_read<std::int64_t>(block, offset)); break;
        case datumType::FLOAT32: value = lf_read<float>(block, offset); break;
        case datumType::FLOAT64: value = lf_read<double>(block, offset); break;
        default: break; // text is not written by clients here
        }
        // Moves on before the write check, so a datum that is skipped still leaves the right
        // offset for the next one.
        offset += *lf_datumBytesAt(datum.type, block, offset, stringVMultiple); // measured above
        // A NaN or infinity from a client would poison the model: skipped.
        if (datum.var != nullptr && datum.var->write != nullptr && std::isfinite(value)) {
            // Writes follow the definition's order: a variable named twice ends up with the later
            // value.
            datum.var->write(object, value / datum.perCanonical);
            // Compared by name, so these strings must stay equal to the names in SIMVARS.
            result.moved = result.moved || datum.var->name == "PLANE LATITUDE" || datum.var->name == "PLANE LONGITUDE";
            result.altitudeWritten = result.altitudeWritten || datum.var->name == "PLANE ALTITUDE";
            result.written.emplace_back(datum.var->name, value);
        }
    }
    return result;
}

} // namespace simstandin
