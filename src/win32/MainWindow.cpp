#include "win32/MainWindow.h"

#include "app/BoxTexts.h"
#include "app/ProgramStart.h"
#include "app/WorkDir.h"
#include "seeding/CarriedFiles.h"
#include "seeding/SetScaffolding.h"
#include "win32/Win32Shared.h"

#include <algorithm>
#include <stdexcept>

namespace {

const wchar_t windowClass[] = L"SetScaffoldingWindow";
const char windowCaption[] = "Set Scaffolding";
const char stopQuestion[] = "Stop and undo? Nothing will be written.";
// Not IDOK or IDCANCEL: Esc, which the dialog keys send as IDCANCEL, must
// not press the button.
constexpr int buttonId = 100;

// What the run's thread posts to the window: wParam is the run's number,
// lParam what it tells.
enum : UINT {
    runProgressed = WM_APP + 1, // lParam: done in the low 32 bits, total in the high
    runCompleted,               // lParam: the SeedingResult
    runFailed,                  // the message waits in the observer
    runStopped,
};

// The stop question's box: the dialog our thread shows over the window.
BOOL CALLBACK findQuestionBox(HWND candidate, LPARAM found)
{
    wchar_t name[16] = {};
    GetClassNameW(candidate, name, 16);
    if (std::wstring_view(name) != L"#32770")
        return TRUE;
    *reinterpret_cast<HWND *>(found) = candidate;
    return FALSE;
}

} // namespace

void MainWindow::Observer::progressed(std::size_t done, std::size_t total)
{
    const auto packed = (std::uint64_t(std::min<std::size_t>(total, 0xffffffffu)) << 32) |
                        std::uint64_t(std::min<std::size_t>(done, 0xffffffffu));
    PostMessageW(m_window, runProgressed, m_run, LPARAM(packed));
}

void MainWindow::Observer::completed(SeedingResult result)
{
    PostMessageW(m_window, runCompleted, m_run, LPARAM(result));
}

void MainWindow::Observer::failed(const std::string &message)
{
    {
        const std::lock_guard lock(m_mutex);
        m_message = message;
    }
    PostMessageW(m_window, runFailed, m_run, 0);
}

void MainWindow::Observer::stopped()
{
    PostMessageW(m_window, runStopped, m_run, 0);
}

std::string MainWindow::Observer::message() const
{
    const std::lock_guard lock(m_mutex);
    return m_message;
}

MainWindow::MainWindow(HINSTANCE instance, std::wstring title)
    : m_instance(instance), m_title(std::move(title))
{
    if (const Bytes *icon = carriedFile("ScaffoldingIcon.png")) {
        // Windows takes a PNG as an icon's image as it is.
        m_icon = CreateIconFromResourceEx(
            const_cast<PBYTE>(reinterpret_cast<const BYTE *>(icon->data())), DWORD(icon->size()),
            TRUE, 0x00030000, 0, 0, LR_DEFAULTCOLOR);
    }
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = windowProcedure;
    type.hInstance = instance;
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    type.lpszClassName = windowClass;
    type.hIcon = m_icon;
    type.hIconSm = m_icon;
    if (!RegisterClassExW(&type) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw std::runtime_error("The window's class could not be registered (Windows error " +
                                 std::to_string(GetLastError()) + ")");

    // A tool window above all others, with a title bar and a close box only:
    // no resizing, no minimising.
    const DWORD style = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    const DWORD extendedStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
    RECT frame{0, 0, 250, 72};
    AdjustWindowRectEx(&frame, style, FALSE, extendedStyle);
    m_window = CreateWindowExW(extendedStyle, windowClass, Win32::wide(windowCaption).c_str(),
                               style, CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                               frame.bottom - frame.top, nullptr, nullptr, instance, this);
    if (!m_window)
        throw std::runtime_error("The window could not be made (Windows error " +
                                 std::to_string(GetLastError()) + ")");
    // The window font of the original design; Windows substitutes its own
    // sans serif where it is missing.
    HDC screen = GetDC(nullptr);
    const int height = -MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    m_font = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
    m_button =
        CreateWindowExW(0, L"BUTTON", Win32::wide(windowCaption).c_str(),
                        WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 48, 24, 161, 33,
                        m_window, reinterpret_cast<HMENU>(INT_PTR(buttonId)), instance, nullptr);
    SendMessageW(m_button, WM_SETFONT, WPARAM(m_font), TRUE);
}

MainWindow::~MainWindow()
{
    // A run still going is stopped and waited for before its window goes.
    m_run.reset();
    m_observer.reset();
    if (m_window)
        DestroyWindow(m_window);
    if (m_font)
        DeleteObject(m_font);
    if (m_icon)
        DestroyIcon(m_icon);
}

void MainWindow::formCreate()
{
    try {
        const StartedSettings settings = readSettingsInWorkDir();
        m_parts.useSettings(settings.values);
        m_settings = settings.facts;
    } catch (const std::exception &error) {
        showException(error.what());
    }
}

void MainWindow::show(int showCommand)
{
    // Centred on the primary screen when first shown; a frame larger than
    // the screen is pinned to its top left corner.
    RECT frame{};
    GetWindowRect(m_window, &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int x = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
    const int y = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
    SetWindowPos(m_window, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE);
    ShowWindow(m_window, showCommand);
    UpdateWindow(m_window);
    SetForegroundWindow(m_window);
    SetFocus(m_button);
}

void MainWindow::showMessage(const std::string &text) const
{
    MessageBoxW(m_window, Win32::wide(text).c_str(), m_title.c_str(), MB_OK);
}

void MainWindow::showException(const std::string &message) const
{
    MessageBoxW(m_window, Win32::wide(exceptionBoxText(message)).c_str(), m_title.c_str(),
                MB_OK | MB_ICONERROR);
}

LRESULT CALLBACK MainWindow::windowProcedure(HWND window, UINT message, WPARAM w, LPARAM l)
{
    if (message == WM_NCCREATE) {
        auto *self =
            static_cast<MainWindow *>(reinterpret_cast<CREATESTRUCTW *>(l)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto *self = reinterpret_cast<MainWindow *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCDESTROY && self) {
        // Gone: the window object outlives its window, and destroys it no more.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->m_window = nullptr;
        self->m_button = nullptr;
        return DefWindowProcW(window, message, w, l);
    }
    if (!self || !self->m_window)
        return DefWindowProcW(window, message, w, l);
    try {
        return self->handle(message, w, l);
    } catch (const std::exception &error) {
        self->showException(error.what());
    } catch (...) {
        self->showException("Unknown error");
    }
    return 0;
}

LRESULT MainWindow::handle(UINT message, WPARAM w, LPARAM l)
{
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(w) == buttonId && HIWORD(w) == BN_CLICKED) {
            buttonClick();
            return 0;
        }
        break;
    case DM_GETDEFID:
        // Enter, wherever the focus is, presses the button (it is the default one).
        return MAKELRESULT(buttonId, DC_HASDEFID);
    case WM_SETCURSOR:
        // While a run goes the cursor is an arrow with a busy sign: the
        // window still answers.
        if (m_run && LOWORD(l) == HTCLIENT) {
            SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
            return TRUE;
        }
        break;
    case WM_CLOSE:
        closeAsked();
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case runProgressed:
        if (m_run && w == m_runNumber) {
            const auto packed = std::uint64_t(l);
            setButtonText("Seeding users: " + std::to_string(packed & 0xffffffffu) + "/" +
                          std::to_string(packed >> 32));
        }
        return 0;
    case runCompleted:
        if (w == m_runNumber && endRun(message, w, l)) {
            showMessage(seedingResultMessage(SeedingResult(l)));
            DestroyWindow(m_window);
        }
        return 0;
    case runFailed:
        if (w == m_runNumber && m_observer) {
            const std::string text = m_observer->message();
            if (endRun(message, w, l))
                showException(text);
        }
        return 0;
    case runStopped:
        // Rolled back: nothing was written, and the close that asked for
        // the stop now goes through.
        if (w == m_runNumber && endRun(message, w, l))
            DestroyWindow(m_window);
        return 0;
    }
    return DefWindowProcW(m_window, message, w, l);
}

void MainWindow::buttonClick()
{
    if (m_run)
        return;
    // formCreate() failed (the current folder was gone): the press says why
    // again rather than connect with no settings at all.
    if (WorkDir.empty()) {
        const StartedSettings settings = readSettingsInWorkDir();
        m_parts.useSettings(settings.values);
        m_settings = settings.facts;
    }
    m_stopRequested = false;
    ++m_runNumber;
    m_observer = std::make_unique<Observer>(m_window, m_runNumber);
    m_run = std::make_unique<SeedingRun>(m_parts, m_settings, *m_observer);
    EnableWindow(m_button, FALSE);
    SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
    m_run->start();
}

void MainWindow::closeAsked()
{
    if (!m_run) {
        DestroyWindow(m_window);
        return;
    }
    // The window stays until the run has unwound; the run's own end closes
    // it. The run goes on while the question is open: its messages still
    // come through the box's own message loop.
    if (m_questionOpen || m_stopRequested)
        return;
    m_questionOpen = true;
    // Saying no is the safe side: a stray Enter lets the work go on.
    const int answer = MessageBoxW(m_window, Win32::wide(stopQuestion).c_str(), m_title.c_str(),
                                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    m_questionOpen = false;
    if (answer != IDYES || !m_run)
        return;
    m_stopRequested = true;
    m_run->stop();
}

bool MainWindow::endRun(UINT message, WPARAM w, LPARAM l)
{
    if (m_questionOpen) {
        // The question is moot: its box goes, and the run's end is handled
        // once the box's loop has returned, not inside it.
        HWND box = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), findQuestionBox, LPARAM(&box));
        if (box)
            EndDialog(box, IDNO);
        PostMessageW(m_window, message, w, l);
        return false;
    }
    m_run.reset();
    m_observer.reset();
    setButtonText(windowCaption);
    EnableWindow(m_button, TRUE);
    SetFocus(m_button);
    POINT cursor{};
    GetCursorPos(&cursor);
    SetCursorPos(cursor.x, cursor.y); // the cursor takes its shape again
    return true;
}

void MainWindow::setButtonText(const std::string &text)
{
    SetWindowTextW(m_button, Win32::wide(text).c_str());
}
