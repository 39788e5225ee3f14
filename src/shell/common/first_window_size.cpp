// The size a window first opens at.
#include "shell/common/first_window_size.hpp"

#include <algorithm>

namespace tavlo::shell {

namespace {

// Fits width and height separately, the minimum winning last: wanted 1200, minimum 800 and
// available 1000 give 1000, but available 700 gives 800, larger than the space.
int fit(int wanted, int minimum, int available) {
    return std::max(minimum, std::min(wanted, available));
}

} // namespace

WindowSize first_window_size(WindowSize wanted, WindowSize minimum, WindowSize work_area, WindowSize frame) {
    return {fit(wanted.width, minimum.width, work_area.width - frame.width),
            fit(wanted.height, minimum.height, work_area.height - frame.height)};
}

} // namespace tavlo::shell
