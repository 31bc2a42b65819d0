// window-driver.exe: drives the Windows program's window from the outside,
// as a user does, for tests/windows/wine-window.bash. A Windows console
// program, run under the same Wine as the window: it finds the windows by
// title through the system, reads what they show and presses their buttons.
//
//   window-driver wait TITLE SECONDS     waits for the window to be shown
//   window-driver gone TITLE SECONDS     waits for it to be gone
//   window-driver press TITLE [SECONDS]  clicks its push button, once the
//                                        window shows it enabled; else says
//                                        on stderr what it found instead
//   window-driver button TITLE           prints its push button's text
//   window-driver box TITLE SECONDS [BUTTON]
//                                        waits for a message box of that
//                                        title, prints what it shows
//                                        ("icon: yes|no", "text: ...",
//                                        "button: ..."), then presses the
//                                        button named (without its "&"), or
//                                        else its first
//   window-driver close TITLE            asks the window to close
//   window-driver enter TITLE            presses Enter in the window, as
//                                        typed on the keyboard
//   window-driver list -                 prints every top-level window
//   window-driver hold -                 keeps the desktop in use until
//                                        ended: prints "holding" once it is
//   window-driver icon FILE              prints the icons in a program file
//                                        ("icons: N") and the size of the
//                                        first at 16, 32, 48 and 256 pixels
//                                        as the system loads it ("16: 16x16")
//
// Exit code 0 when done, 1 when the window did not come (or go) in time.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string utf8(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(std::size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

// The text as the system keeps it. GetWindowTextLength would send a message
// to the window's thread and wait for its answer, so one busy or hung
// program, ours or another, would hang the driver and hide what it saw.
std::wstring textOf(HWND window)
{
    wchar_t text[512] = {};
    return std::wstring(text, std::size_t(std::max(0, InternalGetWindowText(window, text, 512))));
}

std::wstring classOf(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

struct Search
{
    std::wstring title;
    bool dialog; // a message box, not the main window
    HWND found = nullptr;
};

BOOL CALLBACK matchTopLevel(HWND window, LPARAM parameter)
{
    auto *search = reinterpret_cast<Search *>(parameter);
    if (!IsWindowVisible(window) || textOf(window) != search->title)
        return TRUE;
    if ((classOf(window) == L"#32770") != search->dialog)
        return TRUE;
    search->found = window;
    return FALSE;
}

HWND find(const std::wstring &title, bool dialog)
{
    Search search{title, dialog};
    EnumWindows(matchTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Asks `ready` every 100 ms until it says yes (true) or `seconds` have passed (false).
template <typename Ready> bool poll(int seconds, Ready ready)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        if (ready())
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

HWND waitFor(const std::wstring &title, bool dialog, int seconds)
{
    HWND window = nullptr;
    poll(seconds, [&] { return (window = find(title, dialog)) != nullptr; });
    return window;
}

std::vector<HWND> children(HWND parent)
{
    std::vector<HWND> all;
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM list) {
            reinterpret_cast<std::vector<HWND> *>(list)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    return all;
}

// What a click on the button tells its window. Posted, not sent: the
// press starts work, and a box may follow. (BM_CLICK goes through the mouse,
// which a window that is not the active one may ignore.)
void click(HWND window, HWND button)
{
    const int id = GetDlgCtrlID(button);
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// The first icon in a program file, the one Explorer shows for it, at the
// sizes that Explorer, the Start menu and Settings > Apps ask for.
int printIcons(const wchar_t *file)
{
    std::printf("icons: %u\n", ExtractIconExW(file, -1, nullptr, nullptr, 0));
    HMODULE module =
        LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        return 1;
    // A numbered resource is kept as its number; a named one is copied.
    std::wstring firstName;
    ULONG_PTR firstId = 0;
    struct First
    {
        std::wstring *name;
        ULONG_PTR *id;
    } first{&firstName, &firstId};
    EnumResourceNamesW(
        module, MAKEINTRESOURCEW(14), // RT_GROUP_ICON
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) -> BOOL {
            auto *f = reinterpret_cast<First *>(found);
            if (IS_INTRESOURCE(name))
                *f->id = reinterpret_cast<ULONG_PTR>(name);
            else
                *f->name = name;
            return FALSE;
        },
        reinterpret_cast<LONG_PTR>(&first));
    const wchar_t *name =
        firstId ? MAKEINTRESOURCEW(firstId) : (firstName.empty() ? nullptr : firstName.c_str());
    int status = 0;
    for (const int size : {16, 32, 48, 256}) {
        auto *icon = name ? static_cast<HICON>(LoadImageW(module, name, IMAGE_ICON, size, size, 0))
                          : nullptr;
        ICONINFO info{};
        BITMAP bitmap{};
        if (!icon || !GetIconInfo(icon, &info) ||
            !GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap)) {
            std::printf("%d: none\n", size);
            status = 1;
        } else {
            std::printf("%d: %ldx%ld\n", size, bitmap.bmWidth, bitmap.bmHeight);
        }
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
        if (info.hbmMask)
            DeleteObject(info.hbmMask);
        if (icon)
            DestroyIcon(icon);
    }
    FreeLibrary(module);
    return status;
}

int usage()
{
    std::fputs(
        "usage: window-driver wait|gone|press|button|box|close|enter|list|hold TITLE [SECONDS]\n"
        "       window-driver icon FILE\n",
        stderr);
    return 2;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc < 3)
        return usage();
    const std::wstring command = argv[1];
    const std::wstring title = argv[2];
    const int seconds = argc > 3 ? _wtoi(argv[3]) : 30;
    if (command == L"list") {
        EnumWindows(
            [](HWND window, LPARAM) {
                std::printf("%p %s \"%s\" %s\n", static_cast<void *>(window),
                            utf8(classOf(window)).c_str(), utf8(textOf(window)).c_str(),
                            IsWindowVisible(window) ? "visible" : "hidden");
                return TRUE;
            },
            0);
        return 0;
    }
    if (command == L"hold") {
        // Wine closes its desktop, and ends the program that draws it, a
        // second after the last program using it has gone; a program that
        // starts just then can lose its window or fail. Windows keeps its
        // desktop, so the tests keep Wine's in use through a hidden window.
        HWND window = CreateWindowExW(0, L"STATIC", L"window-driver hold", 0, 0, 0, 0, 0, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!window)
            return 1;
        std::printf("holding\n");
        std::fflush(stdout);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0)
            DispatchMessageW(&message);
        return 0;
    }
    if (command == L"wait")
        return waitFor(title, false, seconds) ? 0 : 1;
    if (command == L"icon")
        return printIcons(argv[2]);
    if (command == L"gone")
        return poll(seconds, [&] { return !find(title, false); }) ? 0 : 1;
    if (command == L"button") {
        HWND window = find(title, false);
        if (!window)
            return 1;
        for (HWND child : children(window)) {
            if (_wcsicmp(classOf(child).c_str(), L"Button") == 0) {
                std::printf("%s\n", utf8(textOf(child)).c_str());
                return 0;
            }
        }
        return 1;
    }
    if (command == L"enter") {
        HWND window = find(title, false);
        if (!window)
            return 1;
        // Through the window's message loop, where the dialog keys are read.
        HWND focus = window;
        for (HWND child : children(window))
            focus = child;
        PostMessageW(focus, WM_KEYDOWN, VK_RETURN, 1);
        PostMessageW(focus, WM_KEYUP, VK_RETURN, LPARAM(0xC0000001));
        return 0;
    }
    if (command == L"close") {
        HWND window = find(title, false);
        if (!window)
            return 1;
        PostMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    }
    if (command == L"press") {
        // As a user does: waits, a few seconds at most, until the window
        // shows its button enabled, and says what it found if it never did.
        std::string found = "no window titled \"" + utf8(title) + "\" is shown";
        const bool pressed = poll(argc > 3 ? seconds : 10, [&] {
            HWND window = find(title, false);
            if (!window)
                return false;
            found = "no push button in the window";
            for (HWND child : children(window)) {
                if (_wcsicmp(classOf(child).c_str(), L"Button") != 0)
                    continue;
                const std::string text = utf8(textOf(child));
                if (!IsWindowEnabled(child)) {
                    found = "the button is disabled: " + text;
                    return false;
                }
                std::printf("button: %s\n", text.c_str());
                click(window, child);
                return true;
            }
            return false;
        });
        if (pressed)
            return 0;
        if (found.starts_with("the button is disabled: "))
            std::printf("button: %s (disabled)\n", found.substr(24).c_str());
        std::fprintf(stderr, "window-driver: %s\n", found.c_str());
        return 1;
    }
    if (command == L"box") {
        HWND box = waitFor(title, true, seconds);
        if (!box)
            return 1;
        // The box fills in its controls as it opens.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        bool icon = false;
        std::vector<std::string> texts;
        std::vector<HWND> buttons;
        for (HWND child : children(box)) {
            const std::wstring kind = classOf(child);
            const LONG style = GetWindowLongW(child, GWL_STYLE);
            if (_wcsicmp(kind.c_str(), L"Static") == 0) {
                if ((style & SS_TYPEMASK) == SS_ICON)
                    // A box without an icon hides its icon's place, or leaves it empty.
                    icon =
                        icon || (IsWindowVisible(child) && SendMessageW(child, STM_GETICON, 0, 0));
                else if (!textOf(child).empty())
                    texts.push_back(utf8(textOf(child)));
            } else if (_wcsicmp(kind.c_str(), L"Button") == 0 && IsWindowVisible(child)) {
                buttons.push_back(child);
            }
        }
        std::printf("icon: %s\n", icon ? "yes" : "no");
        // Each control's text on one line, as the box shows it.
        for (const std::string &text : texts)
            std::printf("text: %s\n", text.c_str());
        for (HWND button : buttons)
            std::printf("button: %s\n", utf8(textOf(button)).c_str());
        std::fflush(stdout);
        if (buttons.empty())
            return 1;
        HWND chosen = buttons.front();
        if (argc > 4) {
            chosen = nullptr;
            for (HWND button : buttons) {
                std::wstring name = textOf(button);
                std::erase(name, L'&');
                if (name == argv[4])
                    chosen = button;
            }
            if (!chosen)
                return 1;
        }
        click(box, chosen);
        return 0;
    }
    return usage();
}
