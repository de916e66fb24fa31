/*
 * Parses the text of the stands file and an optional learned file into one StandSet and answers
 * lookups on it by linear scans that leave it unchanged. The stands come first, numbered and
 * linked, then the options of both files in a fixed order, which decides which option names a
 * static's type. Reading the dbase is separate: it works through a temporary copy while the
 * working folder of the whole process is changed, so relative paths mean something else until it
 * returns.
 */
#include "tools/fidelity/stands.h"

#include "core/parameters.h"
#include "parking/apfLoad.h"
#include "parking/apfMerge.h"
#include "parking/apfOverlaps.h"
#include "refdata/dbase.h"
#include "refdata/referenceData.h"
#include "tools/fidelity/trace.h"

#include <fmt/format.h>

#include <chrono>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace fidelity {
namespace {

// Back to the folder it was in, whatever happens while away.
class WorkingFolderSwitch {
public:
    explicit WorkingFolderSwitch(const std::filesystem::path& folder) : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolderSwitch()
    {
        // The error_code overload does not throw on a failed switch; an exception leaving a
        // destructor, say while one from gf_readDbase unwinds, would end the program.
        std::error_code ignored;
        std::filesystem::current_path(m_previous, ignored);
    }
    WorkingFolderSwitch(const WorkingFolderSwitch&) = delete;
    WorkingFolderSwitch& operator=(const WorkingFolderSwitch&) = delete;

private:
    std::filesystem::path m_previous;
};

class TemporaryFolder {
public:
    TemporaryFolder()
    {
        // The tick count keeps the names of successive folders apart.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        m_path = std::filesystem::temp_directory_path() / fmt::format("fidelity-dbase-{}", stamp);
        std::filesystem::create_directories(m_path);
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace

StandSet gf_parseStands(std::string_view standsXml, const std::string& standsName, std::string_view learnedXml,
                        const std::string& learnedName)
{
    // Registrations only name an option's airline and type; the checker
    // takes the type as the option gives it.
    const ReferenceData noData;
    StandSet set;
    ArchivedApf archived;
    // An empty text means success. The message is thrown as it comes, while the learned file's
    // below gets the file name put in front.
    if (std::string error = gf_parseArchivedApf(archived, standsXml, standsName, noData); !error.empty()) {
        throw std::runtime_error(error);
    }
    set.stands = std::move(archived.stands);
    gf_numberAndLinkStands(set.stands);
    // One flat list lets gf_staticType search a single place. The stands file's options go in
    // first, so they win when a learned option names the same tail.
    for (const auto& stand : set.stands) {
        set.options.insert(set.options.end(), stand.opts.begin(), stand.opts.end());
    }
    // The name, not the text, tells whether there is a learned file: empty text under a name still
    // goes to the parser.
    if (learnedName.empty()) {
        return set;
    }
    set.learnedGiven = true;
    LearnedApf learned;
    if (std::string problem = gf_parseLearnedApf(learned, learnedXml, learnedName, noData); !problem.empty()) {
        throw std::runtime_error(fmt::format("{}: {}", learnedName, problem));
    }
    for (const auto& stand : learned.handmadeStands) {
        set.options.insert(set.options.end(), stand.opts.begin(), stand.opts.end());
    }
    for (const auto& stand : learned.learned) {
        if (stand.radiusChange) {
            set.learnedRadii.push_back({stand.id, stand.radiusNm});
        }
        // A learned entry has options of its own and others in the stand it holds; both count,
        // whether or not the radius changed.
        set.options.insert(set.options.end(), stand.opts.begin(), stand.opts.end());
        set.options.insert(set.options.end(), stand.stand.opts.begin(), stand.stand.opts.end());
    }
    return set;
}

StandSet gf_loadStands(const std::filesystem::path& standsPath, const std::filesystem::path& learnedPath)
{
    const std::string learned = learnedPath.empty() ? std::string() : gf_readTextFile(learnedPath);
    return gf_parseStands(gf_readTextFile(standsPath), standsPath.string(), learned, learnedPath.string());
}

// The result points into stands, so it lasts only while that vector is unchanged; it is null when
// no stand qualifies.
const ParkPos* gf_nearestStand(const std::vector<ParkPos>& stands, const LatLonDeg& position, double maxM,
                               bool rotorcraft)
{
    const ParkPos* best = nullptr;
    double bestM = std::numeric_limits<double>::max();
    for (const auto& stand : stands) {
        if ((stand.heli != 0) != rotorcraft) {
            continue;
        }
        const double d = gf_distanceM(position, gf_standPosition(stand));
        // maxM itself still counts. With maxM 20 and stands at 20, 12 and 12 m, the first is
        // taken, the second replaces it and the third does not, as a tie keeps the earlier one.
        if (d <= maxM && d < bestM) {
            best = &stand;
            bestM = d;
        }
    }
    return best;
}

std::optional<double> gf_learnedRadiusNm(const StandSet& set, const std::string& standId)
{
    for (const auto& learned : set.learnedRadii) {
        if (learned.id == standId) {
            return learned.radiusNm;
        }
    }
    return std::nullopt;
}

std::string gf_staticType(const StandSet& set, std::string_view tail)
{
    const auto named = [tail](const std::string& cs) {
        // For cs "AB12" only "AB12*" matches, not "AB12" or "AB123*". Without the test for empty,
        // the tail "*" would match an option that has no cs.
        return !cs.empty() && tail.size() == cs.size() + 1 && tail.back() == '*' && tail.substr(0, cs.size()) == cs;
    };
    for (const auto& option : set.options) {
        if (named(option.cs) || named(option.cs2)) {
            return option.type;
        }
    }
    return {};
}

void gf_readDbaseOf(const std::filesystem::path& folder, ReferenceData& data)
{
    const auto enc = folder / "dbase.enc";
    if (!std::filesystem::exists(enc)) {
        throw std::runtime_error(fmt::format("no dbase.enc in {} (--dbase)", folder.string()));
    }
    // The reader takes input/dbase.enc of the working folder and leaves its
    // plain text beside it for a moment: never in the given folder.
    const TemporaryFolder temporary;
    std::filesystem::create_directories(temporary.path() / g_inputFolder);
    // Copied before the switch below, since a relative folder would no longer be found after it.
    std::filesystem::copy_file(enc, temporary.path() / g_inputFolder / "dbase.enc");
    // Declared after the temporary folder and so destroyed before it: the process has left the
    // folder by the time it is removed, which some systems require.
    const WorkingFolderSwitch inTemporary(temporary.path());
    gf_readDbase(data);
}

} // namespace fidelity
