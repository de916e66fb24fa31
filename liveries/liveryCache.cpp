/*
 * Stores liveries as an XML list and reads them back as sorted records. The file reader and the
 * in-memory reader differ only in how they load the bytes; both hand the parsed document to one
 * function that checks it, collects the records and throws a numbered user error for what it
 * cannot accept. The set-aside reader wraps the file reader: it turns such an error into an empty
 * result and gets the file out of the way, so that the caller can scan again.
 */
#include "liveries/liveryCache.h"

#include "core/errors.h"
#include "core/fileUtil.h"
#include "core/log.h"
#include "core/metaInfo.h"
#include "core/parameters.h"
#include "core/textConvert.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <system_error>

namespace {

// A hand-edited cargo value: true when it begins with 1, t, T, y or Y.
bool lf_readsTrue(const char* text)
{
    // The empty test is needed because strchr also finds the terminating zero: without it an empty
    // or absent cargo value would read as true.
    return text[0] != '\0' && std::strchr("1tTyY", text[0]) != nullptr;
}

std::string lf_requiredAttribute(const pugi::xml_node& liv, const char* name)
{
    const pugi::xml_attribute attribute = liv.attribute(name);
    // Only an absent attribute is an error; one that is present but empty passes and returns an
    // empty string.
    if (!attribute) {
        throw qrv::UserErrorException(999, fmt::format("Missing required attribute '{}' in <{}>", name, liv.name()));
    }
    return attribute.value();
}

} // namespace

bool gf_writeLiveriesScanned(const std::vector<Livery>& liveries, const std::filesystem::path& path)
{
    if (liveries.empty()) {
        return false;
    }
    pugi::xml_document document;
    gf_writeMetaInfo(document);
    pugi::xml_node list = document.append_child("liveries");
    for (const Livery& livery : liveries) {
        pugi::xml_node liv = list.append_child("liv");
        liv.append_attribute("airl").set_value(livery.airl.c_str());
        liv.append_attribute("type").set_value(livery.type.c_str());
        // Written for cargo liveries only; on reading, an absent attribute gives an empty text and
        // so false.
        if (livery.cargo) {
            liv.append_attribute("cargo").set_value("true");
        }
        liv.append_attribute("title").set_value(livery.title.c_str());
        if (!livery.atcid.empty()) {
            liv.append_attribute("atcid").set_value(livery.atcid.c_str());
        }
    }
    if (!gf_saveXmlFile(document, path)) {
        return false;
    }
    gf_logLine(fmt::format("{} liveries in {}", liveries.size(), gf_pathToUtf8(path)));
    return true;
}

namespace {

// The records of a loaded (or failed) document, shared by the file and the
// in-memory reader.
std::vector<Livery> lf_readLiveriesDocument(pugi::xml_document& document, bool loaded, const std::string& pathText)
{
    if (!loaded) {
        throw qrv::UserErrorException(51, fmt::format("File {} not found", pathText));
    }
    // The version is asked for only when author and date were both read. A failure here does not
    // reject the file.
    if (gf_readMetaInfo(document, author) && gf_readMetaInfo(document, date)) {
        gf_readMetaInfo(document, version);
    }
    const pugi::xml_node list = document.child("liveries");
    if (!list) {
        throw qrv::UserErrorException(52, fmt::format("{} does not contain a <liveries> section", pathText));
    }
    std::vector<Livery> liveries;
    for (const pugi::xml_node& liv : list.children("liv")) {
        Livery livery;
        livery.airl = lf_requiredAttribute(liv, "airl");
        livery.type = lf_requiredAttribute(liv, "type");
        livery.title = lf_requiredAttribute(liv, "title");
        livery.atcid = liv.attribute("atcid").value();
        livery.cargo = lf_readsTrue(liv.attribute("cargo").value());
        liveries.push_back(std::move(livery));
    }
    if (liveries.empty()) {
        throw qrv::UserErrorException(533, pathText + " does not contain liveries");
    }
    // Hand edits can put records out of order. Duplicates stay in the list here; lf_sortScanned
    // drops them before the tree is built.
    std::stable_sort(liveries.begin(), liveries.end(), gf_liveryLess);
    gf_logLine(fmt::format("{} liveries read from {}", liveries.size(), pathText));
    return liveries;
}

} // namespace

std::vector<Livery> gf_readLiveriesScanned(const std::filesystem::path& path)
{
    pugi::xml_document document;
    const bool loaded = static_cast<bool>(gf_loadXmlFile(document, path));
    return lf_readLiveriesDocument(document, loaded, gf_pathToUtf8(path));
}

std::vector<Livery> gf_readLiveriesScannedText(std::string_view bytes, const std::string& pathText)
{
    pugi::xml_document document;
    const bool loaded = static_cast<bool>(document.load_buffer(bytes.data(), bytes.size()));
    return lf_readLiveriesDocument(document, loaded, pathText);
}

std::filesystem::path gf_damagedCachePath(const std::filesystem::path& path)
{
    std::filesystem::path damaged = path;
    // += extends the file name itself, so LiveriesScanned.xml becomes LiveriesScanned.xml.bad; /=
    // would make a child path.
    damaged += ".bad";
    return damaged;
}

std::optional<std::vector<Livery>> gf_readLiveriesScannedOrSetAside(const std::filesystem::path& path)
{
    std::error_code ec;
    // Checked outside the try block, so that the error for a missing file reaches the caller
    // instead of being caught below.
    if (!std::filesystem::exists(path, ec)) {
        throw qrv::UserErrorException(51, fmt::format("File {} not found", gf_pathToUtf8(path)));
    }
    try {
        return gf_readLiveriesScanned(path);
    } catch (const qrv::UserErrorException& e) {
        gf_logAlert(fmt::format("livery cache unreadable: {}", e.what()));
    }
    const std::filesystem::path damaged = gf_damagedCachePath(path);
    std::filesystem::remove(damaged, ec);
    // rename resets ec, so a failed removal of the older .bad file matters only if the rename then
    // fails too.
    std::filesystem::rename(path, damaged, ec);
    if (ec) {
        // Never read the same damaged file at the next start.
        gf_logAlert(fmt::format("could not move {} aside: {}", gf_pathToUtf8(path), ec.message()));
        std::filesystem::remove(path, ec);
    } else {
        gf_logLine(fmt::format("{} set aside as {}, rescan liveries", gf_pathToUtf8(path), gf_pathToUtf8(damaged)));
    }
    return std::nullopt;
}
