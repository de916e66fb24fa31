/*
 * Builds the option panel's child windows from one table and lets other threads work with them
 * through Win32ShellPort. A change asked on the window's own thread runs at once; one from another
 * thread is queued, and a posted RUN_QUEUED_MESSAGE has the queue emptied on the window's thread.
 * Questions from other threads about check marks, texts and enabled states are answered from
 * ControlMemory, which the setters and the reads on the window's thread keep current. attach() has
 * to supply the window first, and attach(nullptr) drops the queued work and the remembered states.
 */
#include "app/win32/controls.h"

#include "app/editBoxes.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/textConvert.h"

#include <fmt/format.h>

#include <array>
#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

namespace {

constexpr int CHECKBOX_SIZE = 12;
constexpr int BUTTON_HEIGHT = 20;
constexpr int EDIT_HEIGHT = 16;
constexpr int COMBO_RAISE = 5;   // a combo box's edit field is taller than a check box's row
constexpr int TEXT_LIMIT = 1023; // characters read from a control, terminator included
constexpr WPARAM ENTER_CHARACTER = 13;

HWND lf_handle(WindowHandle window)
{
    return static_cast<HWND>(window);
}

// The cast relies on wchar_t being 16 bits wide on Windows. The pointer is valid only while the
// string lives and is unchanged, so queued work must own its text.
const wchar_t* lf_wide(const std::u16string& text)
{
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

// For a child window CreateWindowExW takes the control ID in its menu parameter. The ID is widened
// to pointer size before the cast.
HMENU lf_idAsMenu(std::uint16_t controlId)
{
    return reinterpret_cast<HMENU>(static_cast<UINT_PTR>(controlId));
}

RECT lf_rect(Band band)
{
    const BandRect r = gf_bandRect(band);
    return RECT{r.left, r.top, r.right, r.bottom};
}

// Enter confirms what was typed; everything else is the edit box's own business.
template <EditParameter* EDIT>
LRESULT CALLBACK lf_editProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Enter is consumed by returning 0 and does not reach the replaced procedure; a single-line
    // edit box would answer it with a beep.
    if (message == WM_CHAR && wParam == ENTER_CHARACTER) {
        // An exception must not leave a window procedure, since its caller is the system.
        try {
            gf_onEditEnter(EDIT->controlId());
        } catch (const std::exception& e) {
            gf_logAlert(gf_formatWhereWhat("{} exception {}", "lf_editProcedure", e.what()));
        }
        return 0;
    }
    // Without a stored procedure the message gets the system's default handling, so none goes
    // unanswered.
    auto* replaced = reinterpret_cast<WNDPROC>(EDIT->replacedProcedure());
    if (replaced == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // The stored value may be a special handle instead of a plain function address, so it must be
    // called through CallWindowProcW.
    return CallWindowProcW(replaced, window, message, wParam, lParam);
}

// One row of the option panel's control table.
struct CheckBox {
    CheckboxParameter* parameter;
};
struct EditBox {
    EditParameter* parameter;
    // A plain function pointer cannot carry the edit box it serves. Each row therefore names its
    // own instance of lf_editProcedure, with the parameter as template argument; both members must
    // name the same edit box.
    WNDPROC procedure;
};
struct Button {
    ButtonControl* button;
};
struct Combo {
    ParameterControl* control;
    void (*fill)(); // nullptr: filled later by others
};
// The type held by the variant decides which creation function runs. The vertical position is not
// in the table: it comes from the control's row().
struct ControlRow {
    std::variant<CheckBox, EditBox, Button, Combo> object;
    int x;
    int width = 0;      // not for check boxes
    int listHeight = 0; // combo boxes: height of the opened list
};

// In creation order.
const std::array<ControlRow, 44> CONTROL_TABLE{{
    {Combo{&SIM_CHOICE, [] { SIM_CHOICE.fillComboBox(); }}, 5, 105, 80},
    {EditBox{&ALL_INSTALL_PATH, &lf_editProcedure<&ALL_INSTALL_PATH>}, 111, 1200}, // clipped at the window's edge
    {CheckBox{&SCAN_LIVERIES}, 5},
    {CheckBox{&LIG_AUTOMATIC}, 217},
    {Combo{&AI_PACKAGE_SELECTOR, [] { AI_PACKAGE_SELECTOR.fillComboBox(); }}, 308, 125, 144},
    {CheckBox{&LIG_PRIORITIZE}, 450},
    {CheckBox{&SUPPRESS_STUB}, 536},
    {CheckBox{&LOG}, 652},
    {CheckBox{&ALWAYS_ON_TOP}, 748},
    {CheckBox{&SCAN_AIRPORTS}, 5},
    {CheckBox{&NAV_LIGHTS_WHILE_PARKED}, 652},
    {CheckBox{&LEARN_SOFT}, 748},
    {Combo{&MATCHING_DEPTH, [] { MATCHING_DEPTH.fillComboBox(); }}, 217, 40, 120},
    {CheckBox{&LIGHT_AIRCRAFT}, 323},
    {CheckBox{&HELICOPTERS}, 430},
    {CheckBox{&HIGH_PERF_AIRCRAFT}, 536},
    {CheckBox{&AEROWINX}, 652},
    {CheckBox{&GUID_CHANGES}, 748},
    {Combo{&RANGE, [] { RANGE.fillComboBox(); }}, 217, 50, 200},
    {CheckBox{&AUTO_RANGE}, 323},
    {Combo{&AR_ABOVE_HEIGHT, [] { AR_ABOVE_HEIGHT.fillComboBox(); }}, 455, 70, 230},
    {CheckBox{&AIRBORNE_ONLY}, 572},
    {CheckBox{&COLLISION_USER_GND}, 217},
    {CheckBox{&COLLISION_USER_AIR}, 323},
    {CheckBox{&COLLISION_LIVE_PARKED_GND}, 430},
    {EditBox{&BLOCK_CALLSIGN, &lf_editProcedure<&BLOCK_CALLSIGN>}, 107, 100},
    {Button{&UNBLOCK_BUTTON}, 223, 60},
    {Button{&CS_OID_BUTTON}, 305, 60},
    {Combo{&CALLSIGN_2_OBJECTID, &gf_fillCallsignObjectIdCombo}, 375, 100, 300},
    {Button{&BLOCK_BUTTON}, 576, 60},
    {Combo{&MAX_PARK_SEL, [] { MAX_PARK_SEL.fillComboBox(); }}, 323, 55, 144},
    {Combo{&MAX_LIVE_SEL, [] { MAX_LIVE_SEL.fillComboBox(); }}, 536, 55, 144},
    {EditBox{&DESTINATION, &lf_editProcedure<&DESTINATION>}, 217, 50},
    {Combo{&AIRP_RANGE, [] { AIRP_RANGE.fillComboBox(); }}, 353, 45, 144},
    {Combo{&AIRP_HEIGHT, [] { AIRP_HEIGHT.fillComboBox(); }}, 566, 70, 230},
    {CheckBox{&STRAIGHT_PBS_ONLY}, 652},
    {CheckBox{&PARK_FAKE}, 5},
    {CheckBox{&WEEK}, 71},
    {CheckBox{&PARK_SOFT}, 151},
    {Combo{&parking_percentage, [] { parking_percentage.fillComboBox(); }}, 323, 50, 200},
    {CheckBox{&INITIAL_LOAD_ONLY}, 430},
    {Combo{&MAX_FIT_FL, nullptr}, 566, 60, 300}, // filled with the hours at start-up
    {Button{&REREAD_BUTTON}, 758, 90},
    {Button{&FLUSH_STATIC_BUTTON}, 758, 90},
}};

// Returns the control's window, or nullptr when it could not be created.
HWND lf_createControl(const ControlRow& row, HWND parent, HINSTANCE instance)
{
    // The last branch is Combo. A new alternative in the variant would also land there and fail to
    // compile until it gets a branch of its own.
    return std::visit(
        [&](const auto& object) -> HWND {
            using T = std::decay_t<decltype(object)>;
            if constexpr (std::is_same_v<T, CheckBox>) {
                return gf_createCheckbox(*object.parameter, parent, instance, row.x);
            } else if constexpr (std::is_same_v<T, EditBox>) {
                return gf_createEdit(*object.parameter, parent, instance, row.x, row.width, object.procedure);
            } else if constexpr (std::is_same_v<T, Button>) {
                return gf_createButton(*object.button, parent, instance, row.x, row.width);
            } else {
                HWND combo = gf_createCombo(*object.control, parent, instance, row.x, row.width, row.listHeight);
                // The list is filled after gf_createCombo() has stored the window in the control.
                // A null fill leaves the list empty for now.
                if (combo != nullptr && object.fill != nullptr) {
                    object.fill();
                }
                return combo;
            }
        },
        row.object);
}

// Needed for the log line when creation fails and there is no window to ask for its ID.
std::uint16_t lf_controlIdOf(const ControlRow& row)
{
    return std::visit(
        [](const auto& object) -> std::uint16_t {
            using T = std::decay_t<decltype(object)>;
            if constexpr (std::is_same_v<T, CheckBox> || std::is_same_v<T, EditBox>) {
                return object.parameter->controlId();
            } else if constexpr (std::is_same_v<T, Button>) {
                return object.button->controlId();
            } else {
                return object.control->controlId();
            }
        },
        row.object);
}

// A control's text as UTF-8; empty when it is missing or does not convert.
std::string lf_readControlText(HWND mainWindow, std::uint16_t controlId)
{
    HWND control = GetDlgItem(mainWindow, controlId);
    if (control == nullptr) {
        gf_logLine(fmt::format("GetDlgItem failed for ID {}", controlId));
        return {};
    }
    // GetWindowTextW writes at most 1022 characters and a terminator into the 1023 places. It
    // returns the length without the terminator, and the resize cuts the buffer to that; 0 stands
    // for an empty text as well as a failure.
    std::wstring buffer(TEXT_LIMIT, L'\0');
    const int length = GetWindowTextW(control, buffer.data(), TEXT_LIMIT);
    buffer.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    try {
        return gf_wideToUtf8(buffer);
    } catch (const std::exception& e) {
        gf_logAlert(fmt::format("{} {}", "lf_getTextFromId", e.what()));
        return {};
    }
}

} // namespace

// The window is stored even when it is nullptr, so the parameter does not keep the handle of an
// earlier window. The check mark starts from the setting's current value.
HWND gf_createCheckbox(CheckboxParameter& parameter, HWND parent, HINSTANCE instance, int x)
{
    HWND box =
        CreateWindowExW(0, L"button", L"", WS_CHILD | WS_VISIBLE | BS_CHECKBOX, x, parameter.row() + 2, CHECKBOX_SIZE,
                        CHECKBOX_SIZE, parent, lf_idAsMenu(parameter.controlId()), instance, nullptr);
    parameter.setWindow(box);
    // BS_CHECKBOX does not toggle itself: the command handler sets the check.
    CheckDlgButton(parent, parameter.controlId(), parameter.value() ? BST_CHECKED : BST_UNCHECKED);
    EnableWindow(box, TRUE);
    return box;
}

HWND gf_createButton(ButtonControl& button, HWND parent, HINSTANCE instance, int x, int width)
{
    HWND control =
        CreateWindowExW(0, L"button", gf_utf8ToWide(button.name()).c_str(), WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, x,
                        button.row(), width, BUTTON_HEIGHT, parent, lf_idAsMenu(button.controlId()), instance, nullptr);
    button.setWindow(control);
    // Buttons and edit boxes start disabled and wait for enableControl(); check boxes and combo
    // boxes can be used at once.
    EnableWindow(control, FALSE);
    return control;
}

HWND gf_createEdit(EditParameter& parameter, HWND parent, HINSTANCE instance, int x, int width, WNDPROC procedure)
{
    HWND edit = CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE | WS_BORDER, x, parameter.row(), width,
                                EDIT_HEIGHT, parent, lf_idAsMenu(parameter.controlId()), instance, nullptr);
    parameter.setWindow(edit);
    // Only an existing window can have its procedure replaced. With a null procedure the edit box
    // keeps its standard behaviour.
    if (edit != nullptr && procedure != nullptr) {
        // The replaced procedure is stored before the new one can be called.
        parameter.setReplacedProcedure(reinterpret_cast<void*>(GetWindowLongPtrW(edit, GWLP_WNDPROC)));
        SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
    }
    EnableWindow(edit, FALSE);
    return edit;
}

HWND gf_createCombo(ParameterControl& control, HWND parent, HINSTANCE instance, int x, int width, int listHeight)
{
    // For a drop-down combo box the height given here includes the opened list, hence listHeight.
    // CBS_DROPDOWNLIST lets the user pick an entry but not type one.
    HWND combo = CreateWindowExW(
        0, L"ComboBox", nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, x,
        control.row() - COMBO_RAISE, width, listHeight, parent, lf_idAsMenu(control.controlId()), instance, nullptr);
    control.setWindow(combo);
    EnableWindow(combo, TRUE);
    return combo;
}

// A control that cannot be created is logged and the loop goes on, so the rest of the panel still
// appears. The panel is repainted once at the end.
void gf_createControls(HWND mainWindow, HINSTANCE instance)
{
    for (const ControlRow& row : CONTROL_TABLE) {
        if (lf_createControl(row, mainWindow, instance) == nullptr) {
            gf_logAlert(
                fmt::format("Failed to create the control with ID {}, error {}", lf_controlIdOf(row), GetLastError()));
        }
    }
    const RECT panel = lf_rect(Band::OptionPanel);
    InvalidateRect(mainWindow, &panel, TRUE);
}

// ---- Win32ShellPort ----

void Win32ShellPort::WorkQueue::push(Work work)
{
    std::lock_guard lock(m_mutex);
    m_work.push_back(std::move(work));
}

// Empties the queue in one step and hands the work to the caller, who runs it without holding the
// mutex. Work that leads to another push() therefore cannot deadlock.
std::vector<Win32ShellPort::Work> Win32ShellPort::WorkQueue::takeAll()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_work, {});
}

void Win32ShellPort::WorkQueue::clear()
{
    // Declared before the lock and so destroyed after it: what the dropped work had captured is
    // released when the mutex is free again.
    std::vector<Work> dropped;
    std::lock_guard lock(m_mutex);
    dropped.swap(m_work);
}

// The setters are called from different threads, so the three maps, keyed by control ID, share one
// mutex.
void Win32ShellPort::ControlMemory::setEnabled(std::uint16_t controlId, bool enabled)
{
    std::lock_guard lock(m_mutex);
    m_enabled[controlId] = enabled;
}

void Win32ShellPort::ControlMemory::setChecked(std::uint16_t controlId, bool checked)
{
    std::lock_guard lock(m_mutex);
    m_checked[controlId] = checked;
}

void Win32ShellPort::ControlMemory::setText(std::uint16_t controlId, std::string text)
{
    std::lock_guard lock(m_mutex);
    m_texts[controlId] = std::move(text);
}

// nullopt means that nothing was recorded for this ID yet, which differs from a recorded false.
// isControlEnabled() then asks the window itself.
std::optional<bool> Win32ShellPort::ControlMemory::enabled(std::uint16_t controlId)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_enabled.find(controlId);
    return it != m_enabled.end() ? std::optional<bool>(it->second) : std::nullopt;
}

std::optional<bool> Win32ShellPort::ControlMemory::checked(std::uint16_t controlId)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_checked.find(controlId);
    return it != m_checked.end() ? std::optional<bool>(it->second) : std::nullopt;
}

// Returns a copy, so no reference into the map outlives the lock.
std::optional<std::string> Win32ShellPort::ControlMemory::text(std::uint16_t controlId)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_texts.find(controlId);
    return it != m_texts.end() ? std::optional<std::string>(it->second) : std::nullopt;
}

void Win32ShellPort::ControlMemory::clear()
{
    std::lock_guard lock(m_mutex);
    m_enabled.clear();
    m_checked.clear();
    m_texts.clear();
}

// With nullptr the thread ID becomes 0, which no running thread has, so onWindowThread() is false
// from then on.
void Win32ShellPort::attach(HWND mainWindow)
{
    m_window.store(mainWindow);
    m_threadId.store(mainWindow != nullptr ? GetWindowThreadProcessId(mainWindow, nullptr) : 0);
    // A message posted to an earlier window may never be handled. Were the flag still true, run()
    // would post nothing to the new window and its queue would wait.
    m_runPosted.store(false);
    if (mainWindow == nullptr) {
        m_queue.clear();
        m_memory.clear();
    }
}

bool Win32ShellPort::onWindowThread() const
{
    return m_threadId.load() == GetCurrentThreadId();
}

// Without a window the work is dropped, not kept for a later one. An exception from work that runs
// at once reaches the caller, while runQueued() logs those of queued work.
void Win32ShellPort::run(Work work)
{
    HWND mainWindow = m_window.load();
    if (mainWindow == nullptr) {
        return;
    }
    if (onWindowThread()) {
        runQueued(); // what other threads asked earlier comes first
        work(mainWindow);
        return;
    }
    // The push must come before the flag is tested. If the flag is already true, the pending
    // runQueued() has not taken the queue yet and will find this work too.
    m_queue.push(std::move(work));
    // One message serves a whole batch: three calls before the window's thread gets to it queue
    // three pieces of work but post once.
    if (!m_runPosted.exchange(true) && PostMessageW(mainWindow, RUN_QUEUED_MESSAGE, 0, 0) == FALSE) {
        m_runPosted.store(false); // the window is gone or its queue is full: the next call tries again
    }
}

void Win32ShellPort::runQueued()
{
    if (!onWindowThread()) {
        return;
    }
    // Reset before the queue is taken. In the opposite order, work pushed between the two steps
    // would see the flag still true, post no message and stay behind.
    m_runPosted.store(false);
    HWND mainWindow = m_window.load();
    // Taken as a whole, so that a call made while these run (a control's
    // notification) is queued behind them or runs at once, never lost.
    for (Work& work : m_queue.takeAll()) {
        // A failing piece of work is logged, and those behind it still run.
        try {
            work(mainWindow);
        } catch (const std::exception& e) {
            gf_logAlert(gf_formatWhereWhat("{} exception {}", "Win32ShellPort::runQueued", e.what()));
        }
    }
}

// Copies the check marks on screen into the memory, where isChecked() finds them for other
// threads. Off the window's thread it does nothing.
void Win32ShellPort::recordCheckMarks()
{
    HWND mainWindow = m_window.load();
    if (mainWindow == nullptr || !onWindowThread()) {
        return;
    }
    // The callback is a plain function and cannot capture, so the object travels through the
    // LPARAM.
    EnumChildWindows(
        mainWindow,
        [](HWND child, LPARAM self) -> BOOL {
            const auto style = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE));
            wchar_t className[16] = {};
            GetClassNameW(child, className, 16);
            // Push buttons have the class "Button" as well, so the type bits of the style must
            // tell the check boxes apart. The comparison ignores case because the controls are
            // created as "button".
            if (lstrcmpiW(className, L"Button") == 0 && (style & BS_TYPEMASK) == BS_CHECKBOX) {
                reinterpret_cast<Win32ShellPort*>(self)->m_memory.setChecked(
                    static_cast<std::uint16_t>(GetDlgCtrlID(child)),
                    SendMessageW(child, BM_GETCHECK, 0, 0) == BST_CHECKED);
            }
            // TRUE continues the enumeration; FALSE would end it at this child.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(this));
}

// Asks the system directly from the calling thread. A stored handle whose window has been
// destroyed gives false.
bool Win32ShellPort::isWindow(WindowHandle window)
{
    return window != nullptr && IsWindow(lf_handle(window)) != FALSE;
}

void Win32ShellPort::comboReset(WindowHandle combo)
{
    run([combo](HWND) { SendMessageW(lf_handle(combo), CB_RESETCONTENT, 0, 0); });
}

// The text is captured by value: callers may pass a temporary, as lf_fillMaxFitCombo() does, which
// is gone before queued work runs.
void Win32ShellPort::comboAdd(WindowHandle combo, const std::u16string& text)
{
    run([combo, text](HWND) {
        SendMessageW(lf_handle(combo), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lf_wide(text)));
    });
}

// Index -1 clears the selection.
void Win32ShellPort::comboSetCurSel(WindowHandle combo, int index)
{
    run([combo, index](HWND) { SendMessageW(lf_handle(combo), CB_SETCURSEL, static_cast<WPARAM>(index), 0); });
}

// The -1 starts the search at the top of the list. The first entry that begins with the text is
// selected, ignoring case: for "1", an entry "10" standing before "1" wins. Without a match the
// selection stays as it was.
void Win32ShellPort::comboSelectPrefix(WindowHandle combo, const std::u16string& text)
{
    run([combo, text](HWND) {
        SendMessageW(lf_handle(combo), CB_SELECTSTRING, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>(lf_wide(text)));
    });
}

// The new state is remembered before the work is queued, so a worker that calls isChecked() right
// afterwards gets it although the screen has not changed yet.
void Win32ShellPort::setCheck(WindowHandle checkbox, bool checked)
{
    // GetDlgCtrlID reads the window's id without a message.
    m_memory.setChecked(static_cast<std::uint16_t>(GetDlgCtrlID(lf_handle(checkbox))), checked);
    run([checkbox, checked](HWND) {
        SendMessageW(lf_handle(checkbox), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    });
}

void Win32ShellPort::setControlText(std::uint16_t controlId, const std::u16string& text)
{
    try {
        m_memory.setText(controlId, gf_utf16ToUtf8(text));
    } catch (const std::exception&) {
        // Not valid UTF-16: other threads keep the text they knew.
    }
    run([controlId, text](HWND mainWindow) {
        HWND control = GetDlgItem(mainWindow, controlId);
        if (control == nullptr) {
            gf_logLine(fmt::format("GetDlgItem failed for ID {}", controlId));
            return;
        }
        SetWindowTextW(control, lf_wide(text));
        // The whole option panel is repainted with its background, not just the control.
        const RECT panel = lf_rect(Band::OptionPanel);
        InvalidateRect(mainWindow, &panel, TRUE);
    });
}

void Win32ShellPort::invalidate(Band band)
{
    // InvalidateRect only marks the region; it never waits for the window's thread.
    if (HWND mainWindow = m_window.load()) {
        const RECT rect = lf_rect(band);
        InvalidateRect(mainWindow, &rect, TRUE);
    }
}

// The wish is remembered even when there is no window or no such control; a missing control is
// skipped without a log line.
void Win32ShellPort::enableControl(std::uint16_t controlId, bool enable)
{
    m_memory.setEnabled(controlId, enable);
    run([controlId, enable](HWND mainWindow) {
        if (HWND control = GetDlgItem(mainWindow, controlId)) {
            EnableWindow(control, enable ? TRUE : FALSE);
        }
    });
}

bool Win32ShellPort::isControlEnabled(std::uint16_t controlId)
{
    HWND mainWindow = m_window.load();
    if (mainWindow == nullptr) {
        return false;
    }
    // Off the window's thread the remembered state wins over the real one, because a change may
    // still be waiting in the queue.
    if (!onWindowThread()) {
        if (const auto remembered = m_memory.enabled(controlId)) {
            return *remembered;
        }
        // IsWindowEnabled reads the style bits; it sends nothing.
        HWND control = GetDlgItem(mainWindow, controlId);
        return control != nullptr && IsWindowEnabled(control) != FALSE;
    }
    // Changes queued by other threads are carried out first, so the answer includes them. The
    // state read is then remembered for those threads.
    runQueued();
    HWND control = GetDlgItem(mainWindow, controlId);
    const bool enabled = control != nullptr && IsWindowEnabled(control) != FALSE;
    m_memory.setEnabled(controlId, enabled);
    return enabled;
}

bool Win32ShellPort::isChecked(std::uint16_t controlId)
{
    HWND mainWindow = m_window.load();
    if (mainWindow == nullptr) {
        return false;
    }
    if (!onWindowThread()) {
        // A check box that was never recorded counts as not checked. Unlike in isControlEnabled(),
        // the window is not asked, as reading the mark would send it a message.
        return m_memory.checked(controlId).value_or(false);
    }
    runQueued();
    const bool checked = IsDlgButtonChecked(mainWindow, controlId) == BST_CHECKED;
    m_memory.setChecked(controlId, checked);
    return checked;
}

void Win32ShellPort::setChecked(std::uint16_t controlId, bool checked)
{
    m_memory.setChecked(controlId, checked);
    run([controlId, checked](HWND mainWindow) {
        CheckDlgButton(mainWindow, controlId, checked ? BST_CHECKED : BST_UNCHECKED);
    });
}

std::string Win32ShellPort::controlText(std::uint16_t controlId)
{
    HWND mainWindow = m_window.load();
    if (mainWindow == nullptr) {
        return {};
    }
    if (!onWindowThread()) {
        // Reading the text would wait for the window's thread: other threads
        // see what was last set or read there, not what is being typed.
        return m_memory.text(controlId).value_or(std::string());
    }
    // Pending setControlText() work must run before the read; otherwise the old text would be
    // returned and would overwrite the newer one in the memory.
    runQueued();
    std::string text = lf_readControlText(mainWindow, controlId);
    m_memory.setText(controlId, text);
    return text;
}

void Win32ShellPort::setTopmost(bool topmost)
{
    run([topmost](HWND mainWindow) {
        // The two flags make the call ignore the zero position and size, so only the place in the
        // window order changes.
        SetWindowPos(mainWindow, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    });
}

// Posted, not sent: the caller does not wait for the window's thread. Without a window the request
// is lost.
void Win32ShellPort::postStartWorker()
{
    if (HWND mainWindow = m_window.load()) {
        PostMessageW(mainWindow, START_WORKER_MESSAGE, 0, 0);
    }
}

void Win32ShellPort::postQuit()
{
    if (HWND mainWindow = m_window.load()) {
        PostMessageW(mainWindow, SAVE_AND_QUIT_MESSAGE, 0, 0);
    }
}

// The stored handle can outlive its window until attach(nullptr) is called, so the system is asked
// as well.
bool Win32ShellPort::hasWindow()
{
    HWND mainWindow = m_window.load();
    return mainWindow != nullptr && IsWindow(mainWindow) != FALSE;
}
