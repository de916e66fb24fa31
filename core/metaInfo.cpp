/*
 * Writes and reads a header in XML data files: a meta element whose info children each hold a name
 * and a value attribute. Writing appends the program's own details, while reading returns the
 * first info that matches a name and can store it in a setting.
 */
#include "core/metaInfo.h"

#include "core/log.h"
#include "core/parameters.h"
#include "core/timeUtc.h"
#include "core/version.h"

#include <fmt/format.h>

GuardedString g_simTag{"MSFS"};

namespace {
void lf_appendInfo(pugi::xml_node meta, const char* name, const std::string& value)
{
    pugi::xml_node info = meta.append_child("info");
    info.append_attribute("name") = name;
    info.append_attribute("value") = value.c_str();
}
} // namespace

bool gf_writeMetaInfo(pugi::xml_node node)
{
    // A null node has a type of its own, so it is refused here too.
    if (node.type() != pugi::node_document && node.type() != pugi::node_element) {
        return false;
    }
    pugi::xml_node meta = node.append_child("meta");
    if (!meta) {
        return false;
    }
    // The writer's own identity, never what the last file read said.
    lf_appendInfo(meta, "author", "Brindlewax");
    lf_appendInfo(meta, "version", g_programVersion.toString());
    lf_appendInfo(meta, "date", todayText());
    lf_appendInfo(meta, "copyright", copyright.value());
    lf_appendInfo(meta, "MSFS", g_simTag.get() == "MSFS" ? "2020" : "2024");
    return true;
}

// Searches only meta elements directly under the document, not a block written inside another
// element.
std::optional<std::string> gf_readMetaValue(const pugi::xml_document& document, std::string_view name)
{
    try {
        // Look up by attribute rather than build an XPath text from the name.
        for (pugi::xml_node meta : document.children("meta")) {
            for (pugi::xml_node info : meta.children("info")) {
                if (name == info.attribute("name").value()) {
                    return std::string(info.attribute("value").value());
                }
            }
        }
    } catch (const std::exception& e) {
        gf_logLine(fmt::format("gf_readMetaInfo: {}", e.what()));
    }
    return std::nullopt;
}

bool gf_readMetaInfo(const pugi::xml_document& document, StringParameter& field)
{
    auto value = gf_readMetaValue(document, field.name());
    // Stored even when the field is absent, so a value from an earlier file does not linger; the
    // result tells absent from empty.
    field.set(value.value_or(std::string()));
    return value.has_value();
}
