/*
 * Checks the settings objects against a fake of the window's controls and against a table of
 * expected values. The fill tests install the fake with gf_setControlPort, give a setting a
 * made-up window handle, call a fill and compare the items and selection the fake recorded. The
 * table tests walk lf_goldenTable and compare names, defaults, ranges, control ids, rows and
 * storage groups with what the objects and gf_storedParameterGroups report. Many of the settings
 * are globals shared by the tests, so scoped helpers undo port, window and value changes. The port
 * must be installed before a window is attached, because attaching registers the handle with it.
 */
#include "core/parameter.h"
#include "core/controlPort.h"
#include "core/errors.h"
#include "core/parameters.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Folds the 26 ASCII letters and nothing else: u'm' becomes u'M', while a digit or an accented
// letter comes back unchanged. The cast is needed because char16_t arithmetic is done in a wider
// integer type.
char16_t lf_foldAscii(char16_t c)
{
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// Records what settings code does to the window's controls. Only handles
// given to addWindow count as live windows.
class FakeControlPort final : public ControlPort {
public:
    // selected is an index into items; -1 means that nothing is selected, which is also the state
    // after a reset.
    struct Combo {
        std::vector<std::u16string> items;
        int selected = -1;
    };

    // The handle is only a key here and is never dereferenced, so a test may use any nonzero
    // number. Adding the same one again changes nothing.
    void addWindow(WindowHandle window) { m_windows.insert(window); }

    // Leaves the call count alone, so a fill that merely asks whether its window is alive still
    // counts as having done nothing.
    bool isWindow(WindowHandle window) override { return window != nullptr && m_windows.count(window) > 0; }
    void comboReset(WindowHandle combo) override
    {
        ++calls;
        // A fresh Combo drops the items and sets the selection back to -1. Without this a second
        // fill would append to the first one's items, and an old selection would survive a value
        // that matches nothing.
        combos[combo] = {};
    }
    void comboAdd(WindowHandle combo, const std::u16string& text) override
    {
        ++calls;
        combos[combo].items.push_back(text);
    }
    void comboSetCurSel(WindowHandle combo, int index) override
    {
        ++calls;
        // Stored without a range check, so a wrong index reaches the test's comparison as it was
        // given.
        combos[combo].selected = index;
    }
    // Like CB_SELECTSTRING: the first item that begins with the text, case
    // ignored; without a match the selection stays as it is.
    void comboSelectPrefix(WindowHandle combo, const std::u16string& text) override
    {
        ++calls;
        Combo& box = combos[combo];
        for (std::size_t i = 0; i < box.items.size(); ++i) {
            const std::u16string& item = box.items[i];
            // The length test has to come first: std::equal walks the whole text and would run
            // past the end of a shorter item. An empty text passes for the first item.
            if (item.size() >= text.size() &&
                std::equal(text.begin(), text.end(), item.begin(),
                           [](char16_t a, char16_t b) { return lf_foldAscii(a) == lf_foldAscii(b); })) {
                box.selected = static_cast<int>(i);
                return;
            }
        }
    }
    void setCheck(WindowHandle checkbox, bool checked) override
    {
        ++calls;
        checks[checkbox] = checked;
    }
    void setControlText(std::uint16_t controlId, const std::u16string& text) override
    {
        ++calls;
        texts[controlId] = text;
    }

    // Tests that expect a fill to keep its hands off compare this with 0. It adds up over the life
    // of the fake and is not reset between rounds.
    int calls = 0; // every call but isWindow
    // The tests read this with operator[], which creates a missing entry: a box that was never
    // filled shows up as no items and selection -1, not as an error.
    std::map<WindowHandle, Combo> combos;
    std::map<WindowHandle, bool> checks;
    std::map<std::uint16_t, std::u16string> texts;

private:
    std::set<WindowHandle> m_windows;
};

// Installs the fake for one test.
class InstalledPort {
public:
    InstalledPort() { gf_setControlPort(&port); }
    // The destructor body runs before the member port is destroyed, so the settings code loses the
    // pointer while the fake still exists.
    ~InstalledPort() { gf_setControlPort(nullptr); }
    // A copy's destructor would uninstall the port while the first object is still in use, so
    // copying is ruled out.
    InstalledPort(const InstalledPort&) = delete;
    InstalledPort& operator=(const InstalledPort&) = delete;

    FakeControlPort port;
};

// Gives a global setting a live window for one test.
class AttachedWindow {
public:
    // The window is made live in the fake before the setting learns of it. The control is held by
    // reference and must outlive this object.
    AttachedWindow(ParameterControl& control, FakeControlPort& port, std::uintptr_t id)
        : m_control(control), m_window(reinterpret_cast<WindowHandle>(id))
    {
        port.addWindow(m_window);
        m_control.setWindow(m_window);
    }
    // Only the setting forgets the handle; the fake still counts it as a live window. That is
    // harmless because the fake goes away with the test.
    ~AttachedWindow() { m_control.setWindow(nullptr); }
    AttachedWindow(const AttachedWindow&) = delete;
    AttachedWindow& operator=(const AttachedWindow&) = delete;

    WindowHandle window() const { return m_window; }

private:
    ParameterControl& m_control;
    WindowHandle m_window;
};

// Puts a global setting's value back after a test.
template <class P>
class RestoredValue {
public:
    explicit RestoredValue(P& parameter) : m_parameter(parameter), m_saved(parameter.value()) {}
    // Runs also when a failed check or an exception leaves the test early, so the next test
    // doesn't start with a leftover value.
    ~RestoredValue() { m_parameter.set(m_saved); }
    RestoredValue(const RestoredValue&) = delete;
    RestoredValue& operator=(const RestoredValue&) = delete;

private:
    P& m_parameter;
    // The type follows whatever value() returns, which lets one template serve number settings
    // such as RANGE and text settings such as SIM_CHOICE.
    decltype(std::declval<P&>().value()) m_saved;
};

// Turns each char into one UTF-16 unit without decoding, so "40" gives two units. Text beyond
// ASCII would need a real conversion.
std::vector<std::u16string> lf_wide(const std::vector<std::string>& texts)
{
    std::vector<std::u16string> wide;
    for (const auto& t : texts) {
        wide.emplace_back(t.begin(), t.end()); // ASCII only
    }
    return wide;
}

// A window can be missing in two ways, a null handle or a handle that no longer belongs to a
// window, and in both the fill must return quietly without sending anything to the control.
TEST(Parameter, FillWithoutLiveWindowDoesNothing)
{
    InstalledPort installed;
    // This number is never passed to addWindow, so the fake's isWindow answers false for it
    // although it isn't null.
    const auto stale = reinterpret_cast<WindowHandle>(std::uintptr_t{0x5A1E});
    struct Case {
        const char* name;
        ParameterControl& control;
        // A callable, because two of the cases fill through a member and the third through a free
        // function.
        std::function<void()> fill;
    };
    const Case cases[] = {
        {"int combo", RANGE, [] { RANGE.fillComboBox(); }},
        {"string combo", SIM_CHOICE, [] { SIM_CHOICE.fillComboBox(); }},
        {"shared string combo", CALLSIGN_2_OBJECTID, [] { gf_fillCallsignObjectIdCombo(); }},
    };
    for (const auto& c : cases) {
        for (const WindowHandle window : {WindowHandle{nullptr}, stale}) {
            SCOPED_TRACE(fmt::format("{}, {}", c.name, window == nullptr ? "no window yet" : "window gone"));
            c.control.setWindow(window);
            EXPECT_NO_THROW(c.fill());
            // The settings are global, so the stale handle must not stay behind for the next round
            // or the next test.
            c.control.setWindow(nullptr);
            EXPECT_EQ(installed.port.calls, 0);
        }
    }
}

// Fills the same box once per value, so the rounds also show that each fill starts from an empty
// box: leftovers would make the item list too long.
TEST(Parameter, IntComboFillSelectsTheValueOnlyWhenItIsAChoice)
{
    InstalledPort installed;
    AttachedWindow combo(RANGE, installed.port, 0x100);
    RestoredValue restore(RANGE);
    const std::vector<std::string> items{"2",  "3",  "4",  "5",  "6",  "8",  "10", "12", "14", "16",
                                         "18", "20", "25", "30", "35", "40", "50", "65", "80", "100"};
    struct Case {
        const char* name;
        std::int32_t value;
        int selected;
    };
    // The expected index counts from 0 in the list above: 40 is the sixteenth item, hence 15, and
    // 100 is the twentieth, hence 19. 7 lies between 6 and 8 and must not be moved to a neighbour.
    const Case cases[] = {
        {"default", 40, 15}, {"first", 2, 0}, {"last", 100, 19}, {"between choices", 7, -1}, {"outside", 500, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // set takes the number as it is, even 500 with a maximum of 100. setClamped would turn it
        // into 100, and the case would then select the last item.
        RANGE.set(c.value);
        RANGE.fillComboBox();
        const auto& box = installed.port.combos[combo.window()];
        EXPECT_EQ(box.items, lf_wide(items));
        EXPECT_EQ(box.selected, c.selected);
        EXPECT_EQ(RANGE.value(), c.value); // a fill never changes the value
    }
}

// The limits come from the two ends of the choice list, so a list must be given in rising order
// for them to make sense.
TEST(Parameter, IntComboTakesLimitsFromItsChoices)
{
    InstalledPort installed;
    struct Case {
        const char* name;
        std::vector<std::int32_t> choices;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"one to four", {1, 2, 3, 4}, {"1", "2", "3", "4"}},
        {"negative first", {-5, 0, 1000}, {"-5", "0", "1000"}},
        {"single", {7}, {"7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IntComboParameter combo{"COMBO", c.choices.front(), 32000, 10, c.choices};
        EXPECT_EQ(combo.minimum(), c.choices.front());
        EXPECT_EQ(combo.maximum(), c.choices.back());
        EXPECT_EQ(combo.value(), c.choices.front());
        // One step beyond each end must land on that end: for 1 to 4, 5 becomes 4 and 0 becomes 1.
        // With the single choice 7, both 8 and 6 become 7.
        combo.setClamped(c.choices.back() + 1);
        EXPECT_EQ(combo.value(), c.choices.back());
        combo.setClamped(c.choices.front() - 1);
        EXPECT_EQ(combo.value(), c.choices.front());

        // Declared after combo and so destroyed before it, which its destructor needs to clear the
        // window. The last clamp left the first choice as the value, so the fill below selects
        // index 0.
        AttachedWindow window(combo, installed.port, 0x200);
        combo.fillComboBox();
        EXPECT_EQ(installed.port.combos[window.window()].items, lf_wide(c.items));
        EXPECT_EQ(installed.port.combos[window.window()].selected, 0);
    }
}

// The value is matched as a prefix of the items, not as a whole text, and the stored value keeps
// its own spelling whatever gets selected.
TEST(Parameter, StringComboFillSelectsFirstItemBeginningWithValue)
{
    InstalledPort installed;
    AttachedWindow combo(SIM_CHOICE, installed.port, 0x300);
    RestoredValue restore(SIM_CHOICE);
    struct Case {
        const char* value;
        int selected;
    };
    // "msfs" fits both items and takes the first. "Msfs 2024" fits only the second, as case is
    // ignored. "MSFS 2024 extra" is longer than either item, so it can't be a prefix of one.
    const Case cases[] = {
        {"MSFS 2020", 0}, {"msfs", 0}, {"Msfs 2024", 1}, {"MSFS 2024 extra", -1}, {"X-Plane", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        SIM_CHOICE.set(c.value);
        SIM_CHOICE.fillComboBox();
        const auto& box = installed.port.combos[combo.window()];
        EXPECT_EQ(box.items, lf_wide({"MSFS 2020", "MSFS 2024"}));
        EXPECT_EQ(box.selected, c.selected);
        EXPECT_EQ(SIM_CHOICE.value(), c.value);
    }
}

TEST(Parameter, StringComboWithInvalidValueThrowsBeforeTouchingTheBox)
{
    InstalledPort installed;
    AttachedWindow combo(SIM_CHOICE, installed.port, 0x310);
    RestoredValue restore(SIM_CHOICE);
    // The byte 0xFF can't occur in valid UTF-8. set accepts it, so the failure appears only when
    // the fill converts the value for the control.
    SIM_CHOICE.set("MSFS \xFF");
    EXPECT_THROW(SIM_CHOICE.fillComboBox(), win32::Utf8ConversionException);
    // No call at all means the conversion came before the reset. In the other order the exception
    // would leave the user with an emptied box.
    EXPECT_EQ(installed.port.calls, 0);
}

TEST(Parameter, CallsignComboShowsTheSharedList)
{
    InstalledPort installed;
    AttachedWindow combo(CALLSIGN_2_OBJECTID, installed.port, 0x400);
    // A destructor does the cleanup so that the shared list is put back even if the test ends
    // early. It returns to one empty entry, the content the first fill below expects.
    struct RestoreList {
        ~RestoreList() { g_callsignChoices->replace({""}); }
    } restoreList;
    // Compares which list the setting holds, not what is in it: with a copy, the replace further
    // down would not reach the setting.
    EXPECT_EQ(CALLSIGN_2_OBJECTID.choices(), g_callsignChoices);

    gf_fillCallsignObjectIdCombo();
    EXPECT_EQ(installed.port.combos[combo.window()].items, lf_wide({""}));

    // The engine refills the list it shares with the setting, on its own thread.
    g_callsignChoices->replace({"DLH4AB 1234", "BAW12 77"});
    // Two items, not three, show that the empty entry of the first fill was cleared away.
    gf_fillCallsignObjectIdCombo();
    EXPECT_EQ(installed.port.combos[combo.window()].items, lf_wide({"DLH4AB 1234", "BAW12 77"}));
}

// How parameters.xml stores a setting.
enum class Stored { No, Bool, Checkbox, Int, IntWithControl, String, StringWithControl };

// Renders the default of whichever kind of setting this is. Combo settings need no branch of their
// own, because the number and text combos also pass as IntParameter and StringParameter.
std::string lf_defaultText(const Parameter& p)
{
    if (const auto* i = dynamic_cast<const IntParameter*>(&p)) {
        return fmt::format("{}", i->defaultValue());
    }
    if (const auto* b = dynamic_cast<const BoolParameter*>(&p)) {
        return b->defaultValue() ? "true" : "false";
    }
    if (const auto* s = dynamic_cast<const StringParameter*>(&p)) {
        return s->defaultValue();
    }
    if (const auto* f = dynamic_cast<const FloatParameter*>(&p)) {
        return fmt::format("{}", f->defaultValue());
    }
    // Buttons and other objects without a default give the same text as a string setting whose
    // default is empty.
    return "";
}

// "min..max" for numbers, followed by the choices of a combo box.
std::string lf_rangeText(const Parameter& p)
{
    // Must come before the plain IntParameter test, which a combo passes too. MATCHING_DEPTH would
    // otherwise give "1..4" and lose its "[1,2,3,4]".
    if (const auto* c = dynamic_cast<const IntComboParameter*>(&p)) {
        return fmt::format("{}..{} [{}]", c->minimum(), c->maximum(), fmt::join(c->choices(), ","));
    }
    if (const auto* i = dynamic_cast<const IntParameter*>(&p)) {
        return fmt::format("{}..{}", i->minimum(), i->maximum());
    }
    // Whole numbers print without a fraction, so a maximum of 24 hours gives "24" while the
    // minimum gives "0.5".
    if (const auto* f = dynamic_cast<const FloatParameter*>(&p)) {
        return fmt::format("{}..{} [{}]", f->minimum(), f->maximum(), fmt::join(f->choices(), ","));
    }
    if (const auto* s = dynamic_cast<const StringComboParameter*>(&p)) {
        // Joined with a bar because a choice may itself contain commas, as "AIG, FSLTL, JF" does.
        return fmt::format("[{}]", fmt::join(s->choices(), "|"));
    }
    // Reached by switches, plain texts and buttons, and by CALLSIGN_2_OBJECTID, whose choices live
    // in a shared list that changes at run time.
    return "";
}

struct GoldenRow {
    // A reference to the global object itself. Its address is what lf_storedAs uses as key, so a
    // copy would never be found there.
    const Parameter& object;
    // The name the object reports, which can differ from the variable: LAST_EPOCH_TIME carries a
    // colon at its end, and buttons report their caption.
    const char* name;
    const char* defaultText;
    const char* range;
    int controlId; // 0: no control
    int row;
    Stored stored;
};

// The rows keep c_str() pointers into these four strings, so they must stay alive and unchanged as
// long as the table.
const std::string COUNTS = "0..500 [0,10,25,50,75,100,500]";
const std::string PERCENTS = "0..100 [0,5,10,15,20,25,30,35,40,45,50,55,60,65,70,75,80,85,90,95,100]";
const std::string HOURS = "0.5..24 [0.5,1,1.5,2,2.5,3,3.5,4,4.5,5,6,7,8,9,10,12,15,18,21,24]";
const std::string PACKAGES =
    "[AIG, FSLTL, JF|AIG, JF, FSLTL|FSLTL, AIG, JF|FSLTL, JF, AIG|JF, AIG, FSLTL|JF, FSLTL, AIG]";

// The table is built on the first call, while a test is running, when the strings above and the
// global settings have been constructed. At namespace scope it would depend on the order in which
// files are initialised.
const std::vector<GoldenRow>& lf_goldenTable()
{
    using S = Stored;
    static const std::vector<GoldenRow> table{
        {RANGE, "RANGE", "40", "2..100 [2,3,4,5,6,8,10,12,14,16,18,20,25,30,35,40,50,65,80,100]", 32818, 231,
         S::IntWithControl},
        {AUTO_RANGE, "AUTO_RANGE", "true", "", 32819, 231, S::Checkbox},
        {AR_ABOVE_HEIGHT, "AR_ABOVE_HEIGHT", "48000",
         "18000..48000 [18000,21000,24000,27000,30000,33000,36000,39000,42000,45000,48000]", 32820, 231,
         S::IntWithControl},
        {AIRBORNE_ONLY, "AIRBORNE_ONLY", "false", "", 32821, 231, S::Checkbox},
        {AUTO_RANGE_ABOVE_HEIGHT, "AUTO_RANGE_ABOVE_HEIGHT", "49000", "18000..49000", 0, 0, S::Int},
        {LATERAL_RANGE, "LATERAL_RANGE", "40", "2..100", 0, 0, S::Int},
        {MAX_LIVE_SEL, "MAX_LIVE_SEL", "500", COUNTS.c_str(), 32847, 315, S::IntWithControl},
        {MAX_LIVE, "MAX_LIVE", "-1", "-1..300", 0, 0, S::Int},
        {MAX_PARK_SEL, "MAX_PARK_SEL", "500", COUNTS.c_str(), 32846, 315, S::IntWithControl},
        {CUSTOM_MAX_PARK, "CUSTOM_MAX_PARK", "-1", "-1..500", 0, 0, S::Int},
        {STRAIGHT_PBS_ONLY, "STRAIGHT_PBS_ONLY", "false", "", 32856, 315, S::Checkbox},
        {parking_percentage, "parking_percentage", "0", PERCENTS.c_str(), 32848, 371, S::No},
        {CUSTOM_PARKING_PERCENTAGE, "CUSTOM_PARKING_PERCENTAGE", "-1", "-1..100", 0, 0, S::Int},
        {INITIAL_LOAD_ONLY, "INITIAL_LOAD_ONLY", "false", "", 32850, 371, S::Checkbox},
        {PARK_SOFT, "PARK_SOFT", "true", "", 32851, 371, S::Checkbox},
        {PARK_FAKE, "PARK_FAKE", "false", "", 32852, 371, S::Checkbox},
        {MAX_FIT, "MAX_FIT", "47", "0..47", 32853, 371, S::IntWithControl},
        {WEEK, "WEEK", "false", "", 32854, 371, S::Checkbox},
        {MAX_FIT_FL, "MAX_FIT_FL", "21", HOURS.c_str(), 32855, 371, S::No},
        {LEARN_SOFT, "LEARN_SOFT", "true", "", 32777, 175, S::Checkbox},
        {NAV_LIGHTS_WHILE_PARKED, "NAV_LIGHTS_WHILE_PARKED", "true", "", 32778, 175, S::Checkbox},
        {SCAN_AIRPORTS, "SCAN_AIRPORTS", "true", "", 32801, 175, S::Checkbox},
        {LOG, "LOG", "true", "", 32779, 147, S::Checkbox},
        {ALWAYS_ON_TOP, "ALWAYS_ON_TOP", "false", "", 32771, 147, S::Checkbox},
        {SCAN_LIVERIES, "SCAN_LIVERIES", "true", "", 32797, 147, S::Checkbox},
        {LIG_AUTOMATIC, "LIG_AUTOMATIC", "true", "", 32798, 147, S::Checkbox},
        {LIG_PRIORITIZE, "LIG_PRIORITIZE", "false", "", 32799, 147, S::Checkbox},
        {SUPPRESS_STUB, "SUPPRESS_STUB", "true", "", 32800, 147, S::Checkbox},
        {AI_PACKAGE_SELECTOR, "AI_PACKAGE_SELECTOR", "AIG, FSLTL, JF", PACKAGES.c_str(), 32790, 147, S::String},
        {AI_PACKAGE_ORDER, "AI_PACKAGE_ORDER", "1", "1..6", 0, 0, S::Int},
        {MATCHING_DEPTH, "MATCHING_DEPTH", "4", "1..4 [1,2,3,4]", 32808, 203, S::IntWithControl},
        {LIGHT_AIRCRAFT, "LIGHT_AIRCRAFT", "true", "", 32809, 203, S::Checkbox},
        {HELICOPTERS, "HELICOPTERS", "true", "", 32810, 203, S::Checkbox},
        {HIGH_PERF_AIRCRAFT, "HIGH_PERF_AIRCRAFT", "true", "", 32811, 203, S::Checkbox},
        {AEROWINX, "AEROWINX", "false", "", 32775, 203, S::Checkbox},
        {GUID_CHANGES, "GUID_CHANGES", "true", "", 32773, 203, S::Checkbox},
        {SIM_CHOICE, "SIM_CHOICE", "MSFS 2020", "[MSFS 2020|MSFS 2024]", 32789, 119, S::StringWithControl},
        {MSFS_2020, "MSFS_2020", "false", "", 0, 0, S::Bool},
        {ALL_INSTALL_PATH, "ALL_INSTALL_PATH", "", "", 32788, 119, S::No},
        {MSFS_INSTALL_PATH, "MSFS_INSTALL_PATH", "", "", 0, 0, S::String},
        {MSFS_2024_INSTALL_PATH, "MSFS_2024_INSTALL_PATH", "", "", 0, 0, S::String},
        {BLOCK_CALLSIGN, "BLOCK_CALLSIGN", "", "", 32828, 259, S::StringWithControl},
        {CALLSIGN_2_OBJECTID, "CALLSIGN_2_OBJECTID", "", "", 32831, 259, S::No},
        {COLLISION_USER_AIR, "COLLISION_USER_AIR", "true", "", 32833, 287, S::Checkbox},
        {COLLISION_USER_GND, "COLLISION_USER_GND", "true", "", 32834, 287, S::Checkbox},
        {COLLISION_LIVE_PARKED_GND, "COLLISION_LIVE_PARKED_GND", "false", "", 32835, 287, S::Checkbox},
        {DESTINATION, "DESTINATION", "", "", 32839, 343, S::String},
        {AIRP_RANGE, "AIRP_RANGE", "20", "5..30 [5,10,15,20,25,30]", 32840, 343, S::IntWithControl},
        {AIRPORT_RANGE, "AIRPORT_RANGE", "20", "8..30", 0, 0, S::Int},
        {AIRP_HEIGHT, "AIRP_HEIGHT", "18000",
         "2000..48000 [2000,4000,6000,8000,10000,12000,14000,16000,18000,36000,48000]", 32841, 343, S::IntWithControl},
        {AIRPORT_HEIGHT, "AIRPORT_HEIGHT", "18000", "2000..45000", 0, 0, S::Int},
        {HOLDING_THRESHOLD_METERS, "HOLDING_THRESHOLD_METERS", "250", "10..4000", 0, 0, S::Int},
        {MAX_HOLDING_MINUTES, "MAX_HOLDING_MINUTES", "20", "1..60", 0, 0, S::Int},
        {LAST_EPOCH_TIME, "LAST_EPOCH_TIME:", "0", "0..2147483647", 0, 0, S::Int},
        {RANDOM, "RANDOM", "true", "", 0, 0, S::Bool},
        {PORT_NUMBER, "PORT_NUMBER", "10747", "", 0, 0, S::String},
        {PROGRAM_VERSION, "PROGRAM_VERSION", "", "", 0, 0, S::String},
        {PROGRAM_INSTALL_PATH, "PROGRAM_INSTALL_PATH", "", "", 0, 0, S::String},
        {DBASE_VERSION, "DBASE_VERSION", "", "", 0, 0, S::String},
        {AIG_VERSION, "AIG_VERSION", "", "", 0, 0, S::String},
        {AIRPORTS_VERSION, "AIRPORTS_VERSION", "", "", 0, 0, S::String},
        {MYSIMADDON24_VERSION, "MYSIMADDON24_VERSION", "", "", 0, 0, S::String},
        {lfolder0, "lfolder0", "", "", 0, 0, S::String},
        {lfolder1, "lfolder1", "", "", 0, 0, S::String},
        {lfolder2, "lfolder2", "", "", 0, 0, S::String},
        {lfolder3, "lfolder3", "", "", 0, 0, S::String},
        {lfolder4, "lfolder4", "", "", 0, 0, S::String},
        {lfolder5, "lfolder5", "", "", 0, 0, S::String},
        {lfolder6, "lfolder6", "", "", 0, 0, S::String},
        {lfolder7, "lfolder7", "", "", 0, 0, S::String},
        {lfolder8, "lfolder8", "", "", 0, 0, S::String},
        {lfolder9, "lfolder9", "", "", 0, 0, S::String},
        {MAIN_WINDOW_X, "MAIN_WINDOW_X", "400", "-30000..30000", 0, 0, S::Int},
        {MAIN_WINDOW_Y, "MAIN_WINDOW_Y", "20", "-30000..30000", 0, 0, S::Int},
        {author, "author", "", "", 0, 0, S::No},
        {date, "date", "", "", 0, 0, S::No},
        {version, "version", "", "", 0, 0, S::No},
        {MSFS, "MSFS", "", "", 0, 0, S::No},
        {FLUSH_STATIC_BUTTON, "Flush static", "", "", 32858, 369, S::No},
        {REREAD_BUTTON, "Re-read", "", "", 32838, 341, S::No},
        {BLOCK_BUTTON, "Block", "", "", 32832, 257, S::No},
        {UNBLOCK_BUTTON, "Unblock", "", "", 32829, 257, S::No},
        {CS_OID_BUTTON, "cs->oid:", "", "", 32830, 257, S::No},
    };
    return table;
}

// Turns the six groups into one lookup by object address. A setting that appears in no group is
// absent from the result, which callers read as Stored::No.
std::map<const Parameter*, Stored> lf_storedAs()
{
    const ParameterGroups g = gf_storedParameterGroups();
    std::map<const Parameter*, Stored> stored;
    // Takes each group as auto, since the groups needn't hold the same pointer type; all that is
    // needed is that an element converts to const Parameter*.
    const auto add = [&stored](const auto& group, Stored how) {
        for (const Parameter* p : group) {
            EXPECT_NE(p, nullptr);
            // emplace keeps the first entry and reports false on a repeat, so a setting listed
            // twice fails here instead of silently changing its group.
            EXPECT_TRUE(stored.emplace(p, how).second) << p->name() << " is in two groups";
        }
    };
    add(g.bools, Stored::Bool);
    add(g.checkboxes, Stored::Checkbox);
    add(g.ints, Stored::Int);
    add(g.intsWithControl, Stored::IntWithControl);
    add(g.strings, Stored::String);
    add(g.stringsWithControl, Stored::StringWithControl);
    return stored;
}

// Works in both directions: each row is looked up among the stored settings, and the final count
// catches a stored setting that has no row. A new stored setting therefore needs a row in the
// table.
TEST(Parameters, TableMatchesGolden)
{
    const auto storedAs = lf_storedAs();
    std::size_t storedRows = 0;
    for (const auto& r : lf_goldenTable()) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.object.name(), r.name);
        EXPECT_EQ(lf_defaultText(r.object), r.defaultText);
        EXPECT_EQ(lf_rangeText(r.object), r.range);
        // Not every setting has a control. For those the cast gives null, and 0 stands in for both
        // id and row, as in the table.
        const auto* control = dynamic_cast<const ParameterControl*>(&r.object);
        EXPECT_EQ(control != nullptr ? control->controlId() : 0, r.controlId);
        EXPECT_EQ(control != nullptr ? control->row() : 0, r.row);
        const auto found = storedAs.find(&r.object);
        EXPECT_EQ(found != storedAs.end() ? found->second : Stored::No, r.stored);
        storedRows += r.stored != Stored::No ? 1 : 0;
    }
    EXPECT_EQ(storedRows, storedAs.size()) << "a stored setting is missing from the golden table";
}

TEST(Parameters, ControlIdsAreUnique)
{
    std::set<int> ids;
    for (const auto& r : lf_goldenTable()) {
        // 0 stands for no control and appears in many rows, so it would be reported as a
        // duplicate.
        if (r.controlId == 0) {
            continue;
        }
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(ids.insert(r.controlId).second) << "id used twice: " << r.controlId;
        // The bounds are the lowest and highest ids in the table, ALWAYS_ON_TOP and
        // FLUSH_STATIC_BUTTON. A control added outside them needs the bounds moved.
        EXPECT_GE(r.controlId, 32771);
        EXPECT_LE(r.controlId, 32858);
    }
}

TEST(Parameters, DerivedValuesAtStart)
{
    EXPECT_EQ(g_rangeNm.load(), 40.0);
    // The default range of 40 nautical miles at 1852 metres each: 40 * 1852 = 74080.
    EXPECT_EQ(g_rangeMetres.load(), 74080);
}

// The vectors are compared element by element, so swapping two names fails just as a missing one
// does.
TEST(Parameters, AirportParamNamesInFileOrder)
{
    const std::vector<std::string> expected{
        "LATERAL_RANGE", "AUTO_RANGE", "INITIAL_LOAD_ONLY", "PARK_SOFT", "PARK_FAKE", "parking_percentage",
        "MAX_FIT",       "WEEK",       "LEARN_SOFT",        "MAX_LIVE"};
    EXPECT_EQ(g_airportParamNames, expected);
}

// The sizes add up to 70 settings. Moving one between groups changes two of these numbers and its
// row in the golden table.
TEST(Parameters, StoredGroups)
{
    const ParameterGroups g = gf_storedParameterGroups();
    EXPECT_EQ(g.bools.size(), 2u);
    EXPECT_EQ(g.checkboxes.size(), 24u);
    EXPECT_EQ(g.ints.size(), 13u);
    EXPECT_EQ(g.intsWithControl.size(), 8u);
    EXPECT_EQ(g.strings.size(), 21u);
    EXPECT_EQ(g.stringsWithControl.size(), 2u);

    std::set<std::string> names;
    for (const auto& [parameter, how] : lf_storedAs()) {
        names.insert(parameter->name());
    }
    // These four have a control on the window but belong to no stored group. The check goes by
    // name, so a second object with the same name would be caught as well.
    for (const char* unstored : {"MAX_FIT_FL", "ALL_INSTALL_PATH", "parking_percentage", "CALLSIGN_2_OBJECTID"}) {
        SCOPED_TRACE(unstored);
        EXPECT_EQ(names.count(unstored), 0u);
    }
}

} // namespace
