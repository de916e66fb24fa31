// Flight plan files: their text, their folder, and the hand-over of a plan
// to the simulator.
#include "simconnect/flightPlans.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "tests/simconnect/linkTestSupport.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

class FlightPlans : public LinkTest {
protected:
    FlightPlans() : m_savedAppData(g_appDataFolder), m_savedPlans(g_flightPlanFolder) {}
    ~FlightPlans() override
    {
        g_appDataFolder = m_savedAppData;
        g_flightPlanFolder = m_savedPlans;
    }
    TempDir dir{"flightPlans"};

private:
    std::filesystem::path m_savedAppData;
    std::filesystem::path m_savedPlans;
};

AcIdentity lf_identity(const char* origin, const char* destination)
{
    AcIdentity identity;
    identity.type = "B77W";
    identity.callsign = "BAW117";
    identity.origin = origin;
    identity.destination = destination;
    return identity;
}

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
        EXPECT_TRUE(gf_writeFlightPlan(path, lf_identity(c.origin, c.destination), c.category));
        EXPECT_EQ(testFiles::readFile(path), c.expected);
    }
}

TEST_F(FlightPlans, SameIdReplacesThePlan)
{
    const auto path = dir / gf_flightPlanFile(123);
    EXPECT_EQ(path.filename(), "123.pln");
    ASSERT_TRUE(gf_writeFlightPlan(path, lf_identity("EGLL", "KJFK"), SizeCategory::Heavy));
    ASSERT_TRUE(gf_writeFlightPlan(path, lf_identity("", ""), SizeCategory::Light));
    EXPECT_EQ(testFiles::readFile(path), lf_plan("VFR", "", ""));
}

TEST_F(FlightPlans, UnwritablePathGivesFalse)
{
    EXPECT_FALSE(gf_writeFlightPlan(dir / "missing" / "1.pln", lf_identity("EGLL", "KJFK"), SizeCategory::Heavy));
    EXPECT_FALSE(gf_writeFlightPlan(dir.path(), lf_identity("EGLL", "KJFK"), SizeCategory::Heavy));
}

TEST_F(FlightPlans, FolderIsCreatedAndRemovedWithItsPlans)
{
    g_appDataFolder = dir / gf_pathFromUtf8("App Data \xC3\xA9") / "Brindlewax";
    ASSERT_TRUE(gf_createFlightPlanFolder());
    EXPECT_EQ(g_flightPlanFolder, g_appDataFolder / "orig_dest");
    EXPECT_TRUE(std::filesystem::is_directory(g_flightPlanFolder));
    EXPECT_TRUE(gf_createFlightPlanFolder()) << "an existing folder is fine";
    ASSERT_TRUE(gf_writeFlightPlan(g_flightPlanFolder / gf_flightPlanFile(9), lf_identity("EGLL", "KJFK"),
                                   SizeCategory::Heavy));

    EXPECT_TRUE(gf_removeFlightPlanFolder());
    EXPECT_FALSE(std::filesystem::exists(g_flightPlanFolder));
    EXPECT_TRUE(std::filesystem::is_directory(g_appDataFolder));
    EXPECT_TRUE(gf_removeFlightPlanFolder()) << "already gone";
}

TEST_F(FlightPlans, PlanPathReachesTheSimulatorAsUtf8)
{
    const auto plan = gf_pathFromUtf8(gf_pathToUtf8(dir.path()) + "/Z\xC3\xBCrich/31.pln");
    gf_queueFlightPlan(31, plan);
    EXPECT_TRUE(fakeSim::calls().empty());
    sendQueuedRequests();
    const auto sent = fakeSim::callsOf("AISetAircraftFlightPlan");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].numbers, (std::vector<std::uint64_t>{31, 110}));
    EXPECT_EQ(sent[0].texts, std::vector<std::string>{gf_pathToUtf8(plan)});
    EXPECT_NE(sent[0].texts[0].find("Z\xC3\xBCrich"), std::string::npos);
}

} // namespace
