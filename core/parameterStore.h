#pragma once
// parameters.xml: read once per start into the settings, then written one
// setting at a time the moment it changes. Every load-modify-save runs under
// one process-wide lock and replaces the file atomically, so concurrent or
// interrupted saves never lose the other settings.
#include "core/parameter.h"
#include "core/parameters.h"

#include <pugixml.hpp>

#include <string>
#include <string_view>

// Reads the file at g_parametersFile into the groups, adds entries for
// missing settings and saves the result. A missing or unreadable file gives
// every setting its default; an unreadable one is kept as parameters.xml.bad.
void loadParameters(const ParameterGroups& groups);

void gf_saveStringParameter(const StringParameter& parameter);
void gf_saveBoolParameter(const BoolParameter& parameter);
void gf_saveIntParameter(const IntParameter& parameter);
// True when the file loaded and held the entry, which is then removed.
bool removeParameter(const Parameter& parameter);

bool gf_readIntParameter(IntParameter& parameter, const pugi::xml_document& document, bool logIt);
bool readBoolParameter(BoolParameter& parameter, const pugi::xml_document& document);
bool readStringParameter(StringParameter& parameter, const pugi::xml_document& document);

// Appends <parameter name=".." value=".."/>; false when the node takes none.
bool gf_appendParameterNode(pugi::xml_node node, std::string_view name, std::string_view value);
// Sets the entry's value, adding the attribute when it is missing.
void setValueAttribute(pugi::xml_node entry, std::string_view value);
// Sets an existing attribute to "true"/"false"; false when there is none.
bool gf_setBoolAttribute(pugi::xml_node node, const char* attributeName, bool value);

void logParameter(const StringParameter& parameter);
void logBoolParameter(const BoolParameter& parameter);
void gf_logIntParameter(const IntParameter& parameter);
