#include "tools/simstandin/statics.h"

#include "tools/simstandin/world.h"

#include <algorithm>

namespace simstandin {
namespace {

struct KeywordStatics {
    const char* keyword; // upper case, found anywhere in the title
    double cgFt;
    double pitchRad;
};

// Rough values of the usual types; the first keyword found wins, so types
// come before makers ("CESSNA CITATION" would otherwise be a small single).
constexpr KeywordStatics KEYWORD_STATICS[] = {
    {"A380", 19.5, 0.0},    {"CITATION", 5.0, 0.0},   {"747", 16.5, 0.0},    {"A340", 14.0, 0.0},
    {"A350", 14.0, 0.0},    {"A330", 13.5, 0.0},      {"777", 14.5, 0.0},    {"787", 13.0, 0.0},
    {"767", 12.0, 0.0},     {"MD-11", 13.5, 0.0},     {"757", 10.0, 0.0},    {"A321", 7.5, -0.01},
    {"A320", 7.0, -0.01},   {"A319", 7.0, -0.01},     {"A318", 7.0, -0.01},  {"737", 7.5, 0.0},
    {"A220", 6.5, 0.0},     {"CRJ", 6.0, 0.0},        {"E17", 6.5, 0.0},     {"E19", 7.0, 0.0},
    {"EMBRAER", 6.5, 0.0},  {"ATR", 6.5, 0.01},       {"DASH 8", 7.0, 0.01}, {"Q400", 7.0, 0.01},
    {"DC-3", 7.5, 0.20},    {"DC3", 7.5, 0.20},       {"CUB", 3.5, 0.19},    {"CESSNA", 4.0, 0.0},
    {"C172", 4.0, 0.0},     {"C152", 3.5, 0.0},       {"PIPER", 3.5, 0.0},   {"CIRRUS", 4.0, 0.0},
    {"KING AIR", 5.5, 0.0}, {"HELICOPTER", 4.0, 0.0},
};

} // namespace

StaticData gf_staticDataFor(std::string_view title, const std::vector<ModelSetup>& models)
{
    const std::string upper = gf_upper(title);
    for (const auto& model : models) {
        if (gf_upper(model.title) == upper) {
            return {std::clamp(model.staticCgFt, MIN_STATIC_CG_FT, MAX_STATIC_CG_FT), model.staticPitchRad};
        }
    }
    for (const auto& entry : KEYWORD_STATICS) {
        if (upper.find(entry.keyword) != std::string::npos) {
            return {entry.cgFt, entry.pitchRad};
        }
    }
    return {};
}

} // namespace simstandin
