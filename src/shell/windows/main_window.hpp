// The top-level window "main": system title bar, sizes in logical pixels scaled to the monitor's
// DPI, a minimum size, the window icon, the title bar following the system's light or dark theme.
#pragma once

#include <functional>
#include <string>
#include <windows.h>

#include "shell/app_config/app_config.hpp"

namespace tavlo::shell {

class MainWindow {
public:
    struct Callbacks {
        // The client area changed size (also once right after creation).
        std::function<void(RECT client)> resized;
        // The window moved on the screen (WM_MOVE, WM_MOVING).
        std::function<void()> moved;
        // The window has been destroyed; the program ends.
        std::function<void()> destroyed;
    };

    MainWindow(const app_config::WindowConfig& window, app_config::WindowIconPixels icon,
               Callbacks callbacks);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Creates and shows the window; false with the system's error code set when it cannot.
    [[nodiscard]] bool create();

    [[nodiscard]] HWND handle() const { return m_window; }
    [[nodiscard]] RECT client_bounds() const;

    // Restores, shows and focuses the window; each step is tried whatever became of the one before.
    void bring_forward();
    // The same for the window "main" of another running instance, found by its class; false when there
    // is none or it could not be brought to the foreground.
    [[nodiscard]] static bool bring_running_window_forward();
    void toggle_maximized();
    // Moves the window with the mouse, as a drag of its title bar would.
    void start_dragging();
    void close();

private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    [[nodiscard]] SIZE outer_size_for(int logical_width, int logical_height, UINT dpi) const;
    void apply_first_size();
    void follow_system_theme();

    const app_config::WindowConfig& m_config;
    app_config::WindowIconPixels m_icon_pixels;
    Callbacks m_callbacks;
    HWND m_window = nullptr;
    HICON m_icon = nullptr;
};

} // namespace tavlo::shell
