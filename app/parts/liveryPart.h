#pragma once
// The liveries as the shell drives them: the scan or the cache at each start,
// the database and the matcher's books, which live for the whole process, and
// the engine's livery seams over them.
#include "app/parts/liveryWindowPort.h"
#include "app/seams.h"
#include "liveries/liveryDatabase.h"
#include "liveries/liveryEngineSeams.h"
#include "liveries/matchBook.h"

#include <map>

struct ReferenceData;
struct TrafficEngine;

class LiveryPart final : public LiverySeam {
public:
    // The reference data is read before the first scan.
    explicit LiveryPart(const ReferenceData& data);
    LiveryPart(const LiveryPart&) = delete;
    LiveryPart& operator=(const LiveryPart&) = delete;

    // The parser fills its don't-use titles from the registration codes
    // before the walk; the database is built once per process, or again
    // after a clear.
    void scanLiveries() override;
    void reserveLiveryTables() override;
    // The refused titles stay refused: the book outlives the database.
    void clearLiveryDatabase() override;
    void logUnmatched() override;
    void logLiveryMatchSummary() override;

    // The engine's seams for the traffic part.
    EngineSeams& engineSeams() { return m_seams; }
    // Where the aircraft without a match are collected; none: nothing to log.
    void readUnmatchedFrom(const TrafficEngine* engine) { m_unmatchedSource = engine; }

    const LiveryDatabase& database() const { return m_database; }
    const MatchBook& book() const { return m_book; }

private:
    const ReferenceData& m_data;
    LiveryDatabase m_database;
    MatchBook m_book;
    WindowLiveryPort m_window;
    LiveryEngineSeams m_seams;
    const TrafficEngine* m_unmatchedSource = nullptr;
    std::size_t m_liveryCount = 0; // of the database, for the window after a restart
    // The category boxes as the build left them: a restart reloads the saved
    // settings, and the categories without liveries stay off for the run.
    std::map<LiveryCheckbox, bool> m_categoryEnabled;
};
