// The main window under Wine: its controls, its messages and its port.
#include "app/win32/shellWindow.h"
#include "app/shellState.h"
#include "app/worker.h"
#include "core/fileUtil.h"
#include "core/parameters.h"
#include "core/stopState.h"
#include "core/textConvert.h"
#include "tests/support/fakeSubsystems.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tests/support/testWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The tests create the real main window on their own thread, drive it with window messages and
// compare its controls, the parameter objects and the saved parameters.xml. The fixture redirects
// the parameters file and the log into a temporary folder and installs the port before
// openWindow() is called; closeWindow() ends the window and clears the thread's message queue.
// Tests that need the program's message loop run it through lf_runLoopFor, whose watchdog turns a
// hang into a failed exit code. Parameters and flags are globals, so their values outlive the
// window that showed them.
constexpr wchar_t TITLE[] = L"BrindlewaxShellTest";
constexpr WPARAM TIMED_OUT = 99; // exit code of a loop the watchdog ended

// Check boxes and push buttons share the window class "Button"; they are kept apart here because a
// new window enables the former and disables the latter.
enum class Kind { CheckBox, Edit, Button, Combo };
// Positions are pixels in the main window's client area, as placeOf() reports them.
struct ExpectedControl {
    std::uint16_t id;
    Kind kind;
    int x, y;
    int width, height; // combo boxes: the opened list's height
};

// The option panel's layout as the user sees it.
const ExpectedControl EXPECTED_CONTROLS[] = {
    {32789, Kind::Combo, 5, 114, 105, 80},     // SIM_CHOICE
    {32788, Kind::Edit, 111, 119, 1200, 16},   // ALL_INSTALL_PATH
    {32797, Kind::CheckBox, 5, 149, 12, 12},   // SCAN_LIVERIES
    {32798, Kind::CheckBox, 217, 149, 12, 12}, // LIG_AUTOMATIC
    {32790, Kind::Combo, 308, 142, 125, 144},  // AI_PACKAGE_SELECTOR
    {32799, Kind::CheckBox, 450, 149, 12, 12}, // LIG_PRIORITIZE
    {32800, Kind::CheckBox, 536, 149, 12, 12}, // SUPPRESS_STUB
    {32779, Kind::CheckBox, 652, 149, 12, 12}, // LOG
    {32771, Kind::CheckBox, 748, 149, 12, 12}, // ALWAYS_ON_TOP
    {32801, Kind::CheckBox, 5, 177, 12, 12},   // SCAN_AIRPORTS
    {32778, Kind::CheckBox, 652, 177, 12, 12}, // NAV_LIGHTS_WHILE_PARKED
    {32777, Kind::CheckBox, 748, 177, 12, 12}, // LEARN_SOFT
    {32808, Kind::Combo, 217, 198, 40, 120},   // MATCHING_DEPTH
    {32809, Kind::CheckBox, 323, 205, 12, 12}, // LIGHT_AIRCRAFT
    {32810, Kind::CheckBox, 430, 205, 12, 12}, // HELICOPTERS
    {32811, Kind::CheckBox, 536, 205, 12, 12}, // HIGH_PERF_AIRCRAFT
    {32775, Kind::CheckBox, 652, 205, 12, 12}, // AEROWINX
    {32773, Kind::CheckBox, 748, 205, 12, 12}, // GUID_CHANGES
    {32818, Kind::Combo, 217, 226, 50, 200},   // RANGE
    {32819, Kind::CheckBox, 323, 233, 12, 12}, // AUTO_RANGE
    {32820, Kind::Combo, 455, 226, 70, 230},   // AR_ABOVE_HEIGHT
    {32821, Kind::CheckBox, 572, 233, 12, 12}, // AIRBORNE_ONLY
    {32834, Kind::CheckBox, 217, 289, 12, 12}, // COLLISION_USER_GND
    {32833, Kind::CheckBox, 323, 289, 12, 12}, // COLLISION_USER_AIR
    {32835, Kind::CheckBox, 430, 289, 12, 12}, // COLLISION_LIVE_PARKED_GND
    {32828, Kind::Edit, 107, 259, 100, 16},    // BLOCK_CALLSIGN
    {32829, Kind::Button, 223, 257, 60, 20},   // "Unblock"
    {32830, Kind::Button, 305, 257, 60, 20},   // "cs->oid:"
    {32831, Kind::Combo, 375, 254, 100, 300},  // CALLSIGN_2_OBJECTID
    {32832, Kind::Button, 576, 257, 60, 20},   // "Block"
    {32846, Kind::Combo, 323, 310, 55, 144},   // MAX_PARK_SEL
    {32847, Kind::Combo, 536, 310, 55, 144},   // MAX_LIVE_SEL
    {32839, Kind::Edit, 217, 343, 50, 16},     // DESTINATION
    {32840, Kind::Combo, 353, 338, 45, 144},   // AIRP_RANGE
    {32841, Kind::Combo, 566, 338, 70, 230},   // AIRP_HEIGHT
    {32856, Kind::CheckBox, 652, 317, 12, 12}, // STRAIGHT_PBS_ONLY
    {32852, Kind::CheckBox, 5, 373, 12, 12},   // PARK_FAKE
    {32854, Kind::CheckBox, 71, 373, 12, 12},  // WEEK
    {32851, Kind::CheckBox, 151, 373, 12, 12}, // PARK_SOFT
    {32848, Kind::Combo, 323, 366, 50, 200},   // parking_percentage
    {32850, Kind::CheckBox, 430, 373, 12, 12}, // INITIAL_LOAD_ONLY
    {32855, Kind::Combo, 566, 366, 60, 300},   // MAX_FIT_FL
    {32838, Kind::Button, 758, 341, 90, 20},   // "Re-read"
    {32858, Kind::Button, 758, 369, 90, 20},   // "Flush static"
};

const wchar_t* lf_className(Kind kind)
{
    switch (kind) {
    case Kind::CheckBox: return L"Button";
    case Kind::Edit: return L"Edit";
    case Kind::Button: return L"Button";
    case Kind::Combo: return L"ComboBox";
    }
    // Reached only for a value outside the enumeration; the switch returns for each named kind.
    return L"";
}

std::wstring lf_windowText(HWND window)
{
    // GetWindowTextW also writes a terminator, hence one character more than the length. The
    // resize to the copied count drops it again: "klm" needs a buffer of 4 and ends with size 3.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring lf_comboSelection(HWND combo)
{
    const LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    // An empty list and a list without a selection both end here, so "(none)" stands for either.
    if (index == CB_ERR) {
        return L"(none)";
    }
    // CB_GETLBTEXTLEN leaves out the terminator that CB_GETLBTEXT writes; without the extra
    // character the message would write past the text's length.
    std::wstring text(static_cast<std::size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, index, 0)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

// How far down from the combo box's top its opened list reaches: the height
// it was created with. Windows reports the dropped rectangle from the box's
// top; Wine reports the list alone, which hangs below the closed box.
int lf_comboListReach(HWND combo)
{
    RECT closed{};
    GetWindowRect(combo, &closed);
    RECT dropped{};
    SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    // Only Wine's ntdll exports wine_get_version, so finding it tells the two platforms apart.
    const bool underWine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    // Under Wine the closed box's height is added to get the same measure as on Windows: a closed
    // box of 24 and a list of 56 would give a reach of 80.
    return (dropped.bottom - dropped.top) + (underWine ? closed.bottom - closed.top : 0);
}

// The value parameters.xml holds for a setting; empty when it has none.
std::string lf_savedValue(const std::string& name)
{
    // The file is read again on each call, so a match proves that the value was saved and not
    // merely set in memory.
    pugi::xml_document document;
    gf_loadXmlFile(document, g_parametersFile);
    // pugixml returns empty nodes for missing ones, so a document without the "parameters" root
    // gives no iterations and the result is empty.
    for (pugi::xml_node entry : document.child("parameters").children("parameter")) {
        if (name == entry.attribute("name").value()) {
            // The first entry of that name wins. A setting saved with an empty value cannot be
            // told from one that is absent.
            return entry.attribute("value").value();
        }
    }
    return {};
}

// Runs the program's message loop; a watchdog ends it with TIMED_OUT.
int lf_runLoopFor(std::chrono::seconds limit)
{
    // Taken here because inside the lambda the call would return the watchdog's own id.
    const DWORD thread = GetCurrentThreadId();
    std::promise<void> finished;
    // The future is moved into the watchdog while the promise stays here: setting it is the signal
    // that the loop has ended.
    std::thread watchdog([&, done = finished.get_future()] {
        // The wait returns as soon as the promise is set, so a loop that ends early does not cost
        // the whole limit.
        if (done.wait_for(limit) == std::future_status::timeout) {
            // The tests expect 0 from a normal end, so TIMED_OUT makes their comparison fail
            // instead of letting them hang.
            PostThreadMessageW(thread, WM_QUIT, TIMED_OUT, 0);
        }
    });
    const int exitCode = gf_runMessageLoop();
    // This must come before the join, which would otherwise wait for the limit to run out and
    // leave a late quit message in this thread's queue.
    finished.set_value();
    watchdog.join();
    return exitCode;
}

// Dispatches what is waiting, without a loop of the program's own.
void lf_pumpPending()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // The quit message is taken from the queue but not acted on. Left there, it would end the
        // next message loop on this thread at once.
        if (message.message != WM_QUIT) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

// A fresh parameters.xml and log per test; the main window of this thread
// with its port installed, as the program has it, but no worker.
class ShellWindowTest : public ::testing::Test {
protected:
    // The initializer saves the real path before the body redirects the global, so the destructor
    // can put it back.
    ShellWindowTest() : m_previousFile(g_parametersFile)
    {
        g_parametersFile = m_dir / "parameters.xml";
        gf_initLog(m_dir / "Log.txt");
        gf_setShellPort(&m_port);
    }
    ~ShellWindowTest() override
    {
        // The window goes first, while its port is still installed. The log is closed before the
        // members are destroyed, so the temporary folder does not go while the log file in it is
        // open.
        closeWindow();
        gf_setShellPort(nullptr);
        gf_closeLog();
        g_parametersFile = m_previousFile;
    }

    void openWindow()
    {
        // This runs at each opening, and some tests open the window several times, so it must
        // succeed on later calls as well.
        ASSERT_TRUE(MainWindow::registerClass(GetModuleHandleW(nullptr), TITLE));
        m_window = std::make_unique<MainWindow>(m_port);
        ASSERT_TRUE(m_window->initInstance(GetModuleHandleW(nullptr), TITLE));
    }
    // Destroys the window and drops the quit message that follows.
    void closeWindow()
    {
        m_window.reset();
        lf_pumpPending();
    }
    HWND mainWindow() const { return m_window->window(); }
    HWND control(std::uint16_t id) const { return GetDlgItem(mainWindow(), id); }
    RECT placeOf(HWND child) const
    {
        RECT rect{};
        GetWindowRect(child, &rect);
        // The rectangle is passed as two points, top left and bottom right, and both are moved
        // from screen to client coordinates.
        MapWindowPoints(nullptr, mainWindow(), reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }
    // Screen coordinates, the same measure as MAIN_WINDOW_X and MAIN_WINDOW_Y.
    POINT windowTopLeft() const
    {
        RECT rect{};
        GetWindowRect(mainWindow(), &rect);
        return {rect.left, rect.top};
    }

    TempDir m_dir{"bwx-shell"};
    std::filesystem::path m_previousFile;
    Win32ShellPort m_port;
    // Declared after m_port and therefore destroyed before it, so the window never outlives the
    // port it was given.
    std::unique_ptr<MainWindow> m_window;
};

} // namespace

TEST_F(ShellWindowTest, EveryControlStandsAtItsPlace)
{
    openWindow();
    int children = 0;
    // The callback returns TRUE to go on to the next child. Children of controls are visited as
    // well, so a combo box with an edit box of its own would raise the count.
    EnumChildWindows(
        mainWindow(), [](HWND, LPARAM count) { return ++*reinterpret_cast<int*>(count), TRUE; },
        reinterpret_cast<LPARAM>(&children));
    // The table has 44 rows too; together with the lookups below, this catches a control that was
    // added without a row.
    EXPECT_EQ(children, 44);
    for (const auto& c : EXPECTED_CONTROLS) {
        SCOPED_TRACE(c.id);
        HWND child = control(c.id);
        ASSERT_NE(child, nullptr);
        wchar_t className[32] = {};
        GetClassNameW(child, className, 32);
        // Window class names do not depend on case, so neither does the comparison.
        EXPECT_EQ(lstrcmpiW(className, lf_className(c.kind)), 0) << "class";
        const RECT place = placeOf(child);
        EXPECT_EQ(place.left, c.x);
        EXPECT_EQ(place.top, c.y);
        EXPECT_EQ(place.right - place.left, c.width);
        // For a drop-down combo box the creation height sizes the opened list, while the system
        // sizes the closed box. Only the list's reach can therefore be compared with the table.
        if (c.kind == Kind::Combo) {
            EXPECT_EQ(lf_comboListReach(child), c.height) << "the opened list's reach";
            EXPECT_TRUE(IsWindowEnabled(child));
        } else {
            EXPECT_EQ(place.bottom - place.top, c.height);
        }
        // Right after creation the edit boxes and push buttons are disabled, and the check boxes
        // and combo boxes enabled. Comparing with FALSE turns the BOOL into a real bool first.
        EXPECT_EQ(IsWindowEnabled(child) != FALSE, c.kind == Kind::Combo || c.kind == Kind::CheckBox);
    }
}

TEST_F(ShellWindowTest, ControlsShowTheirSettingsWhenCreated)
{
    LOG.set(false); // away from the defaults, so that a fixed state shows
    WEEK.set(true);
    RANGE.set(20);
    SIM_CHOICE.set("MSFS 2024");
    // The choices are filled before the window is opened, so combo box 32831 can start with two
    // items and DLH4 selected.
    g_callsignChoices->replace({"BAW12", "DLH4"});
    CALLSIGN_2_OBJECTID.set("DLH4");
    openWindow();

    // One row per combo box: its item count and the selected text. An empty list, as in 32855, has
    // count 0 and reads "(none)".
    struct Fill {
        std::uint16_t id;
        LRESULT count;
        const wchar_t* selected;
    };
    const Fill combos[] = {
        {32789, 2, L"MSFS 2024"}, {32790, 6, L"AIG, FSLTL, JF"}, {32808, 4, L"4"},   {32818, 20, L"20"},
        {32820, 11, L"48000"},    {32831, 2, L"DLH4"},           {32846, 7, L"500"}, {32847, 7, L"500"},
        {32840, 6, L"20"},        {32841, 11, L"18000"},         {32848, 21, L"0"},  {32855, 0, L"(none)"},
    };
    for (const auto& c : combos) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(SendMessageW(control(c.id), CB_GETCOUNT, 0, 0), c.count);
        EXPECT_EQ(lf_comboSelection(control(c.id)), c.selected);
    }
    const std::pair<CheckboxParameter*, bool> checks[] = {
        {&LOG, false}, {&WEEK, true}, {&SCAN_LIVERIES, true}, {&AEROWINX, false}};
    for (const auto& [parameter, checked] : checks) {
        SCOPED_TRACE(parameter->name());
        EXPECT_EQ(IsDlgButtonChecked(mainWindow(), parameter->controlId()), checked ? BST_CHECKED : BST_UNCHECKED);
        // Creating the window must also leave each parameter with the handle of its own control.
        EXPECT_EQ(parameter->window(), control(parameter->controlId()));
        EXPECT_EQ(m_port.isChecked(parameter->controlId()), checked);
    }
    const std::pair<std::uint16_t, const wchar_t*> buttons[] = {
        {32829, L"Unblock"}, {32830, L"cs->oid:"}, {32832, L"Block"}, {32838, L"Re-read"}, {32858, L"Flush static"}};
    for (const auto& [id, caption] : buttons) {
        EXPECT_EQ(lf_windowText(control(id)), caption);
    }
    for (EditParameter* edit : {&ALL_INSTALL_PATH, &BLOCK_CALLSIGN, &DESTINATION}) {
        SCOPED_TRACE(edit->name());
        HWND box = control(edit->controlId());
        EXPECT_EQ(edit->window(), box);
        // The edit boxes are subclassed: the parameter keeps the procedure that was replaced, and
        // the box's current procedure must be a different one.
        EXPECT_NE(edit->replacedProcedure(), nullptr);
        EXPECT_NE(reinterpret_cast<void*>(GetWindowLongPtrW(box, GWLP_WNDPROC)), edit->replacedProcedure());
    }
}

TEST_F(ShellWindowTest, CommandsFromTheControlsReachTheHandlers)
{
    openWindow();
    struct Case {
        const char* name;
        std::uint16_t id;
        WORD notification;
        int selectIndex; // combo boxes: the item the user picked
        const char* setting;
        const char* saved;
    };
    // The cases build on each other: the first click turns LOG from true to false and the second
    // turns it back. In the combo rows the index picks the item, so index 1 of the matching depth
    // saves "2".
    const Case cases[] = {
        {"LOG clicked", 32779, BN_CLICKED, -1, "LOG", "false"},
        {"LOG clicked again", 32779, BN_CLICKED, -1, "LOG", "true"},
        {"matching depth picked", 32808, CBN_SELCHANGE, 1, "MATCHING_DEPTH", "2"},
        {"package order picked", 32790, CBN_SELCHANGE, 2, "AI_PACKAGE_SELECTOR", "FSLTL, AIG, JF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND child = control(c.id);
        if (c.selectIndex >= 0) {
            // CB_SETCURSEL does not notify the parent, so the test has to send the WM_COMMAND that
            // a user's pick would cause.
            SendMessageW(child, CB_SETCURSEL, static_cast<WPARAM>(c.selectIndex), 0);
        }
        // SendMessageW returns only after the handler has run, so the file can be read straight
        // afterwards.
        SendMessageW(mainWindow(), WM_COMMAND, MAKEWPARAM(c.id, c.notification), reinterpret_cast<LPARAM>(child));
        EXPECT_EQ(lf_savedValue(c.setting), c.saved);
    }
    EXPECT_TRUE(LOG.value());
    EXPECT_EQ(IsDlgButtonChecked(mainWindow(), 32779), BST_CHECKED);
    EXPECT_EQ(MATCHING_DEPTH.value(), 2);
}

TEST_F(ShellWindowTest, CommandCarriesAComboBoxsWholeSelection)
{
    openWindow();
    // This id belongs to no control of the layout, so the extra combo box cannot be mistaken for
    // one of them.
    ParameterControl callsigns{32990, 259};
    HWND combo = gf_createCombo(callsigns, mainWindow(), GetModuleHandleW(nullptr), 375, 100, 300);
    const std::wstring longItem(300, L'W'); // longer than any fixed buffer a reader might assume
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(longItem.c_str()));
    // The one character U+00EB becomes the two bytes C3 AB in UTF-8, so a narrowing copy or a
    // wrong code page would show.
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Zo\u00EB"));
    struct Case {
        const char* name;
        HWND control;
        WORD notification;
        int selectIndex;
        std::optional<int> index;
        std::optional<std::string> text;
    };
    // An index and a text are expected only when a combo box reports a changed selection and has
    // one. An opened list gives neither although item 0 is selected, and a button gives neither
    // although its notification code has the same number.
    const Case cases[] = {
        {"long item", combo, CBN_SELCHANGE, 0, 0, std::string(300, 'W')},
        {"non-ASCII item", combo, CBN_SELCHANGE, 1, 1, std::string("Zo\xC3\xAB")},
        {"nothing selected", combo, CBN_SELCHANGE, -1, std::nullopt, std::nullopt},
        {"list opened", combo, CBN_DROPDOWN, 0, std::nullopt, std::nullopt},
        {"a button, same code", control(32838), CBN_SELCHANGE, -1, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An index of -1 clears the selection left by the case before.
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(c.selectIndex), 0);
        const auto id = static_cast<WORD>(GetDlgCtrlID(c.control));
        // The decoder is called directly with the packed message parameters, so no handler runs
        // and no setting changes.
        const CommandEvent event =
            gf_decodeCommand(MAKEWPARAM(id, c.notification), reinterpret_cast<LPARAM>(c.control));
        EXPECT_EQ(event.controlId, id);
        EXPECT_EQ(event.notification, c.notification);
        EXPECT_EQ(event.selectedIndex, c.index);
        EXPECT_EQ(event.selectedText, c.text);
    }
}

TEST_F(ShellWindowTest, EnterInAnEditBoxReachesItsHandlerAndOtherKeysTheBox)
{
    openWindow();
    HWND edit = control(BLOCK_CALLSIGN.controlId());
    // The box is disabled right after creation; it is enabled here as it would be for a user who
    // types.
    EnableWindow(edit, TRUE);
    SetWindowTextW(edit, L"klm123");
    // An empty selection at 6 puts the caret behind "klm123", so the typed 4 is appended.
    SendMessageW(edit, EM_SETSEL, 6, 6);
    SendMessageW(edit, WM_CHAR, L'4', 0); // typed: the box's own procedure inserts it
    EXPECT_EQ(lf_windowText(edit), L"klm1234");

    // Character 13 is Enter. The handler takes the text from the box and stores it in upper case,
    // in the parameter and in the file.
    EXPECT_EQ(SendMessageW(edit, WM_CHAR, 13, 0), 0);
    EXPECT_EQ(BLOCK_CALLSIGN.value(), "KLM1234");
    EXPECT_EQ(lf_savedValue("BLOCK_CALLSIGN"), "KLM1234");
    const std::wstring shown = lf_windowText(edit); // the text stays, without a line break
    // Either case is accepted in the box; the upper-case form is required only of the stored
    // value.
    EXPECT_TRUE(shown == L"klm1234" || shown == L"KLM1234");
}

TEST_F(ShellWindowTest, ControlsStandOnTheOptionPanelsColour)
{
    openWindow();
    for (const UINT message : {WM_CTLCOLOREDIT, WM_CTLCOLORSTATIC}) {
        SCOPED_TRACE(message);
        HDC dc = CreateCompatibleDC(nullptr);
        // The brush starts white, so the panel's colour found below must have been set by the
        // message handler.
        SetDCBrushColor(dc, RGB(255, 255, 255));
        const LRESULT brush =
            SendMessageW(mainWindow(), message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control(32788)));
        // The handler colours the DC and returns the stock DC brush, which the system owns and
        // nobody has to delete.
        EXPECT_EQ(reinterpret_cast<HGDIOBJ>(brush), GetStockObject(DC_BRUSH));
        EXPECT_EQ(GetDCBrushColor(dc), RGB(153, 204, 255));
        EXPECT_EQ(GetBkColor(dc), RGB(153, 204, 255));
        EXPECT_EQ(GetBkMode(dc), OPAQUE);
        DeleteDC(dc);
    }
}

TEST_F(ShellWindowTest, CloseWithoutAWorkerDestroysTheWindowAndEndsTheLoop)
{
    openWindow();
    HWND window = mainWindow();
    // The message is posted rather than sent, so that the loop started next is what dispatches it.
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(lf_runLoopFor(20s), 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(m_port.hasWindow());
    EXPECT_TRUE(g_closingDown.load());
}

TEST_F(ShellWindowTest, CloseWithAWorkerSavesThePositionAndEndsTheLoop)
{
    // A worker of stand-ins whose waits pass quickly, started as the program does.
    std::filesystem::create_directories(m_dir / "docs");
    const ScopedWorkingFolder cwd{m_dir.path()};
    ScopedFakeSubsystems parts;
    parts.scenery.packages = m_dir.path();
    // Each sleep is cut to at most 2 ms: a wait of 1000 ms takes 2 ms, and one of 1 ms stays 1 ms.
    gf_setSleepFunction([](std::chrono::milliseconds ms) { std::this_thread::sleep_for(std::min(ms, 2ms)); });
    MAIN_WINDOW_X.set(400);
    MAIN_WINDOW_Y.set(20);
    openWindow();
    HWND window = mainWindow();
    // The window leaves the start position (400, 20), so 170 and 90 in the file can only come from
    // reading the window when it closes.
    SetWindowPos(window, nullptr, 170, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    m_port.postStartWorker();

    // The user closes the window once the main loop runs.
    std::thread user([window] {
        // If the counter never reaches 1 within 20 s, no close is posted and the watchdog ends the
        // loop at 40 s with TIMED_OUT. The loop's limit has to stay longer than this wait.
        if (testWait::until([] { return g_secondsCounter.load() >= 1; }, 20s)) {
            PostMessageW(window, WM_CLOSE, 0, 0);
        }
    });
    const int exitCode = lf_runLoopFor(40s);
    user.join();
    gf_requestClose(); // a worker that missed the close must not hang the test
    gf_joinWorker();
    gf_setSleepFunction({});
    // The log is closed before its text is read below; the fixture's destructor closes it once
    // more.
    gf_closeLog();

    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(IsWindow(window)) << "the loop ends on the worker's save-and-quit, not on a destroyed window";
    EXPECT_EQ(lf_savedValue("MAIN_WINDOW_X"), "170");
    EXPECT_EQ(lf_savedValue("MAIN_WINDOW_Y"), "90");
    EXPECT_NE(testFiles::readFile(m_dir / "Log.txt").find("Exiting: USER CLOSED SIM"), std::string::npos);
}

TEST_F(ShellWindowTest, WindowOpensWhereItWasSavedUnlessThatIsALimit)
{
    struct Case {
        const char* name;
        std::optional<std::string> file;
        POINT expected;
    };
    const auto xml = [](int x, int y) {
        return "<?xml version=\"1.0\"?>\n<parameters>\n<parameter name=\"MAIN_WINDOW_X\" value=\"" + std::to_string(x) +
               "\"/>\n<parameter name=\"MAIN_WINDOW_Y\" value=\"" + std::to_string(y) + "\"/>\n</parameters>\n";
    };
    // Each coordinate is judged on its own: with x at 30000 and y at 60, x falls back to 400 while
    // y stays 60.
    const Case cases[] = {
        {"no parameters.xml", std::nullopt, {400, 20}},
        {"saved position", xml(150, 60), {150, 60}},
        {"x at its limit", xml(30000, 60), {400, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(g_parametersFile);
        if (c.file) {
            testFiles::writeFile(g_parametersFile, *c.file);
        }
        // The parameters are set back so that no case inherits the previous one's position;
        // opening the window then reads the file, if there is one.
        MAIN_WINDOW_X.set(400);
        MAIN_WINDOW_Y.set(20);
        openWindow();
        EXPECT_EQ(windowTopLeft().x, c.expected.x);
        EXPECT_EQ(windowTopLeft().y, c.expected.y);
        closeWindow();
    }
    // The last case wrote 30000 for x, so 400 here shows that the fallback also replaced the value
    // in the file.
    EXPECT_EQ(lf_savedValue("MAIN_WINDOW_X"), "400");
}

TEST_F(ShellWindowTest, SaveAndQuitKeepsThePreviousPositionOfAMinimisedWindow)
{
    struct Case {
        const char* name;
        bool minimise;
        POINT moveTo;
        POINT saved;
    };
    // The minimised case does not use moveTo; its expected values are the ones set before the
    // window opens.
    const Case cases[] = {
        {"moved", false, {150, 60}, {150, 60}},
        {"minimised", true, {0, 0}, {400, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MAIN_WINDOW_X.set(400);
        MAIN_WINDOW_Y.set(20);
        // Without an old file the window opens at (400, 20), and whatever is read afterwards was
        // saved during this case.
        std::filesystem::remove(g_parametersFile);
        openWindow();
        if (c.minimise) {
            ShowWindow(mainWindow(), SW_MINIMIZE);
            // Windows parks minimised windows near (-32000, -32000). Saving that place would
            // reopen the window off the screen, so the previous position has to survive.
            ASSERT_LE(windowTopLeft().x, -30000) << "a minimised window reports a far-off place";
        } else {
            SetWindowPos(mainWindow(), nullptr, c.moveTo.x, c.moveTo.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        }
        // The message takes the same way as the worker's request: the loop dispatches it, the
        // position is saved and the loop ends with 0.
        PostMessageW(mainWindow(), SAVE_AND_QUIT_MESSAGE, 0, 0);
        EXPECT_EQ(lf_runLoopFor(20s), 0);
        EXPECT_EQ(MAIN_WINDOW_X.value(), c.saved.x);
        EXPECT_EQ(MAIN_WINDOW_Y.value(), c.saved.y);
        EXPECT_EQ(lf_savedValue("MAIN_WINDOW_X"), std::to_string(c.saved.x));
        EXPECT_EQ(lf_savedValue("MAIN_WINDOW_Y"), std::to_string(c.saved.y));
        // The loop ends without the test destroying the window, so it is closed here before the
        // next case opens another.
        closeWindow();
    }
}

TEST_F(ShellWindowTest, CallsFromAnotherThreadNeverWaitForTheWindowsThread)
{
    openWindow();
    HWND reread = control(REREAD_BUTTON.controlId());
    // The button starts disabled, so its state can show later whether the other thread's request
    // has reached the control.
    ASSERT_FALSE(IsWindowEnabled(reread));

    // This thread does not pump while the other one calls: a call that
    // waited for the window's thread would never return.
    auto calls = std::async(std::launch::async, [] {
        ShellPort& port = gf_shellPort();
        port.enableControl(REREAD_BUTTON.controlId(), false);
        port.enableControl(REREAD_BUTTON.controlId(), true);
        port.setChecked(LOG.controlId(), false);
        port.setControlText(DESTINATION.controlId(), u"EDDF");
        port.setTopmost(true);
        // The answers come from what this thread asked for, not from the controls, which have not
        // changed yet. Of the two enableControl calls the later one counts.
        return std::tuple{port.isControlEnabled(REREAD_BUTTON.controlId()), port.isChecked(LOG.controlId()),
                          port.controlText(DESTINATION.controlId())};
    });
    if (calls.wait_for(10s) != std::future_status::ready) {
        // A blocked call is first helped to finish by pumping. The future of std::async waits in
        // its destructor, so failing at once would hang the test instead of reporting.
        while (calls.wait_for(10ms) != std::future_status::ready) {
            lf_pumpPending();
        }
        FAIL() << "a call from another thread waited for the window's thread";
    }
    const auto [enabled, checked, text] = calls.get();
    EXPECT_TRUE(enabled); // each thread sees what it asked for at once
    EXPECT_FALSE(checked);
    EXPECT_EQ(text, "EDDF");
    EXPECT_FALSE(IsWindowEnabled(reread)) << "only the window's thread touches its controls";

    // While the window's thread pumps, a stream of calls arrives in order,
    // the last of them the request to quit.
    std::thread caller([] {
        ShellPort& port = gf_shellPort();
        for (int i = 0; i < 200; ++i) {
            // The last round has i = 199, which is odd, so the button ends enabled and the text
            // ends as "199".
            port.enableControl(REREAD_BUTTON.controlId(), i % 2 == 1);
            port.setControlText(DESTINATION.controlId(), gf_utf8ToUtf16(std::to_string(i)));
        }
        // The quit is queued behind the 400 calls of the loop above, so the final states below
        // also prove that the order was kept.
        port.postQuit();
    });
    EXPECT_EQ(lf_runLoopFor(20s), 0);
    caller.join();
    EXPECT_TRUE(IsWindowEnabled(reread));
    EXPECT_EQ(lf_windowText(control(DESTINATION.controlId())), L"199");
    // This and the topmost style come from the first thread's calls, which were waiting until the
    // loop pumped them.
    EXPECT_EQ(IsDlgButtonChecked(mainWindow(), LOG.controlId()), BST_UNCHECKED);
    EXPECT_NE(GetWindowLongPtrW(mainWindow(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
}

namespace {
// A global, because the replacement for GetMessage is passed as a plain function pointer and
// cannot carry state.
int g_getMessageCalls = 0;
// Fails once; a loop that went on would get a quit with code 77 next.
BOOL WINAPI lf_failingGetMessage(LPMSG message, HWND, UINT, UINT)
{
    if (++g_getMessageCalls == 1) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        // GetMessage reports an error as -1, which is not zero, so a loop that only tests for zero
        // would carry on with an unfilled message.
        return -1;
    }
    message->message = WM_QUIT;
    message->wParam = 77;
    return 0;
}
} // namespace

TEST_F(ShellWindowTest, FailingMessageLoopEndsTheProgram)
{
    EXPECT_EQ(gf_runMessageLoop(&lf_failingGetMessage), 1);
    // A single call shows that the loop gave up at the first failure, and exit code 1 sets this
    // end apart from a normal quit.
    EXPECT_EQ(g_getMessageCalls, 1);
    EXPECT_TRUE(g_closingDown.load());
}
