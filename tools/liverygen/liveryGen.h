#pragma once
// The livery corpus generator: Community-like trees of aircraft.cfg files made
// from the real files of data/liveries and the rule set of data/model-matching,
// for the livery tests, the benchmark, the demo and the fuzzers. Everything it
// writes follows from its inputs and the seed: the same seed gives the same
// bytes on every platform (no std distributions, whose output differs between
// standard libraries).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace liverygen {

// How a file's text is stored. Every variant decodes to the same UTF-8 text.
enum class Encoding : std::uint8_t {
    Utf8,           // LF line ends, no BOM
    Utf8Bom,        // EF BB BF, LF
    Utf8Crlf,       // CR LF
    Utf16Le,        // FF FE, CR LF
    Utf16Be,        // FE FF, CR LF
    Cp1252,         // Windows-1252, CR LF, an accented comment line after the first
                    // line; only text that code page holds
    Utf8Across1027, // LF; a comment line puts a two-byte character at bytes 1026-1027
};
inline constexpr Encoding ALL_ENCODINGS[] = {Encoding::Utf8,          Encoding::Utf8Bom, Encoding::Utf8Crlf,
                                             Encoding::Utf16Le,       Encoding::Utf16Be, Encoding::Cp1252,
                                             Encoding::Utf8Across1027};
std::string_view gf_encodingName(Encoding encoding);

// The file bytes of UTF-8 text with LF line ends. Throws std::invalid_argument
// for text that is not valid UTF-8, and for cp1252 for a character that code
// page lacks (only U+0000-U+007F and U+00A0-U+00FF are taken).
std::string gf_encodeText(std::string_view utf8, Encoding encoding);

// The defects of about one file in a hundred of the benchmark corpus.
enum class Defect : std::uint8_t {
    None,
    DuplicateKeys,   // a second title, icao_airline and atc_id line in the first section
    Header10001,     // an added [FLTSIM.10001] section
    LongTitle,       // the first title 100,000 bytes long
    BrokenSurrogate, // UTF-16LE with a lone high surrogate in the first title
    EmptyFile,       // zero bytes
    TrailingComment, // the first title unquoted and followed by a ';' comment
};
std::string_view gf_defectName(Defect defect);

// One [FLTSIM.N] section written (or, for a file without one, the file).
struct ManifestRow {
    std::string file; // relative to the tree's folder, '/' separated, UTF-8
    std::string encoding;
    std::string defect;  // "none", or what makes the file or section bad
    std::string section; // the header's number; empty for a file without sections
    std::string title;   // as meant; empty for the 100 kB title
    std::string airline; // the icao_airline value written, unquoted
    std::string type;    // the file's designator, or the stock base's type
};

struct TreeResult {
    std::vector<ManifestRow> rows;
    std::vector<std::string> installedTitles; // the titles a simulator would offer, in written order
    std::size_t files = 0;
};

// What a tree folder holds besides Community/.
inline constexpr std::string_view MANIFEST_FILE = "liveries-manifest.tsv";
inline constexpr std::string_view INSTALLED_TITLES_FILE = "installed-titles.txt";

// The benchmark corpus: `count` aircraft.cfg files below out/Community, made
// from the real files in turn with new titles, airlines, types and
// registrations, in mixed encodings and with about 1% defective files; then
// the manifest and the installed titles beside it. dataDir is the project's
// data/ folder.
TreeResult gf_writeCorpus(const std::filesystem::path& dataDir, const std::filesystem::path& out, std::size_t count,
                          std::uint32_t seed);

// The demo Community tree below out/Community: the rule-set packages, the real
// files, the hand-written liveries of user-aitraffic and a _CVT_ decoy; then
// the manifest and the installed titles beside it.
TreeResult gf_writeDemoTree(const std::filesystem::path& dataDir, const std::filesystem::path& out);

// The parser's fuzz seeds: each real file in every encoding and each defect of
// one of them, as raw aircraft.cfg bytes, one file each in out. Returns the
// number written.
std::size_t gf_writeFuzzSeeds(const std::filesystem::path& dataDir, const std::filesystem::path& out,
                              std::uint32_t seed);

// The rule set's livery sections: one per distinct title, in order of first
// appearance (exposed for the tests).
struct RuleSetLivery {
    std::string title;
    std::string base;    // the BASE comment before the title's first rule
    std::string airline; // the icao_airline value to write
    std::string type;    // the base's stock type, or CRJ7 for the CRJ base
};
std::vector<RuleSetLivery> gf_ruleSetLiveries(const std::filesystem::path& dataDir);

// The command line: corpus OUT COUNT | demo OUT | fuzzseeds OUT, with
// --data DIR (default "data") and --seed N (default 1). Returns the exit code.
int gf_runLiverygen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace liverygen
