// The top-level window "main".
#include "shell/windows/main_window.hpp"

#include <algorithm>
#include <dwmapi.h>
#include <vector>

#include "platform/windows/wide.hpp"
#include "shell/common/first_window_size.hpp"

namespace tavlo::shell {

namespace {

constexpr const wchar_t* window_class_name = L"VelsaTavloMain";
constexpr UINT logical_dpi = USER_DEFAULT_SCREEN_DPI;
constexpr DWORD window_style = WS_OVERLAPPEDWINDOW;
constexpr DWORD window_ex_style = 0;
// Windows 10 20H1 and later know the dark title bar as attribute 20, earlier builds as 19.
constexpr DWORD dark_title_bar_attribute = 20;
constexpr DWORD dark_title_bar_attribute_before_20h1 = 19;

int scaled(int logical, UINT dpi) {
    return ::MulDiv(logical, static_cast<int>(dpi), static_cast<int>(logical_dpi));
}

// The system's app theme: Personalize\AppsUseLightTheme is 0 when apps are dark; light otherwise.
bool system_uses_dark_apps() {
    DWORD value = 1;
    DWORD size = sizeof value;
    LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER,
                                    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                    L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    return status == ERROR_SUCCESS && value == 0;
}

HICON icon_from_pixels(app_config::WindowIconPixels pixels) {
    const int side = static_cast<int>(app_config::window_icon_size);
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = side;
    header.bV5Height = -side; // rows from the top, as the pixels are held
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HBITMAP colour =
        ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ::ReleaseDC(nullptr, screen);
    if (!colour)
        return nullptr;
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        out[i + 0] = pixels[i + 2];
        out[i + 1] = pixels[i + 1];
        out[i + 2] = pixels[i + 0];
        out[i + 3] = pixels[i + 3];
    }
    // The alpha channel decides what is drawn; the mask is only required to be there.
    std::vector<std::uint8_t> mask_bits(static_cast<std::size_t>(side * side / 8), 0);
    HBITMAP mask = ::CreateBitmap(side, side, 1, 1, mask_bits.data());
    ICONINFO info{TRUE, 0, 0, mask, colour};
    HICON icon = ::CreateIconIndirect(&info);
    ::DeleteObject(mask);
    ::DeleteObject(colour);
    return icon;
}

} // namespace

MainWindow::MainWindow(const app_config::WindowConfig& window, app_config::WindowIconPixels icon,
                       Callbacks callbacks)
    : m_config(window), m_icon_pixels(icon), m_callbacks(std::move(callbacks)) {
}

MainWindow::~MainWindow() {
    if (m_window)
        ::DestroyWindow(m_window);
    if (m_icon)
        ::DestroyIcon(m_icon);
}

bool MainWindow::create() {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    m_icon = icon_from_pixels(m_icon_pixels);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = window_class_name;
    window_class.hIcon = m_icon;
    window_class.hIconSm = m_icon;
    if (!::RegisterClassExW(&window_class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;
    std::wstring title = platform::to_wide(m_config.title);
    // Created hidden at the system's place; the size follows once the window knows its monitor's DPI.
    m_window =
        ::CreateWindowExW(window_ex_style, window_class_name, title.c_str(), window_style, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
    if (!m_window)
        return false;
    ::SendMessageW(m_window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
    ::SendMessageW(m_window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));
    follow_system_theme();
    apply_first_size();
    ::ShowWindow(m_window, SW_SHOWNORMAL);
    ::UpdateWindow(m_window);
    ::SetForegroundWindow(m_window);
    return true;
}

SIZE MainWindow::outer_size_for(int logical_width, int logical_height, UINT dpi) const {
    RECT rect{0, 0, scaled(logical_width, dpi), scaled(logical_height, dpi)};
    ::AdjustWindowRectExForDpi(&rect, window_style, FALSE, window_ex_style, dpi);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

void MainWindow::apply_first_size() {
    UINT dpi = ::GetDpiForWindow(m_window);
    SIZE wanted = outer_size_for(m_config.width, m_config.height, dpi);
    RECT placed{};
    ::GetWindowRect(m_window, &placed);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!::GetMonitorInfoW(::MonitorFromWindow(m_window, MONITOR_DEFAULTTONEAREST), &monitor)) {
        ::SetWindowPos(m_window, nullptr, 0, 0, wanted.cx, wanted.cy,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    const RECT& work = monitor.rcWork;
    // A screen smaller than the window (1366 x 768 with a title bar) gets a window that fits it.
    SIZE frame = outer_size_for(0, 0, dpi);
    WindowSize inner =
        first_window_size({scaled(m_config.width, dpi), scaled(m_config.height, dpi)},
                          {scaled(m_config.min_width, dpi), scaled(m_config.min_height, dpi)},
                          {work.right - work.left, work.bottom - work.top}, {frame.cx, frame.cy});
    WindowSize size{inner.width + frame.cx, inner.height + frame.cy};
    // Kept where the system placed it, moved only as far as needed to lie within the work area.
    int x = std::max<int>(work.left, std::min<int>(placed.left, work.right - size.width));
    int y = std::max<int>(work.top, std::min<int>(placed.top, work.bottom - size.height));
    ::SetWindowPos(m_window, nullptr, x, y, size.width, size.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::follow_system_theme() {
    BOOL dark = system_uses_dark_apps() ? TRUE : FALSE;
    if (FAILED(::DwmSetWindowAttribute(m_window, dark_title_bar_attribute, &dark, sizeof dark)))
        (void)::DwmSetWindowAttribute(m_window, dark_title_bar_attribute_before_20h1, &dark, sizeof dark);
}

RECT MainWindow::client_bounds() const {
    RECT client{};
    if (m_window)
        ::GetClientRect(m_window, &client);
    return client;
}

namespace {

bool restore_show_and_focus(HWND window) {
    if (::IsIconic(window))
        ::ShowWindow(window, SW_RESTORE);
    ::ShowWindow(window, SW_SHOW);
    bool foreground = ::SetForegroundWindow(window) || ::GetForegroundWindow() == window;
    ::SetFocus(window);
    return foreground;
}

} // namespace

void MainWindow::bring_forward() {
    if (m_window)
        (void)restore_show_and_focus(m_window);
}

bool MainWindow::bring_running_window_forward() {
    HWND running = ::FindWindowW(window_class_name, nullptr);
    return running && restore_show_and_focus(running);
}

void MainWindow::toggle_maximized() {
    if (m_window)
        ::ShowWindow(m_window, ::IsZoomed(m_window) ? SW_RESTORE : SW_MAXIMIZE);
}

void MainWindow::start_dragging() {
    if (!m_window)
        return;
    // The call reaches the window after the page saw the press; a button released by then (a quick
    // click) must not start a move that would wait for a release that already happened.
    const int primary_button = ::GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    if (!(::GetAsyncKeyState(primary_button) & 0x8000))
        return;
    // The press that started the drag belongs to the web view; the system's move loop takes over
    // from the title bar as if the press had landed there.
    ::ReleaseCapture();
    POINT cursor{};
    ::GetCursorPos(&cursor);
    ::PostMessageW(m_window, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
}

void MainWindow::close() {
    if (m_window)
        ::PostMessageW(m_window, WM_CLOSE, 0, 0);
}

LRESULT CALLBACK MainWindow::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* self = static_cast<MainWindow*>(create->lpCreateParams);
        self->m_window = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<MainWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self)
        return ::DefWindowProcW(window, message, wparam, lparam);
    return self->handle_message(message, wparam, lparam);
}

LRESULT MainWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_GETMINMAXINFO: {
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        SIZE minimum = outer_size_for(m_config.min_width, m_config.min_height, ::GetDpiForWindow(m_window));
        limits->ptMinTrackSize = {minimum.cx, minimum.cy};
        return 0;
    }
    case WM_DPICHANGED: {
        // The system suggests the window's rectangle at the new DPI; taking it keeps the logical size.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        ::SetWindowPos(m_window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (wparam != SIZE_MINIMIZED && m_callbacks.resized)
            m_callbacks.resized(client_bounds());
        return 0;
    case WM_MOVE:
    case WM_MOVING:
        // The web view places its own pop-ups and dialogs, and tells assistive technology where it
        // is, from the parent's position, which it learns only from here.
        if (m_callbacks.moved)
            m_callbacks.moved();
        break;
    case WM_SETTINGCHANGE:
        if (lparam && std::wstring_view(reinterpret_cast<const wchar_t*>(lparam)) == L"ImmersiveColorSet")
            follow_system_theme();
        break;
    case WM_DESTROY: {
        m_window = nullptr;
        if (m_callbacks.destroyed)
            m_callbacks.destroyed();
        return 0;
    }
    default:
        break;
    }
    return ::DefWindowProcW(m_window, message, wparam, lparam);
}

} // namespace tavlo::shell
