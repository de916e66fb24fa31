/*
 * Fills the type, airline, publisher, wingspan and registration tables of a ReferenceData from an
 * encrypted database that is decrypted to a plain XML file for the read. The entry function
 * decrypts, parses, empties the tables and then runs the section readers in a fixed order, because
 * wingspans and type fixes are checked against the known types read first. An empty mandatory
 * section throws, while an invalid wingspan, fix or registration row is logged and skipped. The
 * done flag is set last, so the next call after a failure starts again from empty tables.
 */
#include "refdata/dbase.h"

#include "core/errors.h"
#include "core/fileUtil.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "core/textUtil.h"
#include "refdata/dbaseQueries.h"
#include "refdata/streamCrypt.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace {

// Capacities sized for the current database, so the lists rarely grow.
constexpr std::size_t SIMILAR_GROUPS_RESERVE = 64;
constexpr std::size_t PUBLISHERS_RESERVE = 640;
constexpr std::size_t THIRDPARTIES20_RESERVE = 600;
constexpr std::size_t THIRDPARTIES24_RESERVE = 300;

// Functions, not globals: g_inputFolder lives in another translation unit.
std::filesystem::path lf_dbaseEnc()
{
    return g_inputFolder / "dbase.enc";
}

std::filesystem::path lf_dbaseXml()
{
    return g_inputFolder / "dbase.xml";
}

std::string lf_attribute(const pugi::xml_node& node, const char* name)
{
    // Returned as a copy, so what the tables store does not point into the XML document, which is
    // gone once the read ends.
    return node.attribute(name).value(); // "" for an absent node or attribute
}

// Trimmed pieces; empty ones are dropped, since an empty name or designator
// would match every text or pass for a filled section.
std::vector<std::string> lf_splitCommaList(std::string_view text)
{
    // "A320,,B738" leaves two pieces; an absent attribute leaves none, so a caller that needs
    // content has to check for an empty list.
    auto pieces = gf_splitAtComma(text);
    std::erase_if(pieces, [](const std::string& piece) { return piece.empty(); });
    return pieces;
}

// Fills a mandatory set from one attribute of every element of a section.
void lf_readXmlList(const pugi::xml_document& doc, const char* section, std::set<std::string>& target,
                    const char* element, const char* attribute)
{
    // pugixml gives a null node for a missing section, and its child range is empty. A missing
    // section thus ends in the same error 61 as one without values. Pieces of several elements
    // merge into one set, where duplicates collapse.
    for (const auto& node : doc.child(section).children(element)) {
        for (auto& piece : lf_splitCommaList(lf_attribute(node, attribute))) {
            target.insert(std::move(piece));
        }
    }
    // Tests the set and not what this call added, so the set must be empty on entry;
    // lf_clearTables sees to that.
    if (target.empty()) {
        throw qrv::UserErrorException(61,
                                      fmt::format("In XML file section [{}], element [{}], attribute [{}] is empty.",
                                                  section, element, attribute));
    }
}

void lf_readTypes(const pugi::xml_document& doc, const char* section, std::set<std::string>& target,
                  const char* element)
{
    lf_readXmlList(doc, section, target, element, "types");
}

void lf_readCodes(const pugi::xml_document& doc, const char* section, std::set<std::string>& target)
{
    lf_readXmlList(doc, section, target, "ICAO", "codes");
}

// This section is optional: without it the list stays empty and nothing is thrown. Groups keep the
// order of the file, while the types inside a group are sorted.
void lf_readSimilarGroups(const pugi::xml_document& doc, ReferenceData& data)
{
    data.similarTypeGroups.reserve(SIMILAR_GROUPS_RESERVE);
    for (const auto& node : doc.child("similar_types").children("similar")) {
        auto group = lf_splitCommaList(lf_attribute(node, "types"));
        if (!group.empty()) {
            std::sort(group.begin(), group.end());
            data.similarTypeGroups.push_back(std::move(group));
        }
    }
    data.similarTypeGroups.shrink_to_fit();
}

// Rows are ordered by their raw text so that the keyword search, which takes
// the first matching row, does not depend on the order of the file.
void lf_readPublishers(const pugi::xml_document& doc, ReferenceData& data)
{
    std::vector<std::string> rawRows;
    for (const auto& node : doc.child("publishers").children("pub")) {
        rawRows.push_back(lf_attribute(node, "names"));
    }
    std::sort(rawRows.begin(), rawRows.end());
    // unique removes only adjacent equals, hence the sort before it. The raw text is compared, so
    // "A,B" and "A, B" remain two rows.
    rawRows.erase(std::unique(rawRows.begin(), rawRows.end()), rawRows.end());

    data.publishers.reserve(PUBLISHERS_RESERVE);
    for (const auto& raw : rawRows) {
        auto names = lf_splitCommaList(raw);
        // A row without names, such as a lone comma or an absent attribute, would give an empty
        // entry and is dropped.
        if (!names.empty()) {
            data.publishers.push_back(std::move(names));
        }
    }
    data.publishers.shrink_to_fit();
    gf_logLine(fmt::format("{} publishers read", data.publishers.size()));
}

// The leading decimal number of the text; none when there is none or it is
// not a usable span (not finite, or not above zero).
std::optional<double> lf_parseSpanMetres(std::string_view text)
{
    // Parsing stops at the first character that does not belong to the number: "35.8 m" gives 35.8
    // and "35,8" gives 35.
    const auto start = text.find_first_not_of(g_whitespace);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    text.remove_prefix(start);
    // from_chars does not accept a plus sign. "+-5" becomes "-5" here and is then rejected as not
    // above zero; a lone "+" leaves no text and fails in from_chars.
    if (text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reads "inf" and "nan" without an error, so the finite test is needed besides the
    // error code.
    if (ec != std::errc{} || !std::isfinite(value) || value <= 0.0) {
        return std::nullopt;
    }
    return value;
}

void lf_readWingspans(const pugi::xml_document& doc, ReferenceData& data)
{
    for (const auto& node : doc.child("wingspans").children("wingspan")) {
        const std::string type = lf_attribute(node, "type");
        const auto metres = lf_parseSpanMetres(lf_attribute(node, "meters"));
        // Needs knownTypes to be filled already; otherwise every row would be skipped.
        if (type.empty() || !data.knownTypes.contains(type) || !metres) {
            gf_logAlert(fmt::format("wingspan model {} is not valid, skipped", type));
            continue;
        }
        // A span of 60 m gives a half span of 30 m, about 0.0162 nm.
        const double halfSpanNm = *metres * 0.5 * NM_PER_METRE;
        data.halfSpansNm.emplace(type, halfSpanNm); // the first value of a type stays
        // Takes in each accepted row, a repeated type's included, so the maximum is never below a
        // stored half span.
        data.maxHalfSpanNm = std::max(data.maxHalfSpanNm, halfSpanNm);
    }
}

// The average half span per category; a category without entries takes a
// typical span, because callers size stands and spacing with it.
void lf_computeCategoryHalfSpans(ReferenceData& data)
{
    // The braces set sums and counts to zero, which the additions below rely on.
    std::array<double, SIZE_CATEGORY_COUNT> sums{};
    std::array<int, SIZE_CATEGORY_COUNT> counts{};
    for (const auto& [type, halfSpanNm] : data.halfSpansNm) {
        // The category is worked out from the data itself, so the type sets have to be read before
        // this runs.
        const auto index = gf_sizeCategoryIndex(gf_typeCategory(data, type));
        sums[index] += halfSpanNm;
        ++counts[index];
    }
    for (std::size_t i = 0; i < SIZE_CATEGORY_COUNT; ++i) {
        // Two half spans of 0.010 and 0.014 nm average to 0.012 nm. The count test also prevents a
        // division by zero. The defaults are full spans in metres, so they are halved and
        // converted like the rows.
        data.categoryHalfSpansNm[i] = counts[i] > 0 ? sums[i] / counts[i] : DEFAULT_SPAN_METRES[i] * 0.5 * NM_PER_METRE;
    }
    // Without any wingspan row the maximum is still 0 from the clearing, so the largest default
    // takes its place.
    if (data.halfSpansNm.empty()) {
        data.maxHalfSpanNm = *std::max_element(data.categoryHalfSpansNm.begin(), data.categoryHalfSpansNm.end());
    }
}

void lf_readFixes(const pugi::xml_document& doc, ReferenceData& data)
{
    for (const auto& node : doc.child("fixes").children("fx")) {
        const std::string wrong = lf_attribute(node, "wro");
        const std::string correct = lf_attribute(node, "cor");
        // Only the corrected designator must be a known type; the wrong one is merely required to
        // be non-empty. The emplace in the last branch keeps the first fix for a designator.
        if (correct.empty() || !data.knownTypes.contains(correct)) {
            gf_logAlert(fmt::format("wrong fix {} -> {}, the latter is not valid", wrong, correct));
        } else if (wrong.empty()) {
            // An empty designator would be "fixed" for every livery without a type.
            gf_logAlert(fmt::format("wrong fix {} -> {}, the former is empty, skipped", wrong, correct));
        } else if (!data.typeFixes.emplace(wrong, correct).second) {
            gf_logAlert(fmt::format("wrong part of fix: '{}', already exists, skipped", wrong));
        }
    }
}

void lf_readPublisherAirports(const pugi::xml_document& doc, const char* section, const char* element,
                              std::vector<ThirdpartyEntry>& target, std::size_t reserve)
{
    target.reserve(reserve);
    for (const auto& node : doc.child(section).children(element)) {
        // Rows are stored unchecked and in file order: an entry may have an empty publisher or no
        // airports, and a repeated publisher gets another entry. The reserve is a starting
        // capacity, not a limit.
        target.push_back(ThirdpartyEntry{lf_attribute(node, "pub"), lf_splitCommaList(lf_attribute(node, "arpts"))});
    }
}

bool lf_isCargoText(std::string_view text)
{
    // Only the first character counts: "1", "true" and "Yes" mean cargo, while "0", "no", an
    // absent attribute and a text with a leading blank do not.
    return !text.empty() && std::string_view("1TtYy").find(text.front()) != std::string_view::npos;
}

void lf_readRegistrations(const pugi::xml_document& doc, ReferenceData& data)
{
    data.registrations.clear();
    for (const auto& node : doc.child("dbase").children("db")) {
        const std::string reg = lf_attribute(node, "reg");
        // Built before the key is checked, so that the message for a missing registration can name
        // the airline and type.
        DbaseRecord record{lf_attribute(node, "airl"), lf_attribute(node, "type"), lf_attribute(node, "opr"),
                           lf_isCargoText(lf_attribute(node, "cargo"))};
        if (reg.empty()) {
            // An empty key would be found in every livery title.
            gf_logAlert(fmt::format("regcode missing, record {} {} skipped", record.airl, record.type));
        } else if (!data.registrations.emplace(reg, std::move(record)).second) {
            // The first record of a registration stays. The message names only the key, because
            // the rejected record may already have been moved from.
            gf_logAlert(fmt::format("regcode {} already exists", reg));
        }
    }
    gf_logLine(fmt::format("{} dbase records read", data.registrations.size()));
}

// Covers the tables that lf_readSections fills; a new table belongs here too, or a retry would add
// to leftovers. The airport list has its own reader and flag and is left alone.
void lf_clearTables(ReferenceData& data)
{
    for (auto* types :
         {&data.knownTypes, &data.heavyTypes, &data.largeTypes, &data.buzjetTypes, &data.highPerfTypes,
          &data.rotorcraftTypes, &data.cargoTypes, &data.icaoAirlines, &data.cargoOperators, &data.simaddonArchive}) {
        types->clear();
    }
    data.similarTypeGroups.clear();
    data.publishers.clear();
    data.halfSpansNm.clear();
    data.maxHalfSpanNm = 0.0;
    data.categoryHalfSpansNm.fill(0.0);
    data.typeFixes.clear();
    data.thirdParties20.clear();
    data.thirdParties24.clear();
    data.registrations.clear();
}

void lf_readSections(const pugi::xml_document& doc, ReferenceData& data)
{
    // Must stay first, since the wingspan and fix readers look types up in this set.
    lf_readTypes(doc, "aircrafts", data.knownTypes, "aircraft");
    lf_readTypes(doc, "high_performance", data.highPerfTypes, "hpf");
    lf_readTypes(doc, "heavy", data.heavyTypes, "hvy");
    lf_readTypes(doc, "large", data.largeTypes, "lar");
    lf_readTypes(doc, "buzjet", data.buzjetTypes, "bzj");
    lf_readTypes(doc, "rotorcraft", data.rotorcraftTypes, "rot");
    lf_readTypes(doc, "cargo_types", data.cargoTypes, "cargo_type");
    lf_readSimilarGroups(doc, data);
    lf_readCodes(doc, "ICAO_airlines", data.icaoAirlines);
    lf_readCodes(doc, "cargo_operators", data.cargoOperators);
    lf_readPublishers(doc, data);
    lf_readWingspans(doc, data);
    // Runs after the wingspans, whose half spans it averages, and after the type sets.
    lf_computeCategoryHalfSpans(data);
    lf_readFixes(doc, data);
    lf_readXmlList(doc, "simaddons20", data.simaddonArchive, "simaddon20", "arpts");
    lf_readPublisherAirports(doc, "thirdparties20", "thirdpartie20", data.thirdParties20, THIRDPARTIES20_RESERVE);
    lf_readPublisherAirports(doc, "thirdparties24", "thirdpartie24", data.thirdParties24, THIRDPARTIES24_RESERVE);
    lf_readRegistrations(doc, data);
}

} // namespace

// Returns true or throws, never false: a runtime_error when the encrypted file is missing or does
// not decrypt, user error 60 when the XML does not load, 61 when a mandatory section is empty.
bool gf_readDbase(ReferenceData& data)
{
    if (data.dbaseRead) {
        return true;
    }
    const auto encPath = lf_dbaseEnc();
    const auto xmlPath = lf_dbaseXml();
    std::error_code ec;
    // With the error_code overload a failing file system query yields false instead of throwing,
    // so it is reported as not available too.
    if (!std::filesystem::exists(encPath, ec)) {
        throw std::runtime_error(fmt::format("{} not available", gf_pathToUtf8(encPath)));
    }
    // Created before the decryption, so that its destructor runs on each later exit, whether by
    // return or by exception, including a decryption that fails halfway.
    const RemoveFileOnExit removePlain(xmlPath);
    if (!gf_streamDecrypt(encPath, xmlPath)) {
        throw std::runtime_error(fmt::format("{} stream decrypt failed", gf_pathToUtf8(encPath)));
    }
    pugi::xml_document doc;
    if (const auto result = gf_loadXmlFile(doc, xmlPath); !result) {
        throw qrv::UserErrorException(
            60, fmt::format("'{}' not read because of {}", gf_pathToUtf8(xmlPath), result.description()));
    }
    // A failed earlier attempt may have left part of the tables filled.
    lf_clearTables(data);
    lf_readSections(doc, data);
    // Set only after every section was read; setting it earlier would make later calls accept
    // half-filled tables.
    data.dbaseRead = true;
    return true;
}
