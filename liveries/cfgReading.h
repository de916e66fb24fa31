#pragma once
// The pieces both aircraft.cfg parsers share: the key readers of one line,
// the section header reader and number check, the ATC id check and the test
// of a type designator against the reference data. The readers are written
// by hand: a regular expression engine recurses per character and crashes on
// the very long lines some files carry.
#include "liveries/livery.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ReferenceData;

// The blanks around keys and values: space, tab, CR, LF, vertical tab, form feed.
bool gf_isCfgBlank(char c);

// The raw value of a line "key = value", the key in any case, blanks allowed
// around the key, the '=' and the value; nullopt when the line is no such
// line or nothing follows the '='.
std::optional<std::string_view> gf_cfgRawValue(std::string_view line, std::string_view key);
// The value as the readers use it: a value that starts with a double quote is
// the text inside its first pair of quotes (a ';' inside is kept); any other
// value ends at its first ';' (a comment) and is trimmed, then quotes left in
// it still give their text. nullopt when the line is no such key line or an
// unquoted value holds nothing before its comment.
std::optional<std::string> gf_cfgKeyValue(std::string_view line, std::string_view key);

std::optional<std::string> gf_cfgTitle(std::string_view line); // not empty; untrimmed
// Upper-cased, at most 4 characters; "" when the line gives none.
std::string gf_cfgTypeDesignator(std::string_view line);
// The designator of a simulator stock model named by base_container, upper-
// cased; "" when the line gives none or the model is not a stock model.
std::string gf_cfgBaseContainerType(std::string_view line);
// Upper-cased; "" and "ZZZZ" read as "ZZZ".
std::optional<std::string> gf_cfgIcaoAirline(std::string_view line);
std::optional<std::string> gf_cfgParkingTypes(std::string_view line); // not empty
// The same as a section keeps it: the comma list normalised and upper-cased.
std::optional<std::string> gf_cfgParkingTypesList(std::string_view line);
// At least 5 bytes after blanks and no-break spaces are trimmed off.
std::optional<std::string> gf_cfgAtcId(std::string_view line);
std::optional<std::string> gf_cfgTexture(std::string_view line); // not empty

// The number text of a [fltsim.N] header; "10000" for a malformed header
// line; "" for any other line (and for a line commented out with "//").
std::string gf_cfgFltsimNumber(std::string_view line);
// The type designator of a stock model name; "" when it is none.
std::string gf_stockModelType(std::string_view model);
// The simulator's stock models and the type each stands for, in table order.
std::span<const std::pair<std::string_view, std::string_view>> gf_stockModels();

// Cuts the lines into [fltsim.N] sections, each handed on with its header
// as its first line: a header opens one; a line that endsSection says ends
// it and is dropped, as are the lines outside any section. onSection may
// change the lines it is given.
void gf_forEachFltsimSection(const std::vector<std::string>& lines,
                             const std::function<bool(const std::string&)>& endsSection,
                             const std::function<void(std::vector<std::string>&)>& onSection);

// nullopt when invalid; else the one registration of the list, or "" for a
// list of several.
std::optional<std::string> gf_validateAtcId(std::string_view value);

// The text before the last '/' or '\'; "" when there is none.
std::string gf_cfgFolderText(std::string_view pathText);

// Checks the header numbers of a file; false refuses it. Entries and alerts
// go to the result.
bool gf_checkFltsimNumbers(const std::vector<std::string>& lines, const std::string& pathText, CfgFileResult& result);
// A designator tested against the known types and the type fixes: the usable
// designator, or "" with an entry for one that is neither.
std::string gf_usableTypeDesignator(const ReferenceData& data, const std::string& designator,
                                    const std::string& pathText, CfgFileResult& result);
// "{:12} in {} " and the header, to the invalid airline codes.
void gf_addInvalidAirlineCode(CfgFileResult& result, const std::string& airline, const std::string& pathText,
                              const std::string& header);
void gf_addIncompleteSection(CfgFileResult& result, std::string text);
// Drops the run of empty and "//" lines that ends a section.
void gf_dropTrailingComments(std::vector<std::string>& section);
