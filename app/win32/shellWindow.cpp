/*
 * Runs the GUI thread from window class to exit code. gf_runApplication loads the title, installs
 * the port and the message sink, creates the window and then stays in the message loop until
 * WM_QUIT. windowProc ties the window handle to its MainWindow object at WM_NCCREATE and unties
 * them at WM_NCDESTROY; in between, handleMessage sends each message to its handler. The port must
 * be installed before the window is created, because WM_CREATE fills the controls through it.
 */
#include "app/win32/shellWindow.h"

#include "app/win32/painter.h"
#include "app/windowPosition.h"
#include "app/windowState.h"
#include "app/worker.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/messageSink.h"
#include "core/parameters.h"
#include "core/stopState.h"
#include "core/textConvert.h"
#include "core/timeUtc.h"

#include <fmt/format.h>

#include <exception>
#include <filesystem>
#include <system_error>

namespace {

constexpr UINT TITLE_STRING_ID = 101;
constexpr int TITLE_BUFFER_LENGTH = 100; // UTF-16 units, terminator included
constexpr WORD ICON_ID = 100;
constexpr WORD ARROW_CURSOR_ID = 32512; // the system's standard arrow
constexpr int WINDOW_WIDTH = 880;
constexpr int WINDOW_HEIGHT = 516;
// Fixed size with a close box: no resizing frame, no minimise or maximise box.
constexpr DWORD WINDOW_STYLE = WS_CAPTION | WS_SYSMENU;
constexpr COLORREF OPTION_PANEL_COLOUR = RGB(153, 204, 255);

std::wstring lf_loadTitle(HINSTANCE instance)
{
    wchar_t buffer[TITLE_BUFFER_LENGTH] = {};
    // LoadStringW returns the length without the terminator, and 0 when the string is missing, so
    // a failed load gives an empty title, which gf_runApplication takes as a reason not to start.
    // A title of more than 99 units is cut.
    const int length = LoadStringW(instance, TITLE_STRING_ID, buffer, TITLE_BUFFER_LENGTH);
    return std::wstring(buffer, static_cast<std::size_t>(length > 0 ? length : 0));
}

// Accelerator commands also carry 1, the value of CBN_SELCHANGE, in the high word but have no
// control handle, hence the null check. A class name too long for the buffer is cut to 15 units
// and so cannot equal the 8 of "ComboBox".
bool lf_isComboBox(HWND control)
{
    wchar_t className[16] = {};
    return control != nullptr && GetClassNameW(control, className, 16) > 0 && lstrcmpiW(className, L"ComboBox") == 0;
}

// Code below the window reports to the message line through this.
void lf_showOnMessageLine(std::string_view text)
{
    gf_showMessage(text, true);
}

// The port and the message sink are installed while the shell runs.
class InstalledShell {
public:
    explicit InstalledShell(Win32ShellPort& port)
    {
        // The sink shows its texts through the port, so the port is installed first and removed
        // last.
        gf_setShellPort(&port);
        gf_setMessageSink(&lf_showOnMessageLine);
    }
    ~InstalledShell()
    {
        gf_setMessageSink(nullptr);
        gf_setShellPort(nullptr);
    }
    InstalledShell(const InstalledShell&) = delete;
    InstalledShell& operator=(const InstalledShell&) = delete;
};

// EndPaint on every way out of the painter.
class PaintScope {
public:
    explicit PaintScope(HWND window) : m_window(window), m_dc(BeginPaint(window, &m_paint)) {}
    ~PaintScope() { EndPaint(m_window, &m_paint); }
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;
    HDC dc() const { return m_dc; }

private:
    HWND m_window;
    // Must stay declared before m_dc: members are initialised in declaration order, and
    // BeginPaint, called for m_dc, fills this structure. The other way round, its initialiser
    // would wipe what EndPaint needs.
    PAINTSTRUCT m_paint{};
    HDC m_dc;
};

} // namespace

MainWindow::~MainWindow()
{
    // After SAVE_AND_QUIT_MESSAGE the loop ends with the window still there, and it is destroyed
    // here. A window closed through onClose has already passed onNcDestroy, which left m_window
    // null, so it is not destroyed twice.
    if (m_window != nullptr) {
        DestroyWindow(m_window);
    }
}

bool MainWindow::registerClass(HINSTANCE instance, const std::wstring& title)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &MainWindow::windowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(ICON_ID));
    windowClass.hIconSm = windowClass.hIcon;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(ARROW_CURSOR_ID));
    // A stock brush belongs to the system and needs no deleting.
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = title.c_str();
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool MainWindow::initInstance(HINSTANCE instance, const std::wstring& title)
{
    // Comes first because CreateWindowExW takes the coordinates from the two parameters read here.
    gf_loadWindowPosition();
    // WM_NCCREATE stores the handle in m_window.
    CreateWindowExW(0, title.c_str(), title.c_str(), WINDOW_STYLE, MAIN_WINDOW_X.value(), MAIN_WINDOW_Y.value(),
                    WINDOW_WIDTH, WINDOW_HEIGHT, nullptr, nullptr, instance, this);
    if (m_window == nullptr) {
        return false;
    }
    ShowWindow(m_window, SW_SHOW);
    // UpdateWindow sends WM_PAINT straight to the window procedure, so the first paint is done
    // before the message loop starts.
    return UpdateWindow(m_window) != FALSE;
}

// Stores the object on WM_NCCREATE and hands every later message to it.
LRESULT CALLBACK MainWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        // lpCreateParams is the "this" that initInstance passed as the last argument of
        // CreateWindowExW.
        auto* self = static_cast<MainWindow*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->m_window = window;
        self->m_port.attach(window);
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Some messages, such as WM_GETMINMAXINFO, arrive before WM_NCCREATE, when no object is stored
    // yet; they get the default handling.
    if (self == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // Kept out of handleMessage because onNcDestroy sets m_window to null, while the default
    // handling still needs the handle; the parameter "window" still holds it.
    if (message == WM_NCDESTROY) {
        self->onNcDestroy();
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->handleMessage(message, wParam, lParam);
}

LRESULT MainWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        switch (message) {
        case WM_CREATE: return onCreate(*reinterpret_cast<const CREATESTRUCTW*>(lParam));
        case WM_DESTROY: PostQuitMessage(0); return 0;
        case WM_PAINT: return onPaint();
        case WM_CLOSE: return onClose();
        case WM_COMMAND: return onCommand(wParam, lParam);
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORSTATIC: return onControlColour(reinterpret_cast<HDC>(wParam));
        case START_WORKER_MESSAGE: gf_startWorker(); return 0;
        case SAVE_AND_QUIT_MESSAGE: return onSaveAndQuit();
        case RUN_QUEUED_MESSAGE: m_port.runQueued(); return 0;
        default: return DefWindowProcW(m_window, message, wParam, lParam);
        }
    } catch (const std::exception& e) {
        // The exception ends here because it must not travel through the system code that called
        // the window procedure. The message then counts as handled, and the loop goes on.
        gf_logAlert(gf_formatWhereWhat("{} exception {}", fmt::format("MainWindow message {:#x}", message), e.what()));
        return 0;
    }
}

LRESULT MainWindow::onCreate(const CREATESTRUCTW& creation)
{
    gf_createControls(m_window, creation.hInstance);
    // Has to follow the creation of the controls, as only then are there check boxes to read.
    m_port.recordCheckMarks();
    return 0;
}

LRESULT MainWindow::onPaint()
{
    const PaintScope paint(m_window);
    gf_paintWindow(paint.dc());
    return 0;
}

// The worker's close-down ends the program with SAVE_AND_QUIT_MESSAGE; when
// no worker runs, nobody would, so the window closes at once.
LRESULT MainWindow::onClose()
{
    if (gf_onCloseRequested()) {
        DestroyWindow(m_window);
    }
    return 0;
}

LRESULT MainWindow::onCommand(WPARAM wParam, LPARAM lParam)
{
    if (!gf_HandleWMCOMMAND(gf_decodeCommand(wParam, lParam))) {
        return DefWindowProcW(m_window, WM_COMMAND, wParam, lParam);
    }
    return 0;
}

// Edit boxes and check boxes stand on the light blue of the option panel.
LRESULT MainWindow::onControlColour(HDC dc)
{
    // OPAQUE makes the text background use the colour set next, while the returned brush fills the
    // rest of the control. DC_BRUSH takes its colour from this device context, so no brush has to
    // be created or freed for each message.
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, OPTION_PANEL_COLOUR);
    SetDCBrushColor(dc, OPTION_PANEL_COLOUR);
    return reinterpret_cast<LRESULT>(GetStockObject(DC_BRUSH));
}

LRESULT MainWindow::onSaveAndQuit()
{
    RECT rect{};
    // Screen coordinates, the same kind CreateWindowExW expects for a top-level window, so they
    // can be used unchanged at the next start.
    if (GetWindowRect(m_window, &rect)) {
        gf_saveWindowPosition(rect.left, rect.top);
    } else {
        gf_logAlert(fmt::format("GetWindowRect failed with error {}", GetLastError()));
    }
    gf_logLine(gf_timeText(gf_utcNowSeconds()));
    PostQuitMessage(0);
    return 0;
}

void MainWindow::onNcDestroy()
{
    // Needs the handle, so it runs before m_window is cleared. From here on windowProc finds no
    // object, and detaching the port drops the work still queued for this window.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    m_port.attach(nullptr);
    m_window = nullptr;
}

CommandEvent gf_decodeCommand(WPARAM wParam, LPARAM lParam)
{
    // The low word of wParam is the control id and the high word the notification: 0x000103E9
    // gives id 1001 and notification 1, CBN_SELCHANGE. Each early return below leaves the event
    // with these two values only.
    CommandEvent event;
    event.controlId = LOWORD(wParam);
    event.notification = HIWORD(wParam);
    HWND control = reinterpret_cast<HWND>(lParam);
    if (event.notification != CBN_SELCHANGE || !lf_isComboBox(control)) {
        return event;
    }
    const LRESULT index = SendMessageW(control, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR) {
        return event;
    }
    // An item may be of any length (callsigns from the feed): ask for it first.
    const LRESULT length = SendMessageW(control, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) {
        return event;
    }
    // CB_GETLBTEXTLEN leaves out the terminator, but CB_GETLBTEXT writes it. For "ABC" the length
    // is 3, the buffer 4 units, and the resize to the 3 copied units drops the terminator again.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied =
        SendMessageW(control, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    if (copied == CB_ERR) {
        return event;
    }
    text.resize(static_cast<std::size_t>(copied));
    event.selectedText = gf_wideToUtf8(text);
    event.selectedIndex = static_cast<int>(index);
    return event;
}

int gf_runMessageLoop(GetMessageFunction getMessage)
{
    MSG message{};
    while (true) {
        // Despite its type, the BOOL has three outcomes: 0 for WM_QUIT, -1 for a failure and other
        // values for a message to dispatch.
        const BOOL result = getMessage(&message, nullptr, 0, 0);
        if (result == 0) {
            return static_cast<int>(message.wParam);
        }
        if (result == -1) {
            // Nothing more will be dispatched: end the run rather than spin.
            gf_logAlert(fmt::format("GetMessageW failed with error {}", GetLastError()));
            gf_requestClose();
            return 1;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

int gf_runApplication(HINSTANCE instance)
{
    const std::wstring title = lf_loadTitle(instance);
    if (title.empty()) {
        gf_logLine("Failed to load application title");
        return 0;
    }
    if (!MainWindow::registerClass(instance, title)) {
        gf_logLine("Failed to register window class");
        return 0;
    }
    // The worker may still call the port after the loop ended, until it is
    // joined at the very end: the port outlives this function.
    static Win32ShellPort port;
    const InstalledShell installed(port);
    // Declared after "installed" and so destroyed before it: the window goes while the port is
    // still in place.
    MainWindow mainWindow(port);
    if (!mainWindow.initInstance(instance, title)) {
        gf_logLine("initInstance failed");
        return 0;
    }
    std::error_code error;
    // A folder that already exists is no error here.
    std::filesystem::create_directories(g_appDataFolder, error);
    if (error) {
        gf_logLine(fmt::format("Failed to create directory: {}", error.message()));
        return 0;
    }
    // Comes last, so that the worker is asked for only once the window and the data folder exist.
    port.postStartWorker();
    return gf_runMessageLoop();
}
