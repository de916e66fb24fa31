#pragma once
// Registration codes: a registration (or ATC id) tied to one livery title.
// They come from the scanned liveries' own ATC ids, from the AIG package's
// file (input/AIG-regcodes.enc, decrypted only while it is read) and from the
// user's input/my_regcodes/*.TXT, each later source overriding the earlier.
// Both files also declare special titles (kept out of random picks) and
// don't-use titles (entries without codes; the scan drops such liveries).
#include "liveries/livery.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class LiveryDatabase;

struct RegcodeEntry {
    std::string title;
    std::vector<std::string> regcodes; // empty: a don't-use title
    bool special = false;
};

// Where the registration-code step reads and writes; program() gives the
// program's own files.
struct RegcodePaths {
    std::filesystem::path aigEnc;
    std::filesystem::path aigXml;
    std::filesystem::path myRegcodesFolder;
    std::filesystem::path offlineReport; // OfflineRegcodes.txt
    std::filesystem::path inlineReport;  // InlineRegcodes.txt
    // Reads the decrypted AIG file; tests put a failing one in its place.
    std::function<bool(const std::filesystem::path&, std::vector<RegcodeEntry>&)> readAig;

    static RegcodePaths program();
};

// Appends the entries of an AIG-regcodes.xml. False when the file does not
// load or a title repeats its predecessor (that element is dropped).
bool readAigRegcodes(const std::filesystem::path& xmlPath, std::vector<RegcodeEntry>& entries);
// The same for the file's text in memory.
bool gf_readAigRegcodesText(std::string_view xml, std::vector<RegcodeEntry>& entries);
// One line of a user regcode file; false when it gave an alert.
bool gf_readRegcodeLine(const std::string& line, const std::string& pathText, std::vector<RegcodeEntry>& entries);
// Appends the entries of every *.TXT directly in the folder (any charset the
// text reader knows). False when any alert was given.
bool processRegcodeFiles(const std::filesystem::path& folder, std::vector<RegcodeEntry>& entries);

// Before a scan: decrypts the AIG file, reads its don't-use titles and those
// of the user's files. The plain file never stays on disk; an exception is
// logged and the titles read so far are kept.
std::unordered_set<std::string> gf_prepareDontUseTitles(const RegcodePaths& paths);

// What one registration-code run produced.
struct RegcodeRunResult {
    std::vector<std::string> inlineClashes; // lines of InlineRegcodes.txt
    std::vector<std::string> offlineReport; // lines of OfflineRegcodes.txt
    bool offlineProcessed = false;          // false: decryption failed, the old report stays
};

// The scanned liveries' ATC ids into the database: the first livery in list
// order keeps an id; each clash and each unknown title gives a line.
void gf_addInlineRegcodes(LiveryDatabase& database, const std::vector<Livery>& scanned,
                          std::vector<std::string>& clashLines);
// Entries of one source into the database, overriding earlier sources; the
// replacements and the counts go to the report.
void gf_mergeRegcodes(LiveryDatabase& database, const std::vector<RegcodeEntry>& entries,
                      std::vector<std::string>& report);
// In-line ids, then the AIG file, then the user's files; writes
// InlineRegcodes.txt and OfflineRegcodes.txt and logs the outcome.
RegcodeRunResult gf_processRegcodes(LiveryDatabase& database, const std::vector<Livery>& scanned,
                                    const RegcodePaths& paths);
