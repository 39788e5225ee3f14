// The size a window first opens at: the configured inner size, reduced to fit the monitor's work
// area, never below the minimum.
#pragma once

namespace tavlo::shell {

struct WindowSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// `work_area` is the monitor's usable area and `frame` what the window adds around its inner area
// (the title bar and borders), all in the same pixels as the sizes.
[[nodiscard]] WindowSize first_window_size(WindowSize wanted, WindowSize minimum, WindowSize work_area,
                                           WindowSize frame);

} // namespace tavlo::shell
