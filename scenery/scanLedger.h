#pragma once
// The ledger of the files the add-on airport scan wrote into the user's
// add-on folders (airports/my_thirdparty, airports/my_simaddon), which also
// hold the user's own files. One line per file: the FNV-1a 64 hash of its
// content and its path below the ledger's folder. Only a file whose content
// still matches its entry is the scan's own: the scan removes or replaces
// that and nothing else, so a file the user wrote or edited is never lost.
#include "core/fnvHash.h"
#include "scenery/sceneryTypes.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>

class TaskRunner;

enum class LedgerPlace : std::uint8_t {
    Written,   // the file now holds the content
    Unchanged, // it held that content already: counts as written
    UserFile,  // a file that is not the scan's own is there: nothing written
    Failed,    // the ledger or the file could not be written
};

class ScanLedger {
public:
    // base is the folder the entries are relative to (airports); the ledger
    // file lies outside the add-on folders, so their counts do not see it.
    ScanLedger(std::filesystem::path base, std::filesystem::path ledgerFile);

    // Reads the ledger file; a missing one is empty, malformed lines are
    // dropped (an entry never names a path outside base).
    void load();
    // Removes the files below folder (relative to base) whose content still
    // matches their entry. An entry whose file is gone or changed is dropped:
    // a changed file has become the user's. Problems go to the report. The
    // files are read and removed on the pool; the entries and the report
    // change afterwards, in the ledger's order.
    void removeOwnFiles(const std::filesystem::path& folder, ReportSink& report, TaskRunner& pool);
    void removeOwnFiles(const std::filesystem::path& folder, ReportSink& report); // on a pool of one
    // Writes content to base/relative unless a file that is not the scan's
    // own is there. The entry is in the ledger file before the file is
    // renamed into place, so a crash in between loses nothing.
    LedgerPlace place(const std::filesystem::path& relative, std::string_view content);
    // The same with contentHash = gf_fnv1a64(content), taken where it costs
    // the scan's thread nothing.
    LedgerPlace place(const std::filesystem::path& relative, std::string_view content, std::uint64_t contentHash);
    // Removes base/relative when it is the scan's own, unchanged file; false
    // (the file stays) otherwise.
    bool removeOwn(const std::filesystem::path& relative, std::error_code& ec);
    // Whether base/relative exists and holds content of one of its entries.
    bool owns(const std::filesystem::path& relative) const;

    // The entries, path text ("my_thirdparty/EGTK.xml") -> hashes.
    const std::map<std::string, std::set<std::uint64_t>>& entries() const { return m_entries; }

private:
    // Rewrites the ledger file from the entries; the append stream is closed
    // first, as the new file replaces the one it holds open.
    bool save();
    // One entry line added at the end of the ledger file, in one write on a
    // stream kept open over the scan.
    bool append(const std::string& key, std::uint64_t hash);

    std::filesystem::path m_base;
    std::filesystem::path m_file;
    // More than one hash only while a replacement is under way: the old file
    // stays the scan's own until the new one has taken its place.
    std::map<std::string, std::set<std::uint64_t>> m_entries;
    std::ofstream m_appendStream;
};
