// tavlo-window-probe.exe: looks at and works the windows of another program for the window tests,
// printing one JSON object per command on standard output.
//   wait CLASS TIMEOUT_MS       the first visible top-level window of CLASS: its state
//   state HWND                  title, client and outer size, DPI, visible, minimised, maximised
//   resize HWND WIDTH HEIGHT    asks for an outer size, then the state (the window may refuse it)
//   move HWND X Y               moves the window's top left corner there, then the state
//   minimize HWND / close HWND  as the title bar's buttons would
//   foreground                  the foreground window's handle
//   message-box TIMEOUT_MS      the first message box: its caption and text; it is then closed with OK
//   count CLASS                 how many top-level windows of CLASS exist
//   hold-instance MUTEX CLASS MS  holds the named mutex, as a running instance would, with a minimised
//                               window of CLASS ("-": none) but no hand-over window, for MS
//                               milliseconds; prints {"held":true} once it holds them
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <windows.h>

namespace {

// Converts in two passes: the first asks for the size, the second fills the string. Empty text is
// answered beforehand, because WideCharToMultiByte fails when given a length of 0.
std::string utf8(const std::wstring& text) {
    if (text.empty())
        return {};
    int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                     nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                          nullptr);
    return out;
}

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
        // Where char is signed, a byte such as 0xC3 is negative and would count as below 0x20, so
        // each non-ASCII letter would be escaped byte by byte.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\')
            out += '\\', out += ch;
        else if (c < 0x20) {
            // An escape is six characters and a terminator, so seven of the eight bytes are used.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

// The buffer starts as zeros, so a call that fails yields an empty string. A longer title is cut
// at 1023 characters.
std::wstring window_text(HWND window) {
    wchar_t buffer[1024] = {};
    ::GetWindowTextW(window, buffer, 1024);
    return buffer;
}

std::wstring class_of(HWND window) {
    wchar_t buffer[256] = {};
    ::GetClassNameW(window, buffer, 256);
    return buffer;
}

// With a length of -1 the terminator is converted and counted too: "wait" gives a size of 5, and
// the last line cuts it back to 4.
std::wstring widen(const char* text) {
    int size = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
    // Text that is not converted gives a size of 0; without the test, -1 would turn into an
    // enormous size.
    out.resize(static_cast<std::size_t>(size > 0 ? size - 1 : 0));
    return out;
}

// Base 0 takes the decimal number that the other commands print as well as a hexadecimal one with
// 0x. Text that is no number gives a null handle.
HWND parse_handle(const char* text) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(text, nullptr, 0)));
}

// Reads everything from the window anew, so called after a change it shows what the window
// accepted. The rectangles start as zeros, which is what is printed for a window that is gone.
// "outer" and "work" are left, top, width and height: edges at 100 and 500 print as 100 and 400.
void print_state(HWND window) {
    RECT client{};
    RECT outer{};
    ::GetClientRect(window, &client);
    ::GetWindowRect(window, &outer);
    // GetMonitorInfoW refuses a structure whose cbSize is not set. MONITOR_DEFAULTTONEAREST finds
    // a monitor even for a window that lies off the screen.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    std::printf(
        "{\"hwnd\":%llu,\"title\":%s,\"client\":[%ld,%ld],\"outer\":[%ld,%ld,%ld,%ld],\"dpi\":%u,"
        "\"visible\":%s,\"minimized\":%s,\"maximized\":%s,\"work\":[%ld,%ld,%ld,%ld],\"probe_awareness\":%d,"
        "\"system_dpi\":%u}\n",
        static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window)),
        json_string(utf8(window_text(window))).c_str(), client.right - client.left,
        client.bottom - client.top, outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top,
        ::GetDpiForWindow(window), ::IsWindowVisible(window) ? "true" : "false",
        ::IsIconic(window) ? "true" : "false", ::IsZoomed(window) ? "true" : "false", monitor.rcWork.left,
        monitor.rcWork.top, monitor.rcWork.right - monitor.rcWork.left,
        monitor.rcWork.bottom - monitor.rcWork.top,
        static_cast<int>(::GetAwarenessFromDpiAwarenessContext(::GetThreadDpiAwarenessContext())),
        ::GetDpiForSystem());
}

// Looks first and checks the time afterwards, so a timeout of 0 still looks once. With 120 it
// looks at about 0, 50, 100 and 150 ms and then gives up with null. The steady clock is not moved
// by changes to the system time.
template <typename Find> HWND wait_for(Find find, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        if (HWND found = find())
            return found;
        if (std::chrono::steady_clock::now() >= deadline)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Travels through EnumWindows as the LPARAM: the name to look for goes in, the first match and the
// number of matches come out.
struct Search {
    std::wstring class_name;
    HWND found = nullptr;
    int count = 0;
};

// Hidden windows are passed over, in the count as well as in the search. It returns TRUE even
// after a match, since stopping there would leave the count at 1.
BOOL CALLBACK find_top_level(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    if (class_of(window) == search->class_name && ::IsWindowVisible(window)) {
        ++search->count;
        if (!search->found)
            search->found = window;
    }
    return TRUE;
}

// Keeps the longest text among the box's static controls. The icon of a message box is a static
// control too, so taking the first one could give the icon's text and not the message.
BOOL CALLBACK collect_static_text(HWND child, LPARAM data) {
    auto* text = reinterpret_cast<std::wstring*>(data);
    // Class names are case-insensitive in Windows, so the spelling reported may be "Static" or
    // "static".
    if (_wcsicmp(class_of(child).c_str(), L"Static") == 0) {
        std::wstring found = window_text(child);
        if (found.size() > text->size())
            *text = found;
    }
    return TRUE;
}

// EnumWindows returns after its last callback, so the address of the local variable is valid
// throughout.
Search search_for(const std::wstring& class_name) {
    Search search{class_name};
    ::EnumWindows(find_top_level, reinterpret_cast<LPARAM>(&search));
    return search;
}

} // namespace

// Exits with 0 when the command was carried out, 1 when its window or mutex was not to be had or a
// message box would not close, and 64 for wrong usage. DPI awareness is set before any window is
// looked at; otherwise Windows would scale the sizes it reports to this process.
int main(int argc, char** argv) {
    ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    if (argc < 2)
        return 64;
    std::string command = argv[1];
    // The argument count must fit exactly; a known command with the wrong number falls through to
    // the 64 at the end.
    if (command == "wait" && argc == 4) {
        std::wstring class_name = widen(argv[2]);
        HWND window = wait_for([&] { return search_for(class_name).found; }, std::atoi(argv[3]));
        if (!window) {
            std::printf("{\"hwnd\":0}\n");
            return 1;
        }
        print_state(window);
        return 0;
    }
    if (command == "count" && argc == 3) {
        std::printf("{\"count\":%d}\n", search_for(widen(argv[2])).count);
        return 0;
    }
    if (command == "state" && argc == 3) {
        print_state(parse_handle(argv[2]));
        return 0;
    }
    if (command == "resize" && argc == 5) {
        // SWP_NOMOVE makes the two zeros for the position count for nothing. "move" does the
        // reverse with SWP_NOSIZE.
        HWND window = parse_handle(argv[2]);
        ::SetWindowPos(window, nullptr, 0, 0, std::atoi(argv[3]), std::atoi(argv[4]),
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        print_state(window);
        return 0;
    }
    if (command == "move" && argc == 5) {
        HWND window = parse_handle(argv[2]);
        ::SetWindowPos(window, nullptr, std::atoi(argv[3]), std::atoi(argv[4]), 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        print_state(window);
        return 0;
    }
    if (command == "hold-instance" && argc == 5) {
        // FALSE means that this thread does not own the mutex. It is the open handle that keeps
        // the name in existence, so it is closed only after the time is up.
        HANDLE mutex = ::CreateMutexW(nullptr, FALSE, widen(argv[2]).c_str());
        if (!mutex)
            return 1;
        std::wstring class_name = widen(argv[3]);
        if (class_name != L"-") {
            // DefWindowProcW is enough for a window that merely has to exist and be found by its
            // class.
            WNDCLASSEXW window_class{};
            window_class.cbSize = sizeof window_class;
            window_class.lpfnWndProc = ::DefWindowProcW;
            window_class.hInstance = ::GetModuleHandleW(nullptr);
            window_class.lpszClassName = class_name.c_str();
            ::RegisterClassExW(&window_class);
            HWND window = ::CreateWindowExW(0, class_name.c_str(), L"held", WS_OVERLAPPEDWINDOW, 0, 0, 400,
                                            300, nullptr, nullptr, window_class.hInstance, nullptr);
            ::ShowWindow(window, SW_SHOWMINIMIZED);
        }
        std::printf("{\"held\":true}\n");
        // Output to a pipe is buffered, so without the flush the reader would see the line only
        // when the program ends and the mutex is already gone.
        std::fflush(stdout);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(argv[4]));
        // The window belongs to this thread and answers other programs only while the thread
        // fetches messages. All waiting messages are handled, then it rests for 20 ms.
        while (std::chrono::steady_clock::now() < end) {
            MSG message;
            while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                ::DispatchMessageW(&message);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::CloseHandle(mutex);
        return 0;
    }
    if (command == "minimize" && argc == 3) {
        HWND window = parse_handle(argv[2]);
        ::ShowWindow(window, SW_MINIMIZE);
        // Gives the window time to settle, so that the state printed is the minimised one.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        print_state(window);
        return 0;
    }
    if (command == "close" && argc == 3) {
        ::PostMessageW(parse_handle(argv[2]), WM_CLOSE, 0, 0);
        // The message was posted, not sent: this line says that closing was asked for, not that
        // the window has gone.
        std::printf("{}\n");
        return 0;
    }
    if (command == "foreground") {
        std::printf("{\"hwnd\":%llu}\n", static_cast<unsigned long long>(
                                             reinterpret_cast<std::uintptr_t>(::GetForegroundWindow())));
        return 0;
    }
    if (command == "message-box" && argc == 3) {
        // #32770 is the window class of Windows dialogs, message boxes among them, so another
        // visible dialog would match as well.
        HWND box = wait_for([] { return search_for(L"#32770").found; }, std::atoi(argv[2]));
        if (!box) {
            std::printf("{\"hwnd\":0}\n");
            return 1;
        }
        std::wstring text;
        ::EnumChildWindows(box, collect_static_text, reinterpret_cast<LPARAM>(&text));
        // "hwnd" is just 1 here, as a sign that a box was found, and not its handle. The caption
        // and text are read before the first OK, while the box still exists.
        std::printf("{\"hwnd\":1,\"caption\":%s,\"text\":%s}\n", json_string(utf8(window_text(box))).c_str(),
                    json_string(utf8(text)).c_str());
        std::fflush(stdout);
        // A box that has only just appeared may not take the click yet: press OK until it is gone.
        for (int round = 0; round < 50 && ::IsWindow(box); ++round) {
            ::PostMessageW(box, WM_COMMAND, IDOK, 0);
            // Fifty rounds of 100 ms: a box that stays open is given up after about five seconds.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return ::IsWindow(box) ? 1 : 0;
    }
    return 64;
}
