// The Zurich replay with the liveries plugged in over the demo Community
// tree, against a simulator that has the demo titles installed and refuses
// one of them: the refusal is reported once, the title is never asked for
// again, and every other flight gets the livery the demo tree has for it.
#include "tests/e2e/programFolder.h"
#include "tests/e2e/replayRun.h"

#include "app/parts/liveryWindowPort.h"
#include "liveries/liveryEngineSeams.h"
#include "liveries/matchBook.h"
#include "refdata/airports.h"
#include "refdata/dbase.h"
#include "tools/rtstandin/recording.h"
#include "tools/simstandin/options.h"
#include "tools/simstandin/scenario.h"

#include "tests/liveries/support/demoLiveryDatabase.h"
#include "tests/liveries/support/recordingLiveryWindow.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

const std::filesystem::path REFUSAL_DATA_DIR = std::filesystem::absolute(BWX_DATA_DIR);

constexpr char REFUSED_TITLE[] = "Airbus A320 Neo Edelweiss";
constexpr char REFUSED_FLIGHT[] = "EDW229";

// Each Zurich flight, the livery the demo tree gives it with RANDOM off (as
// every replay run has it) and the matching step that finds it. The rule
// set's A20N liveries serve their airlines' other A320-family types; the
// hand-written ones of user-aitraffic fill the airlines and types the rule
// set lacks.
struct ZurichLivery {
    const char* flight; // the callsign, the tail number the program creates it with
    const char* title;
    std::uint32_t step;
};

const ZurichLivery ZURICH_LIVERIES[] = {
    {"EDW229", "Airbus A320 Neo Edelweiss", 3},
    {"AEE5ZH", "Airbus A320 Neo Aegean Airlines", 3},
    {"SWR137H", "Airbus A320 Neo SWISS", 3},
    {"SWR5220", "Airbus A320 Neo SWISS", 3},
    {"AFR181L", "Airbus A320 Neo Air France", 3},
    {"VJT796", "Cessna CJ4 Citation United Express Blue", 6}, // the first of the first buzjet type with liveries
    {"CAI3208", "Boeing 737-800 Corendon Airlines", 2},
    {"ENT57BW", "Boeing 737-800 Enter Air", 2},
    {"SWISS", "Boeing 777-300ER Private", 4}, // a private B77W: the hand-written generic one
    {"SWR75C", "Airbus A340-300 Swiss", 2},
    {"ACA879", "Airbus A330-300 Air Canada", 2},
    {"AUA570", "Embraer E195 Austrian", 2},
    {"DLH4TR", "Airbus A320 Lufthansa", 2},
};

// What reaches the liveries' window port, passed on to the shell's own, which
// shows the message and logs it.
class PassingLiveryWindow final : public LiveryWindowPort {
public:
    void setLiveryCount(std::size_t count) override
    {
        recorded.setLiveryCount(count);
        m_shell.setLiveryCount(count);
    }
    void setChecked(LiveryCheckbox box, bool checked) override
    {
        recorded.setChecked(box, checked);
        m_shell.setChecked(box, checked);
    }
    void setEnabled(LiveryCheckbox box, bool enabled) override
    {
        recorded.setEnabled(box, enabled);
        m_shell.setEnabled(box, enabled);
    }
    void repaintBands() override
    {
        recorded.repaintBands();
        m_shell.repaintBands();
    }
    void showMessage(std::string_view text) override
    {
        recorded.showMessage(text);
        m_shell.showMessage(text);
    }
    void clearMessage() override
    {
        recorded.clearMessage();
        m_shell.clearMessage();
    }

    RecordingLiveryWindow recorded;

private:
    WindowLiveryPort m_shell;
};

} // namespace

TEST(RefusalEndToEnd, ARefusedLiveryIsReportedOnceAndNeverAskedForAgain)
{
    if (!gf_serverGiven()) {
        GTEST_SKIP() << "BWX_TEST_STUB_DIR is not set: the loopback server runs only under ctest";
    }
    const Paths paths;
    ProgramFolder folder(paths, false);
    ASSERT_TRUE(gf_readDbase(folder.referenceData));
    ASSERT_TRUE(gf_readAirports(folder.referenceData));
    const DemoLiveryDatabase demo(REFUSAL_DATA_DIR, paths.built, true);
    ASSERT_TRUE(demo.ready());

    MatchBook book;
    PassingLiveryWindow window;
    LiveryEngineSeams seams(demo.data, demo.database, book, window);

    const auto recordingPath = paths.trajectories / "lszh-flights.csv";
    ReplayRun run;
    run.scenario = simstandin::gf_loadScenario(paths.scenarios / "lszh-stand.json", paths.convertedLszh.parent_path());
    run.feed.replayPath = recordingPath.string();
    run.feed.fitAltitudes = true;
    run.parkAirport = "LSZH";
    run.folder = folder.path();
    run.seams = &seams;
    run.installedTitles = simstandin::gf_readTitleList(demo.installedTitlesFile().string());
    run.refusedTitles = {REFUSED_TITLE};
    run.stringVMultiple = 4; // the third padding (Zurich's run has none, the others' 8)
    for (const auto& point : rtstandin::gf_loadReplay(recordingPath)) {
        run.tails.insert(point.callsign);
        run.lastRecordS = std::max(run.lastRecordS, static_cast<double>(point.offsetMs) / 1000.0);
    }

    ReplayOutcome outcome;
    gf_runReplay(run, folder.referenceData, outcome);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(outcome.faults.empty()) << outcome.faults.size()
                                        << " fault lines in the log, the first: " << outcome.faults.front();

    // The simulator was asked for the refused title once, by the refused
    // flight, and that flight was not asked for again, live or parked. Each
    // flight that parks comes back as a static ("TAIL*") with its title.
    std::map<std::string, std::vector<const AiCreation*>, std::less<>> byFlight;
    for (const AiCreation& creation : outcome.creations) {
        std::string_view flight = creation.tail;
        if (flight.ends_with('*')) {
            flight.remove_suffix(1);
        }
        byFlight[std::string(flight)].push_back(&creation);
    }
    EXPECT_EQ(std::count_if(outcome.creations.begin(), outcome.creations.end(),
                            [](const AiCreation& c) { return c.title == REFUSED_TITLE; }),
              1);
    ASSERT_EQ(byFlight[REFUSED_FLIGHT].size(), 1u) << REFUSED_FLIGHT << " was asked for again";
    EXPECT_EQ(byFlight[REFUSED_FLIGHT].front()->tail, REFUSED_FLIGHT);
    EXPECT_EQ(byFlight[REFUSED_FLIGHT].front()->title, REFUSED_TITLE);
    EXPECT_EQ(byFlight[REFUSED_FLIGHT].front()->exception, 22u);

    // Every other flight was created, each time with its livery.
    std::map<std::uint32_t, std::uint64_t> stepCounts;
    for (const ZurichLivery& row : ZURICH_LIVERIES) {
        SCOPED_TRACE(row.flight);
        ++stepCounts[row.step];
        if (std::string_view(row.flight) == REFUSED_FLIGHT) {
            continue;
        }
        const auto& asked = byFlight[row.flight];
        EXPECT_FALSE(asked.empty()) << "never created";
        for (const AiCreation* creation : asked) {
            EXPECT_EQ(creation->title, row.title) << creation->tail << " at " << creation->timeS << " s";
            EXPECT_EQ(creation->exception, 0u) << creation->tail << " at " << creation->timeS << " s";
        }
    }
    for (const auto& [flight, asked] : byFlight) {
        const bool listed = std::any_of(std::begin(ZURICH_LIVERIES), std::end(ZURICH_LIVERIES),
                                        [&](const ZurichLivery& row) { return flight == row.flight; });
        EXPECT_TRUE(listed) << asked.front()->tail << " was created with '" << asked.front()->title << "'";
    }

    // The refusal reached the window once, shown and logged.
    const std::string message = fmt::format("{} '{}' could not be created by your Sim!", REFUSED_FLIGHT, REFUSED_TITLE);
    EXPECT_EQ(window.recorded.messages, std::vector<std::string>{message});
    EXPECT_EQ(std::count_if(outcome.logLines.begin(), outcome.logLines.end(),
                            [&](const std::string& line) { return line.find(message) != std::string::npos; }),
              1);

    // The summary: one line per step with the matches of the table, and the
    // refused aircraft's type and airline.
    const std::vector<std::string> summary = book.summaryLines();
    const auto steps = std::find(summary.begin(), summary.end(), "Matches at step: ");
    ASSERT_GT(std::distance(steps, summary.end()), static_cast<std::ptrdiff_t>(MATCH_STEPS)) << "no step lines";
    for (std::uint32_t step = 1; step <= MATCH_STEPS; ++step) {
        EXPECT_EQ(*(steps + step), fmt::format("  {}: {}", step, stepCounts[step]));
    }
    const auto failed = std::find(summary.begin(), summary.end(), "\nCould not be created by MSFS:");
    ASSERT_NE(failed, summary.end());
    ASSERT_NE(failed + 1, summary.end());
    EXPECT_EQ(*(failed + 1), "  A320 EDW");
    EXPECT_EQ(book.notCreatedList(), std::vector<std::string>{"  A320 EDW"});
}
