#pragma once
// Settings in tests: back to their defaults, and what parameters.xml holds.
#include "core/fileUtil.h"
#include "core/parameters.h"

#include <pugixml.hpp>

#include <optional>
#include <string>

namespace testSettings {

// Every stored setting back to its default (in memory only).
inline void resetToDefaults()
{
    const ParameterGroups g = gf_storedParameterGroups();
    const auto reset = [](auto& group) {
        for (auto* p : group) {
            p->set(p->defaultValue());
        }
    };
    reset(g.bools);
    reset(g.checkboxes);
    reset(g.ints);
    reset(g.intsWithControl);
    reset(g.strings);
    reset(g.stringsWithControl);
}

// The value of an entry of the parameters file; empty when there is none.
inline std::optional<std::string> saved(const std::string& name)
{
    pugi::xml_document document;
    if (!gf_loadXmlFile(document, g_parametersFile)) {
        return std::nullopt;
    }
    for (pugi::xml_node entry : document.child("parameters").children("parameter")) {
        if (name == entry.attribute("name").value()) {
            return std::string(entry.attribute("value").value());
        }
    }
    return std::nullopt;
}

} // namespace testSettings
