// Flight plan files: their text, their folder, and the hand-over of a plan
// to the simulator.
#include "simconnect/flightPlans.h"
#include "core/codePage.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "tests/simconnect/linkTestSupport.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Plans are written below a temporary folder with gf_writeFlightPlan and read back as whole texts,
// or their path is queued with gf_queueFlightPlan and flushed by sendQueuedRequests, after which
// the fake client layer shows what would have gone to the simulator. The application data and
// flight plan folders are globals that outlive a test, so the fixture copies them on construction
// and puts them back on destruction. A test may therefore point them into its own temporary
// folder.
class FlightPlans : public LinkTest {
protected:
    FlightPlans() : m_savedAppData(g_appDataFolder), m_savedPlans(g_flightPlanFolder) {}
    ~FlightPlans() override
    {
        // The body runs before the members are destroyed, so the globals no longer point below
        // `dir` when it goes.
        g_appDataFolder = m_savedAppData;
        g_flightPlanFolder = m_savedPlans;
    }
    TempDir dir{"flightPlans"};

private:
    std::filesystem::path m_savedAppData;
    std::filesystem::path m_savedPlans;
};

constexpr unsigned WESTERN_CODE_PAGE = 1252; // Windows' in western Europe and the Americas, and Wine's

// Type and callsign are fixed because the expected plan texts contain neither; the airports are
// what the cases vary.
AcIdentity lf_identity(const char* origin, const char* destination)
{
    AcIdentity identity;
    identity.type = "B77W";
    identity.callsign = "BAW117";
    identity.origin = origin;
    identity.destination = destination;
    return identity;
}

// The whole text is compared, so line ends count too. An empty code leaves its element in place
// with nothing inside, as in <DepartureID></DepartureID>.
std::string lf_plan(const char* type, const char* origin, const char* destination)
{
    return fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                       "<SimBase.Document Type=\"AceXML\" version=\"4,3\">\r\n"
                       "<FlightPlan.FlightPlan>\r\n"
                       "<FPType>{}</FPType>\r\n"
                       "<DepartureID>{}</DepartureID>\r\n"
                       "<DestinationID>{}</DestinationID>\r\n"
                       "</FlightPlan.FlightPlan>\r\n"
                       "</SimBase.Document>\r\n",
                       type, origin, destination);
}

TEST_F(FlightPlans, PlanTextHasTypeAndAirportCodes)
{
    struct Case {
        const char* name;
        SizeCategory category;
        const char* origin;
        const char* destination;
        std::string expected;
    };
    // The category picks the type: IFR for the heavy, large and business jet rows, VFR for the
    // light, rotorcraft and high performance ones. Each code is judged by itself: an empty origin
    // leaves KJFK in place. Codes of three or four capitals are written, while "egll", "KJ" or
    // "EGLLX" become empty.
    const Case cases[] = {
        {"heavy", SizeCategory::Heavy, "EGLL", "KJFK", lf_plan("IFR", "EGLL", "KJFK")},
        {"business jet", SizeCategory::Buzjets, "LSZH", "LFPB", lf_plan("IFR", "LSZH", "LFPB")},
        {"large, three-letter code", SizeCategory::Large, "ZRH", "LHR", lf_plan("IFR", "ZRH", "LHR")},
        {"light", SizeCategory::Light, "LSZG", "LSGG", lf_plan("VFR", "LSZG", "LSGG")},
        {"rotorcraft", SizeCategory::Rotorcraft, "LSZH", "LSZR", lf_plan("VFR", "LSZH", "LSZR")},
        {"high performance", SizeCategory::HighPerf, "LSMP", "LSME", lf_plan("VFR", "LSMP", "LSME")},
        {"empty origin", SizeCategory::Heavy, "", "KJFK", lf_plan("IFR", "", "KJFK")},
        {"XML signs are not written", SizeCategory::Heavy, "A&B", "<KJ", lf_plan("IFR", "", "")},
        {"lower case, too short, too long", SizeCategory::Heavy, "egll", "KJ", lf_plan("IFR", "", "")},
        {"five characters", SizeCategory::Heavy, "EGLLX", "K\"FK", lf_plan("IFR", "", "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / gf_flightPlanFile(4711);
        // A code that is left out is no failure: the plan is still written and the result is true.
        EXPECT_TRUE(gf_writeFlightPlan(path, lf_identity(c.origin, c.destination), c.category));
        EXPECT_EQ(testFiles::readFile(path), c.expected);
    }
}

TEST_F(FlightPlans, SameIdReplacesThePlan)
{
    const auto path = dir / gf_flightPlanFile(123);
    EXPECT_EQ(path.filename(), "123.pln");
    ASSERT_TRUE(gf_writeFlightPlan(path, lf_identity("EGLL", "KJFK"), SizeCategory::Heavy));
    // The second text is eight characters shorter than the first, so a file that was not truncated
    // would show leftovers at its end.
    ASSERT_TRUE(gf_writeFlightPlan(path, lf_identity("", ""), SizeCategory::Light));
    EXPECT_EQ(testFiles::readFile(path), lf_plan("VFR", "", ""));
}

TEST_F(FlightPlans, UnwritablePathGivesFalse)
{
    // The writer does not create the missing parent folder; the next check gives it a folder where
    // a file belongs.
    EXPECT_FALSE(gf_writeFlightPlan(dir / "missing" / "1.pln", lf_identity("EGLL", "KJFK"), SizeCategory::Heavy));
    EXPECT_FALSE(gf_writeFlightPlan(dir.path(), lf_identity("EGLL", "KJFK"), SizeCategory::Heavy));
}

TEST_F(FlightPlans, FolderIsCreatedAndRemovedWithItsPlans)
{
    // Neither of the two levels exists yet, so the creation has to make the parents as well. It
    // must be set first, since the plan folder is derived from it.
    g_appDataFolder = dir / gf_pathFromUtf8("App Data \xC3\xA9") / "Brindlewax";
    ASSERT_TRUE(gf_createFlightPlanFolder());
    EXPECT_EQ(g_flightPlanFolder, g_appDataFolder / "orig_dest");
    EXPECT_TRUE(std::filesystem::is_directory(g_flightPlanFolder));
    EXPECT_TRUE(gf_createFlightPlanFolder()) << "an existing folder is fine";
    // Leaves a plan behind, so that the removal has to deal with a folder that is not empty.
    ASSERT_TRUE(gf_writeFlightPlan(g_flightPlanFolder / gf_flightPlanFile(9), lf_identity("EGLL", "KJFK"),
                                   SizeCategory::Heavy));

    EXPECT_TRUE(gf_removeFlightPlanFolder());
    EXPECT_FALSE(std::filesystem::exists(g_flightPlanFolder));
    EXPECT_TRUE(std::filesystem::is_directory(g_appDataFolder));
    EXPECT_TRUE(gf_removeFlightPlanFolder()) << "already gone";
}

// The simulator reads the path's field in the system's ANSI code page: a
// folder name there goes as it is (natively the code page is UTF-8), one
// outside it as its short form, and a path that cannot reach the simulator
// is refused with one log line for its folder instead of a failed call.
TEST_F(FlightPlans, PlanPathReachesTheSimulatorInTheAnsiCodePage)
{
    enum class Outcome { AsItIs, ShortForm, Refused };
    struct Case {
        const char* name;
        std::string folder; // UTF-8, below the test's folder
        // Short names belong to existing files, so the ShortForm row needs its plan on disk.
        bool planExists;
        Outcome utf8; // natively
        Outcome ansi; // a code page of single bytes
        // A row with Refused in either column needs a text here, because the refused branch
        // searches the log for it.
        const char* logged;
    };
    const Case cases[] = {
        {"ASCII", "plans", true, Outcome::AsItIs, Outcome::AsItIs, nullptr},
        {"a letter of the code page", "Z\xC3\xBCrich", true, Outcome::AsItIs, Outcome::AsItIs, nullptr},
        {"a letter outside it", "\xD0\x96\xD0\xB0\xD0\xBD", true, Outcome::AsItIs, Outcome::ShortForm, nullptr},
        {"a letter outside it, no file for a short form", "\xD0\x96\xD0\xB0\xD0\xBD", false, Outcome::AsItIs,
         Outcome::Refused, "has characters outside the system's code page"},
        {"longer than the field", std::string(300, 'p'), false, Outcome::Refused, Outcome::Refused,
         "bytes long, more than the simulator takes (259)"},
    };
    const bool utf8 = gf_ansiCodePage() == UTF8_CODE_PAGE;
    if (!utf8 && gf_ansiCodePage() != WESTERN_CODE_PAGE) {
        GTEST_SKIP() << "the cases are those of code page " << WESTERN_CODE_PAGE << ", not " << gf_ansiCodePage();
    }
    std::uint32_t objectId = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testFiles::LogCapture log("flightPlanPath");
        fakeSim::clearCalls();
        // The number is taken before the increment below: the first case uses folder "30" and plan
        // "31.pln". The two Cyrillic rows thus get separate folders, and the plan written for one
        // cannot serve the other.
        const auto folder = dir / fmt::format("{}", objectId) / gf_pathFromUtf8(c.folder);
        const auto plan = folder / gf_flightPlanFile(++objectId);
        if (c.planExists) {
            std::filesystem::create_directories(folder);
            ASSERT_TRUE(gf_writeFlightPlan(plan, lf_identity("EGLL", "KJFK"), SizeCategory::Heavy));
        }
        const Outcome expected = utf8 ? c.utf8 : c.ansi;
        // A refusal is known when queuing, before anything is sent.
        EXPECT_EQ(gf_queueFlightPlan(objectId, plan), expected != Outcome::Refused);
        EXPECT_TRUE(fakeSim::calls().empty()) << "sent by the SimClient thread";
        sendQueuedRequests();

        const auto sent = fakeSim::callsOf("AISetAircraftFlightPlan");
        if (expected == Outcome::Refused) {
            EXPECT_TRUE(sent.empty());
            const std::string line = fmt::format("the flight plan path {}", gf_pathToUtf8(plan));
            EXPECT_EQ(log.linesContaining(line).size(), 1u);
            EXPECT_EQ(log.linesContaining(c.logged).size(), 1u);
            // The next plan of the folder is refused without another line.
            EXPECT_FALSE(gf_queueFlightPlan(objectId + 100, folder / gf_flightPlanFile(objectId + 100)));
            EXPECT_EQ(log.linesContaining("===>").size(), 1u);
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].numbers, (std::vector<std::uint64_t>{objectId, 110}));
        ASSERT_EQ(sent[0].texts.size(), 1u);
        const std::string& text = sent[0].texts[0];
        EXPECT_LT(text.size(), 260u);
        // Read as the simulator reads it, the path names the plan.
        const auto read = gf_pathFromAnsi(text);
        ASSERT_TRUE(read.has_value());
        if (expected == Outcome::AsItIs) {
            EXPECT_EQ(*read, plan);
            if (utf8) {
                // This holds for UTF-8 alone: in code page 1252 the ü of Zürich is one byte, not
                // two.
                EXPECT_EQ(text, gf_pathToUtf8(plan));
            }
        } else {
            EXPECT_NE(*read, plan);
            // A short name is spelled differently, so the comparison is made on the file system,
            // which needs the plan to exist.
            EXPECT_TRUE(std::filesystem::equivalent(*read, plan));
        }
        EXPECT_TRUE(log.linesContaining("===>").empty());
    }
}

} // namespace
