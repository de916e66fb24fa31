// Enter in the callsign, destination and install-path boxes.
#include "app/editBoxes.h"

#include "app/shellState.h"
#include "app/windowState.h"
#include "core/fileUtil.h"
#include "core/parameterStore.h"
#include "core/parameters.h"
#include "core/stopState.h"
#include "core/textConvert.h"
#include "tests/support/fakeShellPort.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tests/support/testSettings.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// An airport list of three entries in place of the real one. The comparison is exact, so typing
// "eham" succeeds only if the code under test upper-cases it before the lookup.
class FakeRefData : public RefDataSeam {
public:
    std::optional<AirportRef> findAirport(std::string_view code) override
    {
        if (throwOnLookup) {
            // ExceptionIsLoggedAndStoresNothing looks for this wording in the log; change both
            // together.
            throw std::runtime_error("airport list unreadable");
        }
        for (const auto& airport : airports) {
            if (airport.code == code) {
                return airport;
            }
        }
        return std::nullopt;
    }
    std::vector<AirportRef> airports{
        {"EGLL", {51.4706, -0.461941}}, {"EHAM", {52.3086, 4.76389}}, {"KJFK", {40.6398, -73.7789}}};
    bool throwOnLookup = false;
};

// Gives each test its own parameters file, a fake airport list and empty settings. The earlier
// file path and subsystems are remembered in SetUp and put back in TearDown.
class EditBoxes : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previousParametersFile = g_parametersFile;
        g_parametersFile = m_dir / "parameters.xml";
        m_previousParts = gf_subsystems();
        // Only the airport list is plugged in; the other parts are null, so the tests here must
        // not reach code that needs them.
        gf_plugSubsystems({&refData, nullptr, nullptr, nullptr, nullptr, nullptr});
        // The casts give the list elements one common type, which the braced list in a range-for
        // needs in order to compile.
        for (StringParameter* p :
             {static_cast<StringParameter*>(&BLOCK_CALLSIGN), static_cast<StringParameter*>(&DESTINATION),
              static_cast<StringParameter*>(&CALLSIGN_2_OBJECTID), &MSFS_INSTALL_PATH, &MSFS_2024_INSTALL_PATH}) {
            p->set("");
        }
        g_callsignChoices->replace({""});
        g_msfs2020.store(true);
        g_windowRequests.block.store(false);
        // The result is dropped on purpose: taking it empties the slot, so a request left by
        // another test cannot be mistaken for a new one.
        g_windowRequests.destination.take();
        gf_resetStopState();
        g_mainWindowState.reset();
    }
    void TearDown() override
    {
        // Must happen before refData is destroyed with the fixture, otherwise the subsystems would
        // hold a pointer to a dead object.
        gf_plugSubsystems(m_previousParts);
        g_parametersFile = m_previousParametersFile;
        gf_resetStopState();
    }

    // Stands for typing into a box and pressing Enter: the text is placed in the fake port first,
    // because the handler is given nothing but the control id.
    void enter(std::uint16_t controlId, const std::string& typed)
    {
        fake.port.typedTexts[controlId] = typed;
        gf_onEditEnter(controlId);
    }
    static std::optional<std::string> saved(const std::string& name) { return testSettings::saved(name); }
    static std::string message() { return g_mainWindowState.snapshot().messageText; }
    std::string boxText(std::uint16_t controlId) { return gf_utf16ToUtf8(fake.port.controlTexts[controlId]); }

    TempDir m_dir{"bwx-editboxes"};
    ScopedFakeShellPort fake;
    FakeRefData refData;

private:
    std::filesystem::path m_previousParametersFile;
    Subsystems m_previousParts{};
};

// One session of typing: each step starts where the one before ended.
TEST_F(EditBoxes, CallsignBoxBlocksAndUnblocks)
{
    // A step holds the input and the full state expected after it. blocked is the callsign in
    // force afterwards, which for a refused entry is still the earlier one.
    struct Step {
        const char* name;
        const char* typed;
        const char* chosen; // the callsign combo's value before the step
        const char* message;
        const char* blocked;
        bool request;
        bool unblockEnabled;
        bool choiceReset;
    };
    // Lengths 3 and 9 are refused, 4 and 8 accepted, which fixes both limits. A refusal quotes the
    // text as typed and leaves KLM1234 blocked; "already set" quotes the upper-cased form.
    const Step steps[] = {
        {"nothing blocked, empty box", "", "", "", "", false, false, false},
        {"too short", "abc", "", "callsign 'abc' is not valid", "", false, false, false},
        {"blocked upper-cased", "klm1234", "", "", "KLM1234", true, true, false},
        {"same again", "klm1234", "", "callsign 'KLM1234' was already set ...", "KLM1234", false, true, false},
        {"nine characters", "abcdefghi", "", "callsign 'abcdefghi' is not valid", "KLM1234", false, true, false},
        {"empty box unblocks", "", "", "no more blocking of live aircraft 'KLM1234'", "", true, false, false},
        {"four characters", "ab12", "", "", "AB12", true, true, false},
        {"eight characters, the chosen one", "dlh42abc", "DLH42ABC", "", "DLH42ABC", true, true, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // Cleared before each step, so a request seen afterwards was made by this step.
        g_windowRequests.block.store(false);
        CALLSIGN_2_OBJECTID.set(s.chosen);
        // Two entries, so that a reset to a single entry can be told from an untouched list.
        g_callsignChoices->replace({s.chosen, "OTHER1"});
        // A marker text. Steps that expect an empty message would find "before" if the handler did
        // not clear the old one.
        gf_showMessage("before", false);

        enter(BLOCK_CALLSIGN.controlId(), s.typed);

        EXPECT_EQ(message(), s.message);
        EXPECT_EQ(BLOCK_CALLSIGN.value(), s.blocked);
        // A callsign that was never saved and one saved as empty both mean that nothing is
        // blocked, hence value_or.
        EXPECT_EQ(saved("BLOCK_CALLSIGN").value_or(""), s.blocked);
        EXPECT_EQ(g_windowRequests.block.load(), s.request);
        EXPECT_EQ(fake.port.isControlEnabled(UNBLOCK_BUTTON.controlId()), s.unblockEnabled);
        // The box is checked where the handler is expected to write the stored form back, for
        // example "klm1234" becoming "KLM1234". After a refusal its content is not checked.
        if (s.request || std::string(s.message).find("already") != std::string::npos) {
            EXPECT_EQ(boxText(BLOCK_CALLSIGN.controlId()), s.blocked);
        }
        // Blocking the very callsign that is chosen in the combo clears the choice. Only the last
        // step does this: "dlh42abc" matches DLH42ABC once upper-cased.
        EXPECT_EQ(CALLSIGN_2_OBJECTID.value(), s.choiceReset ? "" : s.chosen);
        EXPECT_EQ(g_callsignChoices->items().size(), s.choiceReset ? 1u : 2u);
    }
}

TEST_F(EditBoxes, DestinationBoxChecksTheAirportList)
{
    // rereadEnabled without a value means that the button is not checked in that step.
    struct Step {
        const char* name;
        const char* typed;
        const char* message;
        const char* destination;
        const char* handedOver; // nullptr: nothing for the worker
        std::optional<bool> rereadEnabled;
    };
    // Refused and unknown codes leave EHAM in place and hand nothing over. "Eham" is recognised as
    // the code already set, so the comparison happens after upper-casing.
    const Step steps[] = {
        {"known code", "eham", "New destination: EHAM", "EHAM", "EHAM", false},
        {"three letters", "EHA", "destination 'EHA' is not valid", "EHAM", nullptr, std::nullopt},
        {"unknown code", "ZZZZ", "destination 'ZZZZ' is unknown ...", "EHAM", nullptr, std::nullopt},
        {"same again", "Eham", "destination 'EHAM' was already set ...", "EHAM", nullptr, std::nullopt},
        {"another known code", "kjfk", "New destination: KJFK", "KJFK", "KJFK", false},
        {"empty box", "", "destination set to empty", "", nullptr, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // Forgets what the step before wrote, so old button states and box texts cannot satisfy
        // the checks below.
        fake.port.enabled.clear();
        fake.port.controlTexts.clear();

        enter(DESTINATION.controlId(), s.typed);

        EXPECT_EQ(message(), s.message);
        EXPECT_EQ(DESTINATION.value(), s.destination);
        // Taken once per step, which also leaves the slot empty for the next one.
        const auto handed = g_windowRequests.destination.take();
        if (s.handedOver == nullptr) {
            EXPECT_FALSE(handed.has_value());
        } else {
            ASSERT_TRUE(handed.has_value());
            EXPECT_EQ(handed->code, s.handedOver);
            // The position has to be that of the airport named by the code, so it is compared with
            // the list's own entry.
            EXPECT_EQ(handed->position.lat, refData.findAirport(s.handedOver)->position.lat);
            EXPECT_EQ(saved("DESTINATION"), s.handedOver);
        }
        if (s.rereadEnabled) {
            EXPECT_EQ(fake.port.isControlEnabled(REREAD_BUTTON.controlId()), *s.rereadEnabled);
        }
        if (*s.typed != '\0') {
            EXPECT_EQ(boxText(DESTINATION.controlId()), s.destination);
        }
    }
    // An empty destination is not written here.
    EXPECT_EQ(saved("DESTINATION"), "KJFK");
}

// The tree: Sim/Community, Bare, MyCommunity/Community, Lower/community.
class EditBoxInstallPath : public EditBoxes {
protected:
    void SetUp() override
    {
        // The base part has to run too, since it sets up the parameters file and the empty
        // settings these tests rely on.
        EditBoxes::SetUp();
        for (const char* folder : {"Sim/Community", "Bare", "MyCommunity/Community", "Lower/community"}) {
            std::filesystem::create_directories(m_tree / folder);
        }
    }
    std::string typed(const std::filesystem::path& relative) const { return gf_pathToUtf8(m_tree / relative); }
    // Yields the platform's own separator, a backslash on Windows, so the typed paths look like
    // what a user there would enter.
    static std::string separator() { return gf_pathToUtf8(std::filesystem::path("/").make_preferred()); }

    TempDir m_tree{"bwx-install"};
};

TEST_F(EditBoxInstallPath, AcceptsTheFolderAboveCommunity)
{
    // accepted is the folder that should be stored; no value means the path is refused.
    struct Case {
        const char* name;
        std::string typed;
        std::optional<std::string> accepted;
    };
    // The result is the folder above the community folder, without trailing separators, whichever
    // of the two was typed. For "MyCommunity/Community" only the last component may go, so a plain
    // search for the word would cut in the wrong place.
    const Case cases[] = {
        {"community folder", typed("Sim/Community"), typed("Sim")},
        {"folder holding community", typed("Sim"), typed("Sim")},
        {"trailing separator", typed("Sim/Community") + separator(), typed("Sim")},
        {"two trailing separators", typed("Sim") + separator() + separator(), typed("Sim")},
        {"lower-case community", typed("Lower/community"), typed("Lower")},
        {"community inside a folder name", typed("MyCommunity/Community"), typed("MyCommunity")},
        {"no community", typed("Bare"), std::nullopt},
        {"missing community", typed("Bare/Community"), std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto accepted = gf_acceptInstallPath(c.typed);
        EXPECT_EQ(accepted ? std::optional<std::string>(gf_pathToUtf8(*accepted)) : std::nullopt, c.accepted);
    }

    // A bare relative "Community" has no folder in front of it.
    const ScopedWorkingFolder inSim(m_tree / "Sim");
    // The working folder is Sim, where Community does exist, so the refusal comes from the missing
    // parent and not from a missing folder.
    EXPECT_FALSE(gf_acceptInstallPath("Community").has_value());
    EXPECT_FALSE(gf_acceptInstallPath("Community" + separator()).has_value());
}

TEST_F(EditBoxInstallPath, EnterStoresThePathOfTheSelectedSimulator)
{
    // saved without a value means nothing was written, while an empty string means that an empty
    // path was written.
    struct Case {
        const char* name;
        bool msfs2020;
        std::string typed;
        std::string storedBefore;
        StringParameter* target;
        std::optional<std::string> saved;
        std::string message;
        ExitReason reason;
    };
    // Clearing the box writes an empty path if one was stored before, but writes nothing if there
    // was none. Neither case asks for a restart.
    const Case cases[] = {
        {"2020 community folder", true, typed("Sim/Community"), "", &MSFS_INSTALL_PATH, typed("Sim"),
         "Community path found, Brindlewax will restart ...", ExitReason::NewSettings},
        {"2024 folder", false, typed("Sim"), "", &MSFS_2024_INSTALL_PATH, typed("Sim"),
         "Community path found, Brindlewax will restart ...", ExitReason::NewSettings},
        {"missing path", true, typed("Nowhere"), "", &MSFS_INSTALL_PATH, std::nullopt,
         "This install path does not exist: " + typed("Nowhere"), ExitReason::NotYetSet},
        {"no community", true, typed("Bare"), "", &MSFS_INSTALL_PATH, std::nullopt,
         "This path exists but is not a path to Community ...", ExitReason::NotYetSet},
        {"empty box clears the stored path", false, "", "X", &MSFS_2024_INSTALL_PATH, "", "", ExitReason::NotYetSet},
        {"empty box with nothing stored", true, "", "", &MSFS_INSTALL_PATH, std::nullopt, "", ExitReason::NotYetSet},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gf_resetStopState();
        std::error_code ignored;
        // With the file gone, a missing value below means that this case wrote nothing. The error
        // code keeps remove from throwing.
        std::filesystem::remove(g_parametersFile, ignored);
        g_msfs2020.store(c.msfs2020);
        c.target->set(c.storedBefore);
        gf_showMessage("before", false);

        enter(ALL_INSTALL_PATH.controlId(), c.typed);

        EXPECT_EQ(saved(c.target->name()), c.saved);
        // The path of the simulator that is not selected must never be written.
        EXPECT_EQ(saved(c.target == &MSFS_INSTALL_PATH ? "MSFS_2024_INSTALL_PATH" : "MSFS_INSTALL_PATH"), std::nullopt);
        EXPECT_EQ(message(), c.message);
        EXPECT_EQ(g_exitReason.load(), c.reason);
        // Only an accepted path starts the countdown, at 3; all other cases leave it at the 0 set
        // by the reset.
        EXPECT_EQ(g_restartCountdown.load(), c.reason == ExitReason::NewSettings ? 3 : 0);
    }
}

// The worker ended on "no install path": the path the user then types must
// restart the run, and a close after that must still end the program.
TEST_F(EditBoxInstallPath, TypedPathRecoversFromTheMissingPathError)
{
    // Recreates the state after the failed start: an error on display and the system error already
    // set.
    gf_showError("No install path detected");
    gf_setSystemError();

    enter(ALL_INSTALL_PATH.controlId(), typed("Sim"));

    const WindowFields fields = g_mainWindowState.snapshot();
    // The error has to go, because the window shows an error in place of a message and the restart
    // notice would stay unseen.
    EXPECT_EQ(fields.errorText, "");
    EXPECT_EQ(fields.messageText, "Community path found, Brindlewax will restart ...");
    EXPECT_EQ(saved("MSFS_INSTALL_PATH"), typed("Sim"));
    EXPECT_EQ(g_exitReason.load(), ExitReason::NewSettings);
    EXPECT_EQ(g_restartCountdown.load(), 3);
    EXPECT_TRUE(g_stopRequested.load());

    gf_requestClose();
    EXPECT_TRUE(g_closingDown.load());
}

TEST_F(EditBoxes, RefusalAfterAnErrorIsShown)
{
    // No system error is set here, just the text. A refusal must clear it too, or the user would
    // not see why the new path was turned down.
    gf_showError("No install path detected");

    enter(ALL_INSTALL_PATH.controlId(), gf_pathToUtf8(m_dir / "Nowhere"));

    EXPECT_EQ(g_mainWindowState.snapshot().errorText, "");
    EXPECT_EQ(message(), "This install path does not exist: " + gf_pathToUtf8(m_dir / "Nowhere"));
}

TEST_F(EditBoxes, ExceptionIsLoggedAndStoresNothing)
{
    const testFiles::LogCapture log("bwx-editboxes-log");
    // Makes the lookup throw in the middle of the Enter handling, before a destination is stored.
    refData.throwOnLookup = true;

    enter(DESTINATION.controlId(), "EHAM");

    EXPECT_EQ(DESTINATION.value(), "");
    EXPECT_EQ(saved("DESTINATION"), std::nullopt);
    // Exactly one line, carrying the text of the exception. The exception must also stay inside
    // gf_onEditEnter, since leaving it would fail the test.
    EXPECT_EQ(log.linesContaining("gf_onEditEnter exception airport list unreadable").size(), 1u);
}

} // namespace
