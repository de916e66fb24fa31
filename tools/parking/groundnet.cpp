/*
 * Reads the stands of a ground-network XML text and returns the full set or an error. A file is
 * checked for size and loaded whole, then parsed, and each stand's attributes are checked in a
 * fixed order. Helpers report a bad value by throwing a Refusal, which the reader turns into the
 * error text while it drops the stands. The file variant puts the path in front of that text.
 */
#include "tools/parking/groundnet.h"

#include "core/textConvert.h"
#include "tools/toolsupport/argReader.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

namespace parkingtool {
namespace {

// Raised inside the reader only; it becomes the result's error text.
class Refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The label when the stand has a name, else its place among the stands.
std::string lf_whichStand(const pugi::xml_node& parking, std::size_t ordinal)
{
    // Serves messages before the label has been checked, so it takes the attributes as they are;
    // pugixml gives an empty text for a missing one.
    const std::string_view name = parking.attribute("name").value();
    if (name.empty()) {
        return fmt::format("stand {} (no name)", ordinal);
    }
    return fmt::format("stand {}{}", name, parking.attribute("number").value());
}

// Tells a missing attribute from an empty one: an empty value is returned and left to the caller
// to judge. The view points into the document and must not outlive it.
std::string_view lf_required(const pugi::xml_node& parking, const char* attribute, const std::string& who)
{
    const pugi::xml_attribute found = parking.attribute(attribute);
    if (!found) {
        throw Refusal(fmt::format("{}: {} is missing", who, attribute));
    }
    return found.value();
}

double lf_finite(std::string_view text, const char* attribute, const std::string& who)
{
    const auto value = toolsupport::gf_fromText<double>(text);
    if (!value) {
        throw Refusal(fmt::format("{}: {} \"{}\" is not a finite number", who, attribute, text));
    }
    return *value;
}

// "N47 27.203" is 47 + 27.203/60 degrees; the second letter (S, W) makes it
// negative. Whole degrees only: a fraction there would count twice.
double lf_degreesMinutes(std::string_view text, char positive, char negative, double maxDeg, const char* attribute,
                         const std::string& who)
{
    const auto refuse = [&] {
        return Refusal(fmt::format("{}: {} \"{}\" is not {} or {} with whole degrees, a blank and minutes below 60",
                                   who, attribute, text, positive, negative));
    };
    if (text.empty() || (text.front() != positive && text.front() != negative)) {
        throw refuse();
    }
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos) {
        throw refuse();
    }
    // For "N47 27.203" the blank is at 3, so two characters from 1 on give "47". The letter in
    // front keeps blank at 1 or more, so the count cannot wrap; "N 27" gives an empty text and is
    // refused.
    const std::string_view degreesText = text.substr(1, blank - 1);
    if (degreesText.empty() || degreesText.size() > 3 ||
        !std::all_of(degreesText.begin(), degreesText.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        throw refuse();
    }
    const auto degrees = toolsupport::gf_fromText<int>(degreesText);
    const auto minutes = toolsupport::gf_fromText<double>(text.substr(blank + 1));
    // The range test is negated as a whole so that NaN minutes would be refused too; exactly 60 is
    // refused.
    if (!degrees || !minutes || !(*minutes >= 0.0 && *minutes < 60.0)) {
        throw refuse();
    }
    const double value = *degrees + *minutes / 60.0;
    // The limit applies to the sum: N90 0 passes, N90 0.5 does not.
    if (value > maxDeg) {
        throw Refusal(fmt::format("{}: {} \"{}\" lies beyond {} degrees", who, attribute, text, maxDeg));
    }
    // The sign goes on last, over degrees and minutes together: S47 30 is -47.5, not -46.5.
    return text.front() == negative ? -value : value;
}

// Headings may come in any turn, e.g. -205.05 for 154.95.
double lf_headingRad(double headingDeg)
{
    // fmod keeps the sign of its first argument: 725 becomes 5, while -205.05 stays negative and
    // needs the turn added below.
    double deg = std::fmod(headingDeg, 360.0);
    if (deg < 0.0) {
        deg += 360.0;
    }
    if (deg >= 360.0) { // -1e-15 + 360 rounds up to 360
        deg = 0.0;
    }
    return deg * DEG_TO_RAD;
}

// "undefined" is how some editors of this format write "no number".
std::string lf_label(const pugi::xml_node& parking, const std::string& who)
{
    const std::string_view name = parking.attribute("name").value();
    if (name.empty()) {
        throw Refusal(fmt::format("{}: name is missing or empty", who));
    }
    // A missing number is no error; the label is then the name alone.
    std::string_view number = parking.attribute("number").value();
    if (number == "undefined") {
        number = {};
    }
    std::string label = fmt::format("{}{}", name, number);
    if (std::any_of(label.begin(), label.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
        throw Refusal(fmt::format("{}: the label holds a control character", who));
    }
    return label;
}

// Heli_13 to Heli_15 at LSZH are typed gate, yet are 3 m helipads: the name
// decides first.
void lf_setKind(GroundnetStand& stand, std::string_view type, const std::string& who)
{
    // Sets one flag at most. The types gate and test set none and so make a plain stand. A name
    // that starts with Heli passes whatever its type says.
    if (stand.id.starts_with("Heli")) {
        stand.heli = true;
    } else if (type == "ga") {
        stand.ramp = true;
    } else if (type == "cargo") {
        stand.cargo = true;
    } else if (type != "gate" && type != "test") {
        throw Refusal(fmt::format("{}: type \"{}\" is not one of gate, ga, cargo, test", who, type));
    }
}

// "SWR,EDW": the operators the stand is meant for. The codes go into callsigns
// and attributes of the seeded learned file, so only short codes of capital
// letters and digits pass; empty entries between commas are skipped.
std::vector<std::string> lf_airlineCodes(const pugi::xml_node& parking, const std::string& who)
{
    std::vector<std::string> codes;
    const std::string_view text = parking.attribute("airlineCodes").value();
    std::size_t start = 0;
    // For "SWR,EDW", 7 characters long, the pieces start at 0 and 4, and start then becomes 8,
    // which ends the loop. An empty text makes one empty piece and gives no codes.
    while (start <= text.size()) {
        // Without a further comma find returns npos, and min turns that into the end of the text.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view code = text.substr(start, comma - start);
        // Has to move on before the continue below, or an empty entry would be looked at forever.
        start = comma + 1;
        if (code.empty()) {
            continue;
        }
        const bool plain = code.size() >= 2 && code.size() <= 4 && std::all_of(code.begin(), code.end(), [](char c) {
                               return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                           });
        if (!plain) {
            throw Refusal(fmt::format("{}: airline code \"{}\" is not 2 to 4 capital letters or digits", who, code));
        }
        codes.emplace_back(code);
    }
    return codes;
}

// The label is made first, under a provisional description; later messages use the label itself.
// The first bad attribute ends the reading of the stand.
GroundnetStand lf_readStand(const pugi::xml_node& parking, std::size_t ordinal, const LatLon& reference,
                            double maxDistM)
{
    GroundnetStand stand;
    stand.id = lf_label(parking, lf_whichStand(parking, ordinal));
    const std::string who = "stand " + stand.id;
    const std::string_view type = lf_required(parking, "type", who);
    stand.latDeg = lf_degreesMinutes(lf_required(parking, "lat", who), 'N', 'S', 90.0, "lat", who);
    stand.lonDeg = lf_degreesMinutes(lf_required(parking, "lon", who), 'E', 'W', 180.0, "lon", who);
    stand.headingRad = lf_headingRad(lf_finite(lf_required(parking, "heading", who), "heading", who));
    stand.radiusM = lf_finite(lf_required(parking, "radius", who), "radius", who);
    // Keeps the radius below 1 when it is later divided into nautical miles.
    if (stand.radiusM < 0.0 || stand.radiusM >= METRES_PER_NM) {
        throw Refusal(fmt::format("{}: radius {} m is not from 0 to below {} m", who, stand.radiusM, METRES_PER_NM));
    }
    // Needs stand.id to be set, since the name outranks the type.
    lf_setKind(stand, type, who);
    stand.airlineCodes = lf_airlineCodes(parking, who);
    // A stand exactly at the limit is accepted.
    const double distM = gf_distanceNm(reference, {stand.latDeg, stand.lonDeg}) * METRES_PER_NM;
    if (distM > maxDistM) {
        throw Refusal(fmt::format("{}: lies {:.0f} m from the reference point {:.6f}, {:.6f} (at most {:.0f} m)", who,
                                  distM, reference.lat, reference.lon, maxDistM));
    }
    return stand;
}

std::vector<GroundnetStand> lf_readStands(const pugi::xml_document& document, const LatLon& reference, double maxDistM,
                                          std::size_t& readCount)
{
    const pugi::xml_node root = document.child("groundnet");
    if (!root) {
        throw Refusal("no <groundnet> element");
    }
    std::vector<GroundnetStand> stands;
    std::unordered_map<std::string, std::size_t> ordinalOfLabel;
    for (const pugi::xml_node list : root.children("parkingList")) {
        for (const pugi::xml_node parking : list.children("Parking")) {
            // Counted before the stand is read, so the number is its place from 1 on in messages,
            // running on across several parkingList elements. After a throw the caller's count
            // stays at the stand that failed.
            ++readCount;
            if (readCount > MAX_GROUNDNET_STANDS) {
                throw Refusal(fmt::format("more than {} stands", MAX_GROUNDNET_STANDS));
            }
            GroundnetStand stand = lf_readStand(parking, readCount, reference, maxDistM);
            // try_emplace leaves an existing entry alone, so place->second is still the place of
            // the first stand with this label. The key is a copy, so the stand can be moved away
            // afterwards.
            const auto [place, isNew] = ordinalOfLabel.try_emplace(stand.id, readCount);
            if (!isNew) {
                throw Refusal(fmt::format("stand {}: the label is given twice (stands {} and {})", stand.id,
                                          place->second, readCount));
            }
            stands.push_back(std::move(stand));
        }
    }
    if (stands.empty()) {
        throw Refusal("no <Parking> element in a <parkingList>");
    }
    return stands;
}

} // namespace

GroundnetResult gf_readGroundnet(std::string_view xmlText, const LatLon& reference, double maxDistM)
{
    GroundnetResult result;
    try {
        // The negated comparison also catches a NaN limit. With one, distM > maxDistM would be
        // false for each stand and the distance check would refuse nothing.
        if (!(maxDistM >= 0.0) || !std::isfinite(reference.lat) || !std::isfinite(reference.lon)) {
            throw Refusal("the reference point or the distance limit is not a finite number");
        }
        if (xmlText.size() > MAX_GROUNDNET_BYTES) {
            throw Refusal(fmt::format("larger than {} bytes", MAX_GROUNDNET_BYTES));
        }
        pugi::xml_document document;
        // load_buffer parses a copy of its own, so the caller's text stays unchanged.
        const pugi::xml_parse_result parsed = document.load_buffer(xmlText.data(), xmlText.size());
        if (!parsed) {
            throw Refusal(fmt::format("not XML: {} at byte {}", parsed.description(), parsed.offset));
        }
        result.stands = lf_readStands(document, reference, maxDistM, result.readCount);
    } catch (const Refusal& e) {
        result.stands.clear();
        result.error = e.what();
    } catch (const std::bad_alloc&) {
        result.stands.clear();
        result.error = "out of memory";
    }
    return result;
}

GroundnetResult gf_readGroundnetFile(const std::filesystem::path& path, const LatLon& reference, double maxDistM)
{
    const std::string pathText = gf_pathToUtf8(path);
    const auto refused = [&](const std::string& why) {
        GroundnetResult result;
        result.error = fmt::format("{}: {}", pathText, why);
        return result;
    };
    std::error_code ec;
    // Checked before loading, so an oversized file is not read into memory. With the error code a
    // missing file becomes an error text instead of an exception.
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        return refused(ec.message());
    }
    if (size > MAX_GROUNDNET_BYTES) {
        return refused(fmt::format("larger than {} bytes", MAX_GROUNDNET_BYTES));
    }
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        return refused("could not be opened");
    }
    const std::string text(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) {
        return refused("could not be read");
    }
    GroundnetResult result = gf_readGroundnet(text, reference, maxDistM);
    if (!result.ok()) {
        result.error = fmt::format("{}: {}", pathText, result.error);
    }
    return result;
}

// Plain means neither ramp nor heli, so cargo stands are counted there. A stand has one flag at
// most, so the three groups add up to the stands written: 97 + 51 + 16 = 164.
std::string gf_groundnetCountsText(const GroundnetResult& result)
{
    const auto count = [&](auto predicate) {
        return std::count_if(result.stands.begin(), result.stands.end(), predicate);
    };
    return fmt::format("{} read, {} written ({} plain, {} ramp, {} heli)", result.readCount, result.stands.size(),
                       count([](const GroundnetStand& s) { return !s.ramp && !s.heli; }),
                       count([](const GroundnetStand& s) { return s.ramp; }),
                       count([](const GroundnetStand& s) { return s.heli; }));
}

} // namespace parkingtool
