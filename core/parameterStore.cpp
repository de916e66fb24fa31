/*
 * Reads parameters.xml into the global settings at start and writes single changes back later. A
 * load gives each listed setting its stored or default value, adds missing entries, livery folders
 * aside, and saves the document. A later save loads the file afresh, changes one entry and writes
 * it back, so no document is kept in memory between saves. One mutex covers each such round; it is
 * not recursive, so no code running under it may call a save function or removeParameter.
 */
#include "core/parameterStore.h"

#include "core/controlPort.h"
#include "core/fileUtil.h"
#include "core/log.h"
#include "core/textConvert.h"
#include "core/textUtil.h"
#include "core/version.h"

#include <fmt/format.h>

#include <mutex>

namespace {

// Guards every read-modify-write of parameters.xml in this process.
std::mutex g_parametersFileMutex;

// The first match wins, so a second entry of the same name is never read. With no root or no match
// the result is a null node, which tests false. The node is a handle into the document: changes
// through it change the document, and it must not outlive it.
pugi::xml_node lf_findEntry(const pugi::xml_document& document, std::string_view name)
{
    for (pugi::xml_node entry : document.child("parameters").children("parameter")) {
        if (name == entry.attribute("name").value()) {
            return entry;
        }
    }
    return {};
}

bool lf_isLiveryFolder(const StringParameter& parameter)
{
    return parameter.name().find("lfolder") != std::string::npos;
}

// Only controls that exist: MAX_FIT has none of its own (MAX_FIT_FL shows it).
void lf_refreshIfShown(const IntParameter& parameter)
{
    // IntParameter and ParameterControl are unrelated bases, so it takes a dynamic_cast to cross
    // from one to the other; it gives null for a setting without a control.
    if (const auto* control = dynamic_cast<const ParameterControl*>(&parameter);
        control != nullptr && control->window() != nullptr) {
        gf_refreshIntControl(parameter, *control);
    }
}

const char* lf_boolText(bool value)
{
    return value ? "true" : "false";
}

// Loads the file. A file that exists but does not parse is kept aside before
// anything overwrites it.
bool lf_loadDocument(pugi::xml_document& document)
{
    const auto result = gf_loadXmlFile(document, g_parametersFile);
    if (result) {
        return true;
    }
    std::error_code ec;
    // A missing file is the normal first start and raises no alert here. Any other failure with
    // the file present makes a copy, since the callers go on to save over it.
    if (result.status != pugi::status_file_not_found && std::filesystem::exists(g_parametersFile, ec)) {
        std::filesystem::path kept = g_parametersFile;
        kept += ".bad";
        gf_copyFileOver(g_parametersFile, kept, ec);
        gf_logAlert(fmt::format("'{}' could not be read ({} at offset {}); {}", gf_pathToUtf8(g_parametersFile),
                                result.description(), result.offset,
                                ec ? fmt::format("no copy kept: {}", ec.message())
                                   : fmt::format("kept as '{}'", gf_pathToUtf8(kept))));
    }
    // pugixml can leave the part it parsed in the document; without the reset the callers would
    // add their root beside those remains.
    document.reset();
    return false;
}

void lf_saveDocument(const pugi::xml_document& document)
{
    if (!gf_saveXmlFile(document, g_parametersFile)) {
        gf_logWhileRunning(fmt::format("Saving '{}' failed", gf_pathToUtf8(g_parametersFile)));
    }
}

// Load-modify-save of one entry.
void lf_saveValue(const Parameter& parameter, const std::string& valueText)
{
    // The lock spans load, change and save. Taken for the save alone, two threads could load the
    // same text and the second would undo the first one's change.
    std::lock_guard lock(g_parametersFileMutex);
    pugi::xml_document document;
    // A reset document has no root, and a well-formed file may lack one too; entries can only be
    // appended below it.
    if (!lf_loadDocument(document)) {
        document.append_child("parameters");
    } else if (!document.child("parameters")) {
        document.append_child("parameters");
    }
    pugi::xml_node entry = lf_findEntry(document, parameter.name());
    if (entry) {
        setValueAttribute(entry, valueText);
    } else {
        gf_appendParameterNode(document.child("parameters"), parameter.name(), valueText);
    }
    lf_saveDocument(document);
}

void lf_appendIfAbsent(pugi::xml_document& document, bool present, const Parameter& parameter,
                       const std::string& valueText)
{
    // Callers pass a read function's result as present, so the setting is already filled when this
    // runs. The text comes from the fixed default, not the current value, so the unspecified order
    // of argument evaluation cannot change it.
    if (!present && document.child("parameters")) {
        gf_appendParameterNode(document.child("parameters"), parameter.name(), valueText);
    }
}

// A livery folder with an empty value gets no entry: an existing one is taken out, and a missing
// one is not added as it would be for other settings. An entry without a value attribute reads as
// empty and goes too.
void lf_applyLiveryFolderRule(StringParameter& parameter, pugi::xml_document& document)
{
    pugi::xml_node entry = lf_findEntry(document, parameter.name());
    parameter.set(entry ? entry.attribute("value").value() : "");
    if (!parameter.value().empty()) {
        logParameter(parameter);
        return;
    }
    if (entry) {
        entry.parent().remove_child(entry);
        gf_logWhileRunning(fmt::format("Parameter '{}' removed", parameter.name()));
    }
}

// Changes the document in memory only; loadParameters saves it once at the end. Null pointers in
// the groups are skipped.
void lf_readInto(const ParameterGroups& g, pugi::xml_document& document)
{
    gf_logLine(fmt::format("from '{}'", gf_pathToUtf8(g_parametersFile)));
    for (BoolParameter* p : g.bools) {
        if (p != nullptr) {
            lf_appendIfAbsent(document, readBoolParameter(*p, document), *p, lf_boolText(p->defaultValue()));
        }
    }
    for (CheckboxParameter* p : g.checkboxes) {
        if (p != nullptr) {
            lf_appendIfAbsent(document, readBoolParameter(*p, document), *p, lf_boolText(p->defaultValue()));
            gf_setCheckbox(*p);
        }
    }
    for (IntParameter* p : g.ints) {
        if (p != nullptr) {
            lf_appendIfAbsent(document, gf_readIntParameter(*p, document, true), *p,
                              fmt::format("{}", p->defaultValue()));
        }
    }
    for (IntParameter* p : g.intsWithControl) {
        if (p != nullptr) {
            lf_appendIfAbsent(document, gf_readIntParameter(*p, document, true), *p,
                              fmt::format("{}", p->defaultValue()));
            lf_refreshIfShown(*p);
        }
    }
    for (StringParameter* p : g.strings) {
        if (p == nullptr) {
            continue;
        }
        if (lf_isLiveryFolder(*p)) {
            lf_applyLiveryFolderRule(*p, document);
        } else {
            lf_appendIfAbsent(document, readStringParameter(*p, document), *p, p->defaultValue());
        }
    }
    for (EditParameter* p : g.stringsWithControl) {
        if (p != nullptr) {
            lf_appendIfAbsent(document, readStringParameter(*p, document), *p, p->defaultValue());
            if (p->window() != nullptr) {
                gf_refreshEditControl(*p);
            }
        }
    }
}

void lf_appendDefault(pugi::xml_document& document, const Parameter& parameter, const std::string& valueText)
{
    if (!gf_appendParameterNode(document.child("parameters"), parameter.name(), valueText)) {
        gf_logWhileRunning(fmt::format("{}Adding Init XML parameter '{}' with value '{}' failed!", "===> ",
                                       parameter.name(), valueText));
    }
}

// Within a group the order is: set the default, append it, log it and, where there is a control,
// refresh it. The later steps read the value back from the setting, so it must be set first.
void lf_writeDefaults(const ParameterGroups& g, pugi::xml_document& document)
{
    gf_logLine(fmt::format("{} not found, default values taken:", gf_pathToUtf8(g_parametersFile)));
    document.append_child("parameters");
    for (BoolParameter* p : g.bools) {
        if (p != nullptr) {
            p->set(p->defaultValue());
            lf_appendDefault(document, *p, lf_boolText(p->value()));
            logBoolParameter(*p);
        }
    }
    for (CheckboxParameter* p : g.checkboxes) {
        if (p != nullptr) {
            p->set(p->defaultValue());
            lf_appendDefault(document, *p, lf_boolText(p->value()));
            logBoolParameter(*p);
            gf_setCheckbox(*p);
        }
    }
    for (IntParameter* p : g.ints) {
        if (p != nullptr) {
            p->set(p->defaultValue());
            lf_appendDefault(document, *p, fmt::format("{}", p->value()));
            gf_logIntParameter(*p);
        }
    }
    for (IntParameter* p : g.intsWithControl) {
        if (p != nullptr) {
            p->set(p->defaultValue());
            lf_appendDefault(document, *p, fmt::format("{}", p->value()));
            gf_logIntParameter(*p);
            lf_refreshIfShown(*p);
        }
    }
    for (StringParameter* p : g.strings) {
        // Left out of the new file, in line with lf_applyLiveryFolderRule, and not set either, so
        // a livery folder keeps the value it had.
        if (p == nullptr || lf_isLiveryFolder(*p)) {
            continue;
        }
        // A first start records the version that wrote the settings.
        p->set(p == &PROGRAM_VERSION ? g_programVersion.toString() : p->defaultValue());
        lf_appendDefault(document, *p, p->value());
        logParameter(*p);
    }
    for (EditParameter* p : g.stringsWithControl) {
        if (p != nullptr) {
            p->set(p->defaultValue());
            lf_appendDefault(document, *p, p->value());
            logParameter(*p);
            if (p->window() != nullptr) {
                gf_refreshEditControl(*p);
            }
        }
    }
}

} // namespace

void loadParameters(const ParameterGroups& groups)
{
    gf_logLine(gf_makeBannerLine(70, 0, true, false, "parameters"));
    {
        std::lock_guard lock(g_parametersFileMutex);
        pugi::xml_document document;
        if (lf_loadDocument(document)) {
            lf_readInto(groups, document);
        } else {
            lf_writeDefaults(groups, document);
        }
        // Runs after both branches, so a first start creates the file and a later one stores the
        // entries added for new settings.
        lf_saveDocument(document);
    }
    gf_logLine(gf_makeBannerLine(70, 10, false, true, ""));
}

void gf_saveStringParameter(const StringParameter& parameter)
{
    const std::string value = parameter.value();
    logParameter(parameter);
    lf_saveValue(parameter, value);
}

void gf_saveBoolParameter(const BoolParameter& parameter)
{
    logBoolParameter(parameter);
    lf_saveValue(parameter, lf_boolText(parameter.value()));
}

void gf_saveIntParameter(const IntParameter& parameter)
{
    gf_logIntParameter(parameter);
    lf_saveValue(parameter, fmt::format("{}", parameter.value()));
}

bool removeParameter(const Parameter& parameter)
{
    std::lock_guard lock(g_parametersFileMutex);
    pugi::xml_document document;
    // Does not go through lf_loadDocument: no copy of an unreadable file is needed, as nothing is
    // written in that case. The setting's value in memory stays as it is.
    if (!gf_loadXmlFile(document, g_parametersFile)) {
        return false;
    }
    pugi::xml_node entry = lf_findEntry(document, parameter.name());
    if (!entry) {
        return false;
    }
    entry.parent().remove_child(entry);
    gf_logWhileRunning(fmt::format("Parameter '{}' removed", parameter.name()));
    lf_saveDocument(document);
    return true;
}

// A number outside the limits moves to the nearer one: "9" for MATCHING_DEPTH, 1 to 4, gives 4. An
// entry with a missing or non-numeric value reads as 0, which becomes 1 there; the default is used
// just for a missing entry.
bool gf_readIntParameter(IntParameter& parameter, const pugi::xml_document& document, bool logIt)
{
    const pugi::xml_node entry = lf_findEntry(document, parameter.name());
    if (!entry) {
        parameter.set(parameter.defaultValue());
    } else {
        // pugixml's conversion: leading blanks, sign, decimal or 0x, saturating.
        parameter.setClamped(entry.attribute("value").as_int(0));
    }
    if (logIt) {
        gf_logIntParameter(parameter);
    }
    // Tells whether the entry exists, not whether its text was good, so a clamped number stays in
    // the file as written until the setting is saved.
    return static_cast<bool>(entry);
}

bool readBoolParameter(BoolParameter& parameter, const pugi::xml_document& document)
{
    // A missing entry gives the default, but an entry without a value gives false: PARK_SOFT, true
    // by default, ends up false then.
    const pugi::xml_node entry = lf_findEntry(document, parameter.name());
    // true when the text begins with 1, t, T, y or Y
    parameter.set(entry ? entry.attribute("value").as_bool(false) : parameter.defaultValue());
    logBoolParameter(parameter);
    return static_cast<bool>(entry);
}

bool readStringParameter(StringParameter& parameter, const pugi::xml_document& document)
{
    const pugi::xml_node entry = lf_findEntry(document, parameter.name());
    // Text that is present but empty is kept and does not fall back to the default.
    parameter.set(entry ? entry.attribute("value").value() : parameter.defaultValue());
    logParameter(parameter);
    return static_cast<bool>(entry);
}

bool gf_appendParameterNode(pugi::xml_node node, std::string_view name, std::string_view value)
{
    pugi::xml_node entry = node.append_child("parameter");
    if (!entry) {
        return false;
    }
    pugi::xml_attribute nameAttribute = entry.append_attribute("name");
    pugi::xml_attribute valueAttribute = entry.append_attribute("value");
    // This set_value call needs a terminated string, which a string_view does not promise, hence
    // the copies. The chain stops at the first failure and leaves the new node in the document.
    return nameAttribute && valueAttribute && nameAttribute.set_value(std::string(name).c_str()) &&
           valueAttribute.set_value(std::string(value).c_str());
}

void setValueAttribute(pugi::xml_node entry, std::string_view value)
{
    pugi::xml_attribute attribute = entry.attribute("value");
    if (!attribute) {
        attribute = entry.append_attribute("value");
    }
    attribute.set_value(std::string(value).c_str());
}

bool gf_setBoolAttribute(pugi::xml_node node, const char* attributeName, bool value)
{
    pugi::xml_attribute attribute = node.attribute(attributeName);
    if (!attribute) {
        return false;
    }
    return attribute.set_value(lf_boolText(value));
}

void logParameter(const StringParameter& parameter)
{
    gf_logWhileRunning(fmt::format("{}=\"{}\"", parameter.name(), parameter.value()));
}

void logBoolParameter(const BoolParameter& parameter)
{
    gf_logWhileRunning(fmt::format("{}={}", parameter.name(), lf_boolText(parameter.value())));
}

void gf_logIntParameter(const IntParameter& parameter)
{
    gf_logWhileRunning(fmt::format("{}={}", parameter.name(), parameter.value()));
}
