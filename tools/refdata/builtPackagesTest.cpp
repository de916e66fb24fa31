// The packages this build made from data/refdata, read by the program's own
// readers as a fresh start of the distributable folder reads them.
#include "core/version.h"
#include "refdata/airports.h"
#include "refdata/dataKey.h"
#include "refdata/dbase.h"
#include "refdata/dbaseQueries.h"
#include "refdata/streamCrypt.h"
#include "tests/support/tempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <fstream>
#include <iterator>
#include <string>

namespace {

// Absolute before any test changes the working folder: under Wine a Unix
// path of the build, which starts with a slash, names the current drive.
const std::filesystem::path BUILT = std::filesystem::absolute(BWX_REFDATA_BUILD_DIR);

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A working folder holding the built input/<name>.enc files.
class BuiltInput {
public:
    BuiltInput()
    {
        std::filesystem::create_directories(m_dir / "input");
        for (const char* name : {"dbase.enc", "airports.enc", "AIG-regcodes.enc"}) {
            std::filesystem::copy_file(BUILT / "input" / name, m_dir / "input" / name);
        }
    }

private:
    TempDir m_dir{"builtpkg"};
    ScopedWorkingFolder m_working{m_dir.path()};
};

} // namespace

TEST(DataPackageBuilt, AirportListFindsRealAirports)
{
    BuiltInput input;
    ReferenceData data;
    ASSERT_TRUE(gf_readAirports(data));

    // Every airport of the plain list is read: none skipped for its values.
    pugi::xml_document plain;
    ASSERT_TRUE(plain.load_file((BUILT / "airports.xml").c_str()));
    const auto elements = plain.child("airports").children("airport");
    EXPECT_EQ(data.airports.size(), static_cast<std::size_t>(std::distance(elements.begin(), elements.end())));

    struct Case {
        const char* name;
        LatLon position;
        const char* expected;
    };
    const Case cases[] = {
        {"Zurich, apron", {47.4505, 8.5625}, "LSZH"},
        {"Oxford, apron", {51.8355, -1.3185}, "EGTK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Airport* airport = gf_closestAirport(data, c.position);
        ASSERT_NE(airport, nullptr);
        EXPECT_EQ(airport->code, c.expected);
    }
}

TEST(DataPackageBuilt, DatabaseAnswersForWellKnownTypesAndAirlines)
{
    BuiltInput input;
    ReferenceData data;
    ASSERT_TRUE(gf_readDbase(data));

    struct Case {
        const char* type;
        SizeCategory expected;
    };
    const Case cases[] = {
        {"A388", SizeCategory::Heavy}, // wake class Super
        {"B77W", SizeCategory::Heavy},      {"A320", SizeCategory::Large},
        {"DH8D", SizeCategory::Large},                                         // medium turboprop
        {"GLF6", SizeCategory::Buzjets},                                       // medium jet, picked by hand
        {"C25A", SizeCategory::Buzjets},                                       // light jet, picked by hand
        {"F16", SizeCategory::HighPerf},    {"V22", SizeCategory::Rotorcraft}, // tilt-rotor class
        {"EC35", SizeCategory::Rotorcraft}, {"C172", SizeCategory::Light},
        {"BE20", SizeCategory::Light}, // wake class Light/Medium
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_TRUE(gf_isKnownType(data, c.type));
        EXPECT_EQ(gf_typeCategory(data, c.type), c.expected);
    }
    // The with-winglets span where the table has one: 117.5 ft.
    EXPECT_NEAR(gf_halfWingspanNm(data, "A320"), 35.81 / 2 / 1852, 1e-9);
    EXPECT_TRUE(gf_isIcaoAirline(data, "FDX")); // flagged inactive in the source
    EXPECT_EQ(data.typeFixes.at("C-17"), "C17");
    EXPECT_EQ(gf_publisherByKeyword(data, "Community/flytampa-lszh"), "FlyTampa");
    const auto record = gf_findRegcode(data, "HBJNA");
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->airl, "SWR");
}

TEST(DataPackageBuilt, ServerFolderMatchesTheShippedFiles)
{
    const auto served = BUILT / "server" / "downloads";
    const auto root = nlohmann::json::parse(readFile(served / "versions.json"));
    for (const char* key : {"dbase", "airports", "aig"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(root.contains(key));
        EXPECT_GT(VersionData(root.at(key).dump()), VersionData(0, 0, 0));
    }
    const std::string major = std::to_string(g_programVersion.major);
    for (const char* name : {"dbase", "airports", "AIG-regcodes"}) {
        SCOPED_TRACE(name);
        const std::string enc = std::string(name) + ".enc";
        EXPECT_EQ(readFile(served / major / enc), readFile(BUILT / "input" / enc));
        TempDir dir("builtpkg");
        decryptStream(g_dataKey, BUILT / "input" / enc, dir / "plain.xml");
        EXPECT_EQ(readFile(dir / "plain.xml"), readFile(BUILT / (std::string(name) + ".xml")));
    }
}
