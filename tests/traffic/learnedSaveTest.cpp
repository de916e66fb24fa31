/*
 * Checks that learned parking data survives a save and a reload, and that a save which cannot
 * reach its target keeps the older file, the data in memory and the counters. SaveFixture writes
 * an airport file into a temporary working folder and loads it into an engine. The tests change
 * stands in memory, call saveAirportFile, and then compare StandView snapshots or read back the
 * XML and the log. Write failures are provoked through a hook that is set outside the engine, so
 * it has to be cleared again after use.
 */
#include "traffic/learnedSave.h"

#include "core/fileUtil.h"
#include "core/textConvert.h"
#include "parking/apfLoad.h"
#include "tests/parking/nullParkingPort.h"
#include "tests/support/airportFileText.h"
#include "tests/support/heldFile.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tests/traffic/support/engineFixture.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Eight stands: A1 and A2 overlap, H1 a heli pad, C1 cargo, R1 and R2 ramp
// stands; options from the file on Sunday and Monday, one without a
// registration and one without a second callsign.
const std::string EIGHT_STANDS = testAirportFile(
    "Test Field", 1417,
    R"(	<parkpos id="A1" latitude="47.450000" longitude="8.550000" heading="90.0" radius="25.0" cargo="false" ramp="false">
		<opt reg="HB-JLA" airl="SWR" type="A320" cs="SWR12:SWR13" hh="46,47" day="7" />
	</parkpos>
	<parkpos id="A2" latitude="47.450150" longitude="8.550000" heading="90.0" radius="25.0" cargo="false" ramp="false" />
	<parkpos id="B1" latitude="47.452000" longitude="8.550000" heading="180.0" radius="30.0" cargo="false" ramp="false">
		<opt reg="" airl="EZY" type="A319" cs="EZY1" hh="0,1" day="1" />
	</parkpos>
	<parkpos id="B2" latitude="47.453000" longitude="8.550000" heading="180.0" radius="30.0" cargo="false" ramp="false" />
	<parkpos id="H1" latitude="47.454000" longitude="8.550000" heading="0.0" radius="10.0" heli="true" ramp="false" />
	<parkpos id="C1" latitude="47.455000" longitude="8.550000" heading="270.0" radius="35.0" cargo="true" ramp="false" />
	<parkpos id="R1" latitude="47.456000" longitude="8.550000" heading="0.0" radius="12.0" cargo="false" ramp="true" />
	<parkpos id="R2" latitude="47.457000" longitude="8.550000" heading="0.0" radius="12.0" cargo="false" ramp="true" />
)");

// Leaves the option's number unset, because learn() assigns it from the stand that receives the
// option. origin is fixed at 0 and is part of the text in standViews(), so a reload that returned
// another origin would fail the comparison.
ParkOption learnedOption(const char* airl, const char* type, const char* reg, const char* cs, const char* cs2,
                         std::uint32_t day, std::uint64_t hh, std::uint32_t real)
{
    ParkOption o;
    o.airl = airl;
    o.type = type;
    o.reg = reg;
    o.cs = cs;
    o.cs2 = cs2;
    o.day = day;
    o.hh = hh;
    o.real = real;
    o.origin = 0;
    return o;
}

// What a save and a load must keep of a stand.
struct StandView {
    std::string id;
    // Both change flags are reduced to zero or nonzero, so a different nonzero value after a
    // reload still compares equal.
    bool radiusChange;
    bool cargoChange;
    // Tenths of a metre as a whole number, so small rounding differences from writing the radius
    // as text and reading it back do not matter.
    long radiusDm;
    int cargo;
    std::vector<std::string> options;
    // Compares member by member, with the options in order, so a reload that reorders a stand's
    // options counts as a difference.
    bool operator==(const StandView&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison of views fails, so it has
// to stay in the namespace of StandView. Without it the failure message would show raw bytes.
void PrintTo(const StandView& v, std::ostream* out)
{
    *out << v.id << (v.radiusChange ? " radius_change " : " ") << v.radiusDm << (v.cargoChange ? " cargo_change " : " ")
         << v.cargo;
    for (const std::string& o : v.options) {
        *out << " [" << o << "]";
    }
}

// Appends a learned option numbered as learning numbers it.
void learn(ParkPos& stand, ParkOption o)
{
    // Starting from 0 gives the first option of an empty stand number 1. With numbers 1 and 4
    // present the next is 5: gaps are not filled, so a number in use is not given out twice.
    std::uint32_t highest = 0;
    for (const ParkOption& other : stand.opts) {
        highest = std::max(highest, other.number);
    }
    o.number = highest + 1;
    stand.opts.push_back(std::move(o));
}

// Turns stands into comparable values that are independent of the engine, so a snapshot stays
// valid when load() clears the stands. An option's number and skip flag are not part of the view,
// so the comparisons say nothing about them.
std::vector<StandView> standViews(const std::vector<ParkPos>& stands)
{
    std::vector<StandView> out;
    for (const ParkPos& s : stands) {
        // The radius is held in nautical miles of 1852 m, so multiplying by 18520 gives tenths of
        // a metre: 40 m is stored as 40/1852 and becomes 400. The initialisers follow the member
        // order of StandView.
        StandView v{s.id, s.radius_change != 0, s.cargo_change != 0, std::lround(s.radius * 18520.0), s.cargo, {}};
        for (const ParkOption& o : s.opts) {
            // The learned option on A1 becomes
            // "SWR/A320/HB-JLB/SWR14/SWR15/7/140737488355328/0/1", where the long number is the
            // hour mask with bit 47 set.
            v.options.push_back(o.airl + "/" + o.type + "/" + o.reg + "/" + o.cs + "/" + o.cs2 + "/" +
                                std::to_string(o.day) + "/" + std::to_string(o.hh) + "/" + std::to_string(o.origin) +
                                "/" + std::to_string(o.real));
        }
        out.push_back(std::move(v));
    }
    return out;
}

std::vector<std::string> writtenStandIds(const fs::path& file)
{
    pugi::xml_document document;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. If parsing fails or the root element is missing, the loop finds no stands
    // and the result is empty.
    EXPECT_TRUE(document.load_file(file.c_str()));
    std::vector<std::string> ids;
    for (pugi::xml_node stand : document.child("parkpositions").children("parkpos")) {
        ids.push_back(stand.attribute("id").as_string());
    }
    return ids;
}

std::vector<fs::path> filesIn(const fs::path& folder)
{
    std::vector<fs::path> out;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        out.push_back(entry.path().filename());
    }
    // Directory iteration has no defined order, so sorting makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

// A working folder holding the airport file, and an engine that loads it.
struct SaveFixture : EngineFixture {
    explicit SaveFixture(const std::string& airportCode, const std::string& archived)
        : code(airportCode), working(dir.path())
    {
        // The airport file has to be in place before load(), which reads it by a path relative to
        // the working folder.
        fs::create_directories(dir / "airports/my_simaddon");
        testFiles::writeFile(dir / "airports/my_simaddon" / (code + ".xml"), archived);
        engine.userAirport.code = code;
        load();
    }
    // Clears the hook even when a failed assertion ends a test early, so that it cannot make
    // writes fail in the next test.
    ~SaveFixture() { gf_setAtomicWriteFault(nullptr); }

    void load()
    {
        // Emptied first, so that after a save the comparison sees what came from disk and not
        // leftovers in memory. References returned by stand() are invalid from here on.
        engine.stands.clear();
        engine.parking.reset();
        // The path names the airport file, not the learned one. The round-trip tests call this
        // again after saving and expect the learned changes to be back as well.
        const std::string error = gf_readApf("airports/my_simaddon/" + code + ".xml",
                                             ApfLoadTarget{engine.stands, engine.userAirport, engine.parking}, port,
                                             ApfLoadSeams{}, engine.referenceData);
        // A fatal assertion leaves load() alone; the calling constructor or test carries on.
        ASSERT_EQ(error, "");
    }
    ParkPos& stand(const std::string& id)
    {
        for (ParkPos& s : engine.stands) {
            if (s.id == id) {
                return s;
            }
        }
        throw std::out_of_range(id);
    }
    // Learned changes on the eight stands: options on both sides of the
    // week's end, a skipped one, a soft one without a registration, a radius
    // change; A2, B2, H1 and R2 learn nothing.
    void learnOnEightStands()
    {
        // hh is a bit mask, here with just bit 47 set. The shift needs a 64-bit operand, since
        // shifting a 32-bit one that far is undefined.
        learn(stand("A1"), learnedOption("SWR", "A320", "HB-JLB", "SWR14", "SWR15", 7, 1ULL << 47, 1));
        learn(stand("B1"), learnedOption("EZY", "A319", "", "EZY7", "", 1, 1ULL, 0));
        ParkOption skipped = learnedOption("DLH", "A321", "D-AIXQ", "DLH3", "", 1, 0b110, 1);
        skipped.skip = 1;
        learn(stand("R1"), skipped);
        // C1 gets no option, so it has to appear in the saved file on the strength of its radius
        // change. The radius goes from the file's 35 m to 40 m, which makes a lost change visible.
        stand("C1").radius_change = 1;
        stand("C1").radius = 40.0 / 1852.0;
        // learn() does not touch the counter or the dirty flag, so both are set by hand. Tests
        // expect 0 and false after a successful save, 3 and true after a failed one.
        engine.learnedUpdates = 3;
        engine.parking.dirty.store(true);
    }
    // Built on the temporary folder, so reported paths go through fs::absolute before they are
    // compared with it.
    fs::path learnedPath() const { return dir / "airports/learned/my_simaddon" / (code + ".xml"); }

    std::string code;
    TempDir dir;
    // Must be declared after dir: members are initialised in declaration order, and this one is
    // built from dir.path(). It is also destroyed before dir.
    ScopedWorkingFolder working;
    NullParkingPort port;
};

TEST(LearnedSave, RoundTripKeepsLearnedOptionsAndLeavesTheStandsAsTheyWere)
{
    SaveFixture f("ZZHT", EIGHT_STANDS);
    ASSERT_EQ(f.engine.stands.size(), 8u);
    f.learnOnEightStands();
    // Taken after learning and before saving, then used twice: the save must not alter the stands,
    // and the reload must reproduce them.
    const std::vector<StandView> before = standViews(f.engine.stands);

    const LearnedSaveReport report = saveAirportFile(f.engine, f.dir / "spare");
    EXPECT_EQ(report.result, LearnedSaveResult::Saved);
    EXPECT_EQ(fs::absolute(report.path), f.learnedPath());
    EXPECT_EQ(standViews(f.engine.stands), before); // the file's own options stay in memory
    EXPECT_EQ(f.engine.learnedUpdates, 0);
    EXPECT_FALSE(f.engine.parking.dirty.load());

    // Only stands that learned something; the file's own options stay out.
    EXPECT_EQ(writtenStandIds(f.learnedPath()), (std::vector<std::string>{"A1", "B1", "C1", "R1"}));
    const std::string text = testFiles::readFile(f.learnedPath());
    // SWR12 is a callsign from the file's own option on A1. A1 itself is written because it
    // learned SWR14, so this checks that options are filtered one by one and not per stand.
    EXPECT_EQ(text.find("SWR12"), std::string::npos) << text;
    EXPECT_NE(text.find("DLH3"), std::string::npos) << text; // skipped, still saved

    f.load();
    EXPECT_EQ(standViews(f.engine.stands), before);
}

TEST(LearnedSave, RoundTripOnLszh)
{
    const fs::path converted = BWX_CONVERTED_LSZH;
    if (!fs::exists(converted)) {
        GTEST_SKIP() << "no converted LSZH.xml in the build tree";
    }
    SaveFixture f("LSZH", testFiles::readFile(converted));
    ASSERT_EQ(f.engine.stands.size(), 164u);
    // Every seventh stand gets an option: indices 0, 7 and so on up to 161, which is 24 of the
    // 164. Even indices have a second callsign and odd ones do not, and i % 48 keeps the shifted
    // bit within 0 to 47.
    for (std::size_t i = 0; i < f.engine.stands.size(); i += 7) {
        learn(f.engine.stands[i], learnedOption("SWR", "A320", "HB-JLA", "SWR1", i % 2 == 0 ? "SWR2" : "",
                                                static_cast<std::uint32_t>(i % 7 + 1), 1ULL << (i % 48), 1));
    }
    // Index 3 is not a multiple of 7, so this stand has a cargo change and no learned option.
    // Flipping the value ensures that it differs from the one in the file.
    f.engine.stands[3].cargo_change = 1;
    f.engine.stands[3].cargo = f.engine.stands[3].cargo == 0 ? 1 : 0;
    const std::vector<StandView> before = standViews(f.engine.stands);
    ASSERT_EQ(saveAirportFile(f.engine, {}).result, LearnedSaveResult::Saved);
    f.load();
    EXPECT_EQ(standViews(f.engine.stands), before);
}

// Fails writes into the learned files' folder, as a read-only folder would.
bool lf_learnedFolderReadOnly(AtomicWriteStep, const fs::path& target)
{
    // Checks two folder levels, because the airport file's own folder is also called my_simaddon
    // but lies directly below airports. The step is ignored, so a fallback file in the learned
    // folder fails too and the data has to go to the spare folder.
    return target.parent_path().filename() == "my_simaddon" &&
           target.parent_path().parent_path().filename() == "learned";
}

bool lf_renameOfLearnedFileFails(AtomicWriteStep step, const fs::path& target)
{
    // Matches the exact file name, so ZZHT.unsaved.xml in the same folder can still be renamed
    // into place.
    return step == AtomicWriteStep::Rename && target.filename() == "ZZHT.xml";
}

bool lf_everythingFails(AtomicWriteStep, const fs::path&)
{
    return true;
}

TEST(LearnedSave, AFailedSaveKeepsTheDataAsideAndTheCounters)
{
    struct Case {
        const char* name;
        AtomicWriteFault fault;
        bool folderIsAFile; // the learned folder's place is taken by a file
        LearnedSaveResult result;
        const char* fallback; // below the working folder; "" for none
    };
    // The expected paths show the order of fallbacks: beside the learned file while that folder is
    // writable, as in the rename case, otherwise in the spare folder, and nowhere if that fails as
    // well.
    const Case cases[] = {
        {"read-only learned folder", lf_learnedFolderReadOnly, false, LearnedSaveResult::SavedAside,
         "spare/ZZHT.unsaved.xml"},
        {"a file where the folder should be", nullptr, true, LearnedSaveResult::SavedAside, "spare/ZZHT.unsaved.xml"},
        {"rename fails", lf_renameOfLearnedFileFails, false, LearnedSaveResult::SavedAside,
         "airports/learned/my_simaddon/ZZHT.unsaved.xml"},
        {"nothing can be written", lf_everythingFails, false, LearnedSaveResult::NotSaved, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveFixture f("ZZHT", EIGHT_STANDS);
        const std::string previous = "<previous learned file/>\n";
        if (c.folderIsAFile) {
            fs::create_directories(f.dir / "airports/learned");
            testFiles::writeFile(f.dir / "airports/learned/my_simaddon", "not a folder");
        } else {
            fs::create_directories(f.learnedPath().parent_path());
            // Written after the fixture has loaded, so that load does not see this placeholder.
            // Its text just has to be recognisable afterwards.
            testFiles::writeFile(f.learnedPath(), previous);
        }
        f.learnOnEightStands();
        testFiles::ScopedLog log(f.dir / "Log.txt");
        // Set after the test's own files are written and cleared right after the save, so it
        // affects the save alone. It is null for the case where a file blocks the folder, which
        // fails in the file system itself.
        gf_setAtomicWriteFault(c.fault);
        LearnedSaveReport report;
        EXPECT_NO_THROW(report = saveAirportFile(f.engine, f.dir / "spare"));
        gf_setAtomicWriteFault(nullptr);

        EXPECT_EQ(report.result, c.result);
        // The changes still count as unsaved, so the counter and the dirty flag must keep their
        // values.
        EXPECT_EQ(f.engine.learnedUpdates, 3);
        EXPECT_TRUE(f.engine.parking.dirty.load());
        EXPECT_EQ(log.linesContaining("saving '" + gf_pathToUtf8(report.path) + "' did not succeed").size(), 1u)
            << log.text();
        // When a file takes the folder's place, there is no earlier learned file to read and no
        // folder to list.
        if (!c.folderIsAFile) {
            EXPECT_EQ(testFiles::readFile(f.learnedPath()), previous);
            for (const fs::path& name : filesIn(f.learnedPath().parent_path())) {
                EXPECT_EQ(name.string().find(".tmp"), std::string::npos) << name;
            }
        }
        if (*c.fallback != '\0') {
            EXPECT_EQ(fs::absolute(report.fallback), f.dir / c.fallback);
            // The fallback must hold the same stands as a successful save would.
            EXPECT_EQ(writtenStandIds(f.dir / c.fallback), (std::vector<std::string>{"A1", "B1", "C1", "R1"}));
            EXPECT_EQ(log.linesContaining("is kept in '" + gf_pathToUtf8(report.fallback) + "'").size(), 1u)
                << log.text();
        } else {
            EXPECT_TRUE(report.fallback.empty());
            // Exactly one line with this prefix: the failure is reported, with no second message
            // about a kept copy.
            EXPECT_EQ(log.linesContaining("===> saveAirportFile:").size(), 1u) << log.text();
        }
    }
}

#ifdef _WIN32
// Another program holds the learned file open without sharing (a virus
// scanner, an editor), so the rename over it fails in the system itself.
TEST(LearnedSave, AFileHeldByAnotherProgramStaysAsItWasAndTheDataGoesAside)
{
    SaveFixture f("ZZHT", EIGHT_STANDS);
    const std::string previous = "<previous learned file/>\n";
    fs::create_directories(f.learnedPath().parent_path());
    testFiles::writeFile(f.learnedPath(), previous);
    f.learnOnEightStands();
    testFiles::ScopedLog log(f.dir / "Log.txt");
    LearnedSaveReport report;
    {
        // The inner block ends the hold before the checks below, since a file opened without
        // sharing could not be read back either.
        HeldFile holder(f.learnedPath(), f.dir.path());
        // Without the hold the save could succeed and the test would prove nothing, so it stops
        // here.
        ASSERT_TRUE(holder.held());
        EXPECT_NO_THROW(report = saveAirportFile(f.engine, f.dir / "spare"));
    }
    EXPECT_EQ(report.result, LearnedSaveResult::SavedAside);
    EXPECT_EQ(testFiles::readFile(f.learnedPath()), previous);
    // Just the one file is held and its folder stays writable, so the copy lands beside it and not
    // in the spare folder.
    const fs::path fallback = f.learnedPath().parent_path() / "ZZHT.unsaved.xml";
    EXPECT_EQ(fs::absolute(report.fallback), fallback);
    EXPECT_EQ(writtenStandIds(fallback), (std::vector<std::string>{"A1", "B1", "C1", "R1"}));
    EXPECT_EQ(log.linesContaining("saving '" + gf_pathToUtf8(report.path) + "' did not succeed").size(), 1u)
        << log.text();
    EXPECT_EQ(log.linesContaining("is kept in '" + gf_pathToUtf8(report.fallback) + "'").size(), 1u) << log.text();
    for (const fs::path& name : filesIn(f.learnedPath().parent_path())) {
        EXPECT_EQ(name.string().find(".tmp"), std::string::npos) << name;
    }
    EXPECT_EQ(f.engine.learnedUpdates, 3);

    // Once the other program lets go, the next save goes where it belongs.
    EXPECT_EQ(saveAirportFile(f.engine, f.dir / "spare").result, LearnedSaveResult::Saved);
    EXPECT_EQ(writtenStandIds(f.learnedPath()), (std::vector<std::string>{"A1", "B1", "C1", "R1"}));
}
#endif

TEST(LearnedSave, NothingIsWrittenWithoutALoadedFile)
{
    SaveFixture f("ZZHT", EIGHT_STANDS);
    // The stands stay in memory and just the flag changes, so the refusal has to come from the
    // flag and not from an empty list.
    f.engine.parking.loaded.store(false);
    EXPECT_EQ(saveAirportFile(f.engine, f.dir / "spare").result, LearnedSaveResult::NotLoaded);
    EXPECT_FALSE(fs::exists(f.learnedPath()));
}

} // namespace
