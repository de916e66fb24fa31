// The settings' controls on real Win32 windows (runs under Wine).
#include "app/win32/controls.h"
#include "core/controlPort.h"
#include "core/log.h"
#include "core/textConvert.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Text past 255 characters is cut, as the last place is kept for the terminator. A window without
// text gives an empty string, since the buffer starts zeroed.
std::wstring lf_windowText(HWND window)
{
    wchar_t buffer[256] = {};
    GetWindowTextW(window, buffer, 256);
    return buffer;
}

std::wstring lf_comboItem(HWND combo, int index)
{
    // CB_GETLBTEXT is told no buffer size, so an item has to fit in 255 characters plus the
    // terminator. An index out of range writes nothing and gives an empty string.
    wchar_t buffer[256] = {};
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer));
    return buffer;
}

// Counts from the start of the process and is not reset between tests, so the exact count of 1
// expected below holds only while a single test sends the probe message.
std::atomic<int> g_subclassCalls{0};
constexpr UINT PROBE_MESSAGE = WM_APP + 77;

// Everything but the probe goes to the default window procedure and not to the edit control's own,
// which is enough for a test that sends nothing else.
LRESULT CALLBACK lf_probeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == PROBE_MESSAGE) {
        ++g_subclassCalls;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A hidden top-level window of this thread as the controls' parent, with the
// port installed on it.
class Win32ControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_parent = CreateWindowExW(0, L"STATIC", L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 880, 516, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        // The port is built on this handle, so a failed creation has to stop here. The test body
        // is then skipped, but TearDown still runs.
        ASSERT_NE(m_parent, nullptr);
        m_port = std::make_unique<Win32ShellPort>(m_parent);
        gf_setShellPort(m_port.get());
    }
    void TearDown() override
    {
        // The port is withdrawn before its window goes, so nothing can reach a destroyed parent
        // through it. Destroying the parent also destroys its child controls, which is why no test
        // does so itself.
        gf_setShellPort(nullptr);
        DestroyWindow(m_parent);
    }
    HWND combo(std::uint16_t id)
    {
        // For a child window the menu argument carries the control ID. The height of 200 includes
        // the dropped list, not just the closed box.
        return CreateWindowExW(0, L"ComboBox", L"", WS_CHILD | CBS_DROPDOWNLIST | WS_VSCROLL, 10, 10, 100, 200,
                               m_parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), GetModuleHandleW(nullptr),
                               nullptr);
    }
    POINT topLeftInParent(HWND control)
    {
        RECT rect{};
        GetWindowRect(control, &rect);
        // GetWindowRect reports screen coordinates. Converting them to the parent's client area
        // gives the numbers a child is created with, wherever the parent stands.
        POINT p{rect.left, rect.top};
        ScreenToClient(m_parent, &p);
        return p;
    }

    HWND m_parent = nullptr;
    std::unique_ptr<Win32ShellPort> m_port;
};

} // namespace

TEST_F(Win32ControlsTest, CheckboxSitsTwoPixelsBelowItsRowAndShowsItsValue)
{
    CheckboxParameter option{"OPTION", true, 32990, 147};
    HWND box = gf_createCheckbox(option, m_parent, GetModuleHandleW(nullptr), 50);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(option.window(), box);
    EXPECT_EQ(GetDlgCtrlID(box), 32990);
    EXPECT_EQ(IsDlgButtonChecked(m_parent, 32990), BST_CHECKED);
    EXPECT_TRUE(IsWindowEnabled(box));
    const POINT p = topLeftInParent(box);
    EXPECT_EQ(p.x, 50);
    // The row is 147 and the box is placed at 147 + 2 = 149.
    EXPECT_EQ(p.y, 149);
}

TEST_F(Win32ControlsTest, ButtonCarriesItsNameAndStartsDisabled)
{
    ButtonControl button{"Re-read", 32991, 341};
    HWND control = gf_createButton(button, m_parent, GetModuleHandleW(nullptr), 20, 60);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(lf_windowText(control), L"Re-read");
    EXPECT_FALSE(IsWindowEnabled(control));
    // Unlike the checkbox and the combo box, a button sits exactly on its row, without an offset.
    EXPECT_EQ(topLeftInParent(control).y, 341);
}

TEST_F(Win32ControlsTest, EditBoxIsSubclassedAndKeepsItsOwnProcedure)
{
    EditParameter field{"FIELD", "", 32992, 259};
    HWND edit = gf_createEdit(field, m_parent, GetModuleHandleW(nullptr), 30, 80, &lf_probeProcedure);
    ASSERT_NE(edit, nullptr);
    // The saved procedure has to be the one from before the swap: not null, and not the probe
    // itself, which would call itself without end if it forwarded there.
    EXPECT_NE(field.replacedProcedure(), nullptr);
    EXPECT_NE(field.replacedProcedure(), reinterpret_cast<void*>(&lf_probeProcedure));
    SendMessageW(edit, PROBE_MESSAGE, 0, 0);
    EXPECT_EQ(g_subclassCalls.load(), 1);
    EXPECT_FALSE(IsWindowEnabled(edit));
}

TEST_F(Win32ControlsTest, IntComboFillsChoicesAndSelectsTheValue)
{
    IntComboParameter range{"RANGE_T", 40, 32993, 231, {2, 20, 40, 100}};
    HWND box = combo(32993);
    range.setWindow(box);
    range.fillComboBox();
    ASSERT_EQ(SendMessageW(box, CB_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(lf_comboItem(box, 3), L"100");
    // The selection is an index, not the value: 40 is the third of 2, 20, 40 and 100, so 2 is
    // expected.
    EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), 2);

    range.set(7); // not a choice: nothing selected, value kept
    // This fill runs on a box that still has index 2 selected, so it must also clear the old
    // selection.
    range.fillComboBox();
    EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(range.value(), 7);
}

TEST_F(Win32ControlsTest, StringComboSelectsFirstItemBeginningWithTheValue)
{
    // The value is a lower-case prefix of two items, so this covers both the match without regard
    // to case and the choice of index 0 over index 1.
    StringComboParameter sim{"SIM_T", "msfs", 32994, 119, {"MSFS 2020", "MSFS 2024", "Zoë"}};
    HWND box = combo(32994);
    sim.setWindow(box);
    sim.fillComboBox();
    EXPECT_EQ(SendMessageW(box, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(lf_comboItem(box, 2), L"Zo\u00EB");
    EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), 0);
}

TEST_F(Win32ControlsTest, ControlTextIsSetByIdAndAMissingIdIsLogged)
{
    TempDir dir;
    // The log must be open before the failing refresh below, and it is closed again before the
    // file is read, so that the line is sure to be in it.
    gf_initLog(dir / "Log.txt");
    EditParameter field{"FIELD", "", 32995, 259};
    gf_createEdit(field, m_parent, GetModuleHandleW(nullptr), 30, 80, nullptr);
    field.set("EGLL");
    gf_refreshEditControl(field);
    EXPECT_EQ(lf_windowText(static_cast<HWND>(field.window())), L"EGLL");

    // No window was created for this ID, so the lookup in the parent fails.
    EditParameter orphan{"ORPHAN", "x", 32996, 259};
    gf_refreshEditControl(orphan);
    gf_closeLog();
    EXPECT_NE(testFiles::readFile(dir / "Log.txt").find("GetDlgItem failed for ID 32996"), std::string::npos);
}

TEST_F(Win32ControlsTest, ComboSitsFiveAboveItsRowAsADropDownList)
{
    IntComboParameter depth{"DEPTH_T", 4, 32997, 203, {1, 2, 3, 4}};
    HWND box = gf_createCombo(depth, m_parent, GetModuleHandleW(nullptr), 217, 40, 120);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(depth.window(), box);
    EXPECT_EQ(GetDlgCtrlID(box), 32997);
    EXPECT_TRUE(IsWindowEnabled(box));
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(box, GWL_STYLE));
    // The combo box type is a number in the low two bits, not a set of flags: 1 is simple, 2
    // drop-down, 3 drop-down list. Hence the mask and the comparison with the whole value.
    EXPECT_EQ(style & 0x3u, static_cast<DWORD>(CBS_DROPDOWNLIST));
    EXPECT_NE(style & WS_TABSTOP, 0u);
    const POINT p = topLeftInParent(box);
    EXPECT_EQ(p.x, 217);
    // The row is 203 and the box is placed at 203 - 5 = 198.
    EXPECT_EQ(p.y, 198);
    EXPECT_EQ(SendMessageW(box, CB_GETCOUNT, 0, 0), 0); // the table fills it, not the creator

    // The combo box hands its scroll bar to its list, which shows it once
    // the items do not fit.
    for (int i = 0; i < 20; ++i) {
        SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"item"));
    }
    COMBOBOXINFO parts{};
    // GetComboBoxInfo fails unless the size is filled in first.
    parts.cbSize = sizeof(parts);
    ASSERT_TRUE(GetComboBoxInfo(box, &parts));
    // The list has to be open when its style is read, as the scroll bar appears only once the list
    // is laid out with too many items.
    SendMessageW(box, CB_SHOWDROPDOWN, TRUE, 0);
    EXPECT_NE(static_cast<DWORD>(GetWindowLongPtrW(parts.hwndList, GWL_STYLE)) & WS_VSCROLL, 0u);
    SendMessageW(box, CB_SHOWDROPDOWN, FALSE, 0);
}

TEST_F(Win32ControlsTest, PortActsAtOnceOnItsWindowsThreadAndReadsTheControlsBack)
{
    CheckboxParameter option{"OPTION", false, 32990, 147};
    ButtonControl button{"Re-read", 32991, 341};
    EditParameter field{"FIELD", "", 32992, 259};
    gf_createCheckbox(option, m_parent, GetModuleHandleW(nullptr), 50);
    gf_createButton(button, m_parent, GetModuleHandleW(nullptr), 20, 60);
    gf_createEdit(field, m_parent, GetModuleHandleW(nullptr), 30, 80, nullptr);
    ShellPort& port = gf_shellPort();

    port.enableControl(32991, true);
    // No messages are pumped between the call and this check, so a port that merely posted the
    // change would fail here.
    EXPECT_TRUE(IsWindowEnabled(static_cast<HWND>(button.window())));
    EXPECT_TRUE(port.isControlEnabled(32991));
    EnableWindow(static_cast<HWND>(button.window()), FALSE); // changed behind the port's back
    EXPECT_FALSE(port.isControlEnabled(32991));

    port.setChecked(32990, true);
    EXPECT_EQ(IsDlgButtonChecked(m_parent, 32990), BST_CHECKED);
    // Changed directly on the window, so the port passes only if it asks the control and does not
    // remember its own last call.
    CheckDlgButton(m_parent, 32990, BST_UNCHECKED);
    EXPECT_FALSE(port.isChecked(32990));

    SetWindowTextW(static_cast<HWND>(field.window()), L"Zo\u00EB typed");
    // The port returns UTF-8: U+00EB becomes the two bytes C3 AB. The space after them ends the
    // hex escape; a hex digit there would be read as part of it.
    EXPECT_EQ(port.controlText(32992), "Zo\xC3\xAB typed");
    EXPECT_EQ(port.controlText(32999), ""); // no such control
    EXPECT_FALSE(port.isControlEnabled(32999));
}

TEST_F(Win32ControlsTest, ControlTextIsReadUpToItsLimit)
{
    EditParameter field{"FIELD", "", 32992, 259};
    HWND edit = gf_createEdit(field, m_parent, GetModuleHandleW(nullptr), 30, 80, nullptr);
    // The control's own limit of 4000 lies above the longest case of 1500, so the cut seen below
    // comes from the port's read.
    SendMessageW(edit, EM_SETLIMITTEXT, 4000, 0);
    struct Case {
        const char* name;
        std::size_t length;
        std::size_t expected;
    };
    // 1022 characters come back whole, and 1500 come back as their first 1022.
    const Case cases[] = {{"empty", 0, 0}, {"longest whole text", 1022, 1022}, {"cut at the limit", 1500, 1022}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetWindowTextW(edit, std::wstring(c.length, L'x').c_str());
        EXPECT_EQ(gf_shellPort().controlText(32992), std::string(c.expected, 'x'));
    }
}
