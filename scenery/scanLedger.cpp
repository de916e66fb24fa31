#include "scenery/scanLedger.h"

#include "core/fileUtil.h"
#include "core/taskRunner.h"
#include "core/textConvert.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file larger than any the scan writes is not read to be hashed: it cannot
// be the scan's own.
constexpr std::uintmax_t MAX_OWN_FILE_BYTES = 64ULL * 1024 * 1024;
constexpr std::size_t LEDGER_HASH_DIGITS = 16;
// The removal of the scan's earlier files is shared out in this many tasks
// per worker.
constexpr std::size_t REMOVAL_TASKS_PER_WORKER = 2;

// "my_thirdparty/EGTK.xml": UTF-8, "/" between the parts on every platform.
std::string lf_ledgerKeyOf(const fs::path& relative)
{
    std::string key;
    for (const fs::path& part : relative) {
        if (!key.empty()) {
            key += '/';
        }
        key += gf_pathToUtf8(part);
    }
    return key;
}

// The path of a key read from the ledger file, or none when the key could
// lead outside the base folder or is no plain relative path.
std::optional<fs::path> lf_ledgerPathOfKey(std::string_view key)
{
    fs::path path;
    std::size_t start = 0;
    while (start <= key.size()) {
        std::size_t end = key.find('/', start);
        if (end == std::string_view::npos) {
            end = key.size();
        }
        const std::string_view part = key.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") {
            return std::nullopt;
        }
        for (const char c : part) {
            if (c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) {
                return std::nullopt;
            }
        }
        try {
            gf_utf8ToUtf16(part); // strict: throws for bytes that are no UTF-8
        } catch (const std::exception&) {
            return std::nullopt;
        }
        path /= gf_pathFromUtf8(part);
        start = end + 1;
    }
    return path;
}

std::optional<std::uint64_t> lf_parseLedgerHash(std::string_view digits)
{
    if (digits.size() != LEDGER_HASH_DIGITS) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : digits) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            return std::nullopt;
        }
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return value;
}

// The hash of a regular file's content; none for anything else, a file too
// large to be the scan's, or one that cannot be read.
std::optional<std::uint64_t> lf_ledgerHashOfFile(const fs::path& path)
{
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::is_regular_file(status)) {
        return std::nullopt;
    }
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > MAX_OWN_FILE_BYTES) {
        return std::nullopt;
    }
    std::string bytes;
    if (!gf_readFileBytes(path, bytes)) {
        return std::nullopt;
    }
    return gf_fnv1a64(bytes);
}

} // namespace

ScanLedger::ScanLedger(fs::path base, fs::path ledgerFile) : m_base(std::move(base)), m_file(std::move(ledgerFile)) {}

void ScanLedger::load()
{
    m_entries.clear();
    for (const std::string& line : gf_readLinesFromFile(m_file, 0)) {
        if (line.size() < LEDGER_HASH_DIGITS + 2 || line[LEDGER_HASH_DIGITS] != ' ') {
            continue;
        }
        const auto hash = lf_parseLedgerHash(std::string_view(line).substr(0, LEDGER_HASH_DIGITS));
        const std::string key = line.substr(LEDGER_HASH_DIGITS + 1);
        if (hash && lf_ledgerPathOfKey(key)) {
            m_entries[key].insert(*hash);
        }
    }
}

bool ScanLedger::save()
{
    m_appendStream.close();
    std::string text;
    for (const auto& [key, hashes] : m_entries) {
        for (const std::uint64_t hash : hashes) {
            text += fmt::format("{:016x} {}\n", hash, key);
        }
    }
    std::error_code ignored;
    fs::create_directories(m_file.parent_path(), ignored);
    return gf_writeFileAtomically(m_file, text);
}

bool ScanLedger::append(const std::string& key, std::uint64_t hash)
{
    if (!m_appendStream.is_open()) {
        std::error_code ignored;
        fs::create_directories(m_file.parent_path(), ignored);
        m_appendStream.clear();
        m_appendStream.open(m_file, std::ios::binary | std::ios::app);
    }
    m_appendStream << fmt::format("{:016x} {}\n", hash, key);
    m_appendStream.flush();
    if (!m_appendStream) {
        m_appendStream.close(); // opened again for the next entry
        return false;
    }
    return true;
}

bool ScanLedger::owns(const fs::path& relative) const
{
    const auto entry = m_entries.find(lf_ledgerKeyOf(relative));
    if (entry == m_entries.end()) {
        return false;
    }
    const auto hash = lf_ledgerHashOfFile(m_base / relative);
    return hash && entry->second.count(*hash) > 0;
}

void ScanLedger::removeOwnFiles(const fs::path& folder, ReportSink& report)
{
    TaskRunner pool(1);
    removeOwnFiles(folder, report, pool);
    pool.finish();
}

void ScanLedger::removeOwnFiles(const fs::path& folder, ReportSink& report, TaskRunner& pool)
{
    // One entry's file: what became of it is found on a pool thread.
    struct Removal {
        std::string key;
        fs::path target;
        std::set<std::uint64_t> hashes;
        std::optional<std::uint64_t> found; // the file's hash; none when gone or unreadable
        std::error_code error;              // of the removal of an own file
    };
    const std::string prefix = lf_ledgerKeyOf(folder) + "/";
    std::vector<Removal> removals;
    for (const auto& [key, hashes] : m_entries) {
        if (key.compare(0, prefix.size(), prefix) == 0) {
            if (const auto relative = lf_ledgerPathOfKey(key)) {
                removals.push_back(Removal{key, m_base / *relative, hashes, std::nullopt, {}});
            }
        }
    }
    // A run of entries per task: a task costs more to hand over than one
    // small file costs to read and remove.
    const std::size_t tasks = static_cast<std::size_t>(pool.workerCount()) * REMOVAL_TASKS_PER_WORKER;
    const std::size_t perTask = std::max<std::size_t>(1, (removals.size() + tasks - 1) / tasks);
    // The tasks read removals: none may outlive it.
    try {
        for (std::size_t first = 0; first < removals.size(); first += perTask) {
            const std::size_t last = std::min(removals.size(), first + perTask);
            pool.submit(TaskRunner::Job{[&removals, first, last] {
                                            for (std::size_t i = first; i < last; ++i) {
                                                Removal& removal = removals[i];
                                                removal.found = lf_ledgerHashOfFile(removal.target);
                                                if (removal.found && removal.hashes.count(*removal.found) > 0) {
                                                    fs::remove(removal.target, removal.error);
                                                }
                                            }
                                        },
                                        [] {}, [](std::exception_ptr) {}});
        }
        pool.drain();
    } catch (...) {
        pool.cancel();
        throw;
    }
    for (const Removal& removal : removals) {
        if (!removal.error) {
            // Removed, gone, or changed: a changed file has become the user's.
            m_entries.erase(removal.key);
            continue;
        }
        report.addLine(
            fmt::format("===> {} could not be removed: {}", gf_pathToUtf8(removal.target), removal.error.message()));
        m_entries[removal.key] = {*removal.found};
    }
    if (!save()) {
        report.addLine(fmt::format("===> {} could not be written", gf_pathToUtf8(m_file)));
    }
}

LedgerPlace ScanLedger::place(const fs::path& relative, std::string_view content)
{
    return place(relative, content, gf_fnv1a64(content));
}

LedgerPlace ScanLedger::place(const fs::path& relative, std::string_view content, std::uint64_t contentHash)
{
    const std::string key = lf_ledgerKeyOf(relative);
    const fs::path target = m_base / relative;
    const std::uint64_t newHash = contentHash;
    std::set<std::uint64_t> keep;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(target, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        return LedgerPlace::Failed;
    }
    if (fs::exists(status)) {
        const auto oldHash = lf_ledgerHashOfFile(target);
        if (oldHash && *oldHash == newHash) {
            std::string bytes;
            if (gf_readFileBytes(target, bytes) && bytes == content) {
                return LedgerPlace::Unchanged;
            }
        }
        const auto entry = m_entries.find(key);
        if (!oldHash || entry == m_entries.end() || entry->second.count(*oldHash) == 0) {
            return LedgerPlace::UserFile;
        }
        keep.insert(*oldHash);
    }
    keep.insert(newHash);
    std::set<std::uint64_t>& hashes = m_entries[key];
    // One line appended when the entry only grows: rewriting the whole
    // ledger for each file made a scan's writes quadratic.
    const bool grows = std::includes(keep.begin(), keep.end(), hashes.begin(), hashes.end());
    hashes = keep;
    if (!(grows ? append(key, newHash) : save())) {
        return LedgerPlace::Failed;
    }
    // The folder is made only when the write misses it: one status call
    // less for each file.
    if (!gf_writeFileAtomically(target, content) &&
        (fs::exists(target.parent_path(), ec) || !fs::create_directories(target.parent_path(), ec) ||
         !gf_writeFileAtomically(target, content))) {
        return LedgerPlace::Failed;
    }
    if (keep.size() > 1) {
        // The old content is gone: only the new one is the scan's now.
        m_entries[key] = {newHash};
        save();
    }
    return LedgerPlace::Written;
}

bool ScanLedger::removeOwn(const fs::path& relative, std::error_code& ec)
{
    ec.clear();
    if (!owns(relative)) {
        return false;
    }
    if (!fs::remove(m_base / relative, ec)) {
        return false;
    }
    m_entries.erase(lf_ledgerKeyOf(relative));
    save();
    return true;
}
