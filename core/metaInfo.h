#pragma once
// The "meta" header block of the program's XML data files: who wrote the file,
// with which version, on which day and for which simulator.
#include "core/parameter.h"

#include <pugixml.hpp>

#include <optional>
#include <string>
#include <string_view>

// "MSFS" (MSFS 2020) or "MSFS2024", set by the code that writes a data file.
extern GuardedString g_simTag;

// Appends <meta> with author, version, date, copyright and MSFS to a document
// or element; false for a node of another kind.
bool gf_writeMetaInfo(pugi::xml_node node);
// The value of /meta/info[@name=name]: empty optional when absent, "" when it
// has no value attribute.
std::optional<std::string> gf_readMetaValue(const pugi::xml_document& document, std::string_view name);
// Stores the field named like the setting in its value ("" when absent);
// true when the field exists.
bool gf_readMetaInfo(const pugi::xml_document& document, StringParameter& field);
