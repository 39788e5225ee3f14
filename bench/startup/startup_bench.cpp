// Start-up benchmark: time from starting a program to its first painted page, and the memory of its
// process tree once the page has settled, for tavlo and for a minimal WebKitGTK program showing the
// same page document with the same answers to its commands. Memory is the proportional set size (PSS)
// summed over the process tree, so pages shared between the processes count once; the summed
// resident size is printed beside it. Runs both in turn several times on the X display in DISPLAY and
// prints the medians and the ratios (tavlo / minimal).
//
// startup-bench TAVLO MINIMAL FRONT_END_DIST ANSWERS [REPETITIONS]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double paint_ms;
    double resident_mib;
    double proportional_mib;
};

// The page is painted once its dark background fills the window and the white brand symbol shows
// in the header; before that the web view shows its own white or nothing at all.
bool page_painted(Display* display) {
    Window root = DefaultRootWindow(display);
    XImage* image = XGetImage(display, root, 0, 0, 120, 120, AllPlanes, ZPixmap);
    if (!image)
        return false;
    auto pixel = [&](int x, int y) {
        unsigned long value = XGetPixel(image, x, y);
        return std::array<int, 3>{static_cast<int>((value >> 16) & 0xff),
                                  static_cast<int>((value >> 8) & 0xff), static_cast<int>(value & 0xff)};
    };
    auto background = pixel(110, 110);
    bool dark_page = background[0] < 0x20 && background[1] < 0x20 && background[2] < 0x20 &&
                     (background[0] | background[1] | background[2]) != 0;
    bool symbol = false;
    for (int y = 30; y < 75 && !symbol; ++y)
        for (int x = 15; x < 60 && !symbol; ++x) {
            auto p = pixel(x, y);
            symbol = p[0] > 0xd0 && p[1] > 0xd0 && p[2] > 0xd0;
        }
    XDestroyImage(image);
    return dark_page && symbol;
}

std::vector<int> process_tree(int root) {
    std::vector<int> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            auto close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(line.substr(close + 2));
            char state;
            int parent;
            rest >> state >> parent;
            if (parent == tree[i])
                tree.push_back(std::stoi(name));
        }
    }
    return tree;
}

// One field of a /proc file summed over the process tree, in MiB.
double tree_mib(int root, const char* file, const std::string& field) {
    long kib = 0;
    for (int pid : process_tree(root)) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/" + file);
        std::string line;
        while (std::getline(status, line))
            if (line.rfind(field, 0) == 0)
                kib += std::stol(line.substr(field.size()));
    }
    return static_cast<double>(kib) / 1024.0;
}

std::optional<Sample> measure(Display* display, std::vector<std::string> command) {
    std::vector<char*> argv;
    for (auto& part : command)
        argv.push_back(part.data());
    argv.push_back(nullptr);
    // Wait for the screen to be clear of the previous run.
    while (page_painted(display))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    pid_t pid = 0;
    auto started = Clock::now();
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return std::nullopt;
    std::optional<Sample> sample;
    while (Clock::now() - started < std::chrono::seconds(30)) {
        if (page_painted(display)) {
            double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            // Let the page settle (product list, fonts, artwork) before reading the memory.
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            sample = Sample{ms, tree_mib(pid, "status", "VmRSS:"), tree_mib(pid, "smaps_rollup", "Pss:")};
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int child : process_tree(pid))
        if (child != pid)
            kill(child, SIGTERM);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return sample;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: startup-bench TAVLO MINIMAL FRONT_END_DIST ANSWERS [REPETITIONS]\n");
        return 2;
    }
    int repetitions = argc > 5 ? std::atoi(argv[5]) : 5;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "startup-bench: no X display (run it through bench/startup/run)\n");
        return 2;
    }
    // One uncounted run of each first, so neither pays alone for the cold caches of fonts and libraries.
    if (!measure(display, {argv[1]}) || !measure(display, {argv[2], argv[3], argv[4]})) {
        std::fprintf(stderr, "startup-bench: the warm-up runs did not paint their page within 30 s\n");
        return 1;
    }
    std::vector<double> tavlo_ms, tavlo_mib, tavlo_pss, minimal_ms, minimal_mib, minimal_pss;
    for (int i = 0; i < repetitions; ++i) {
        auto tavlo = measure(display, {argv[1]});
        auto minimal = measure(display, {argv[2], argv[3], argv[4]});
        if (!tavlo || !minimal) {
            std::fprintf(stderr, "startup-bench: run %d did not paint its page within 30 s\n", i + 1);
            return 1;
        }
        std::printf(
            "run %d: tavlo %.0f ms, PSS %.1f MiB (RSS %.1f); minimal %.0f ms, PSS %.1f MiB (RSS %.1f)\n",
            i + 1, tavlo->paint_ms, tavlo->proportional_mib, tavlo->resident_mib, minimal->paint_ms,
            minimal->proportional_mib, minimal->resident_mib);
        tavlo_pss.push_back(tavlo->proportional_mib);
        minimal_pss.push_back(minimal->proportional_mib);
        tavlo_ms.push_back(tavlo->paint_ms);
        tavlo_mib.push_back(tavlo->resident_mib);
        minimal_ms.push_back(minimal->paint_ms);
        minimal_mib.push_back(minimal->resident_mib);
    }
    double t = median(tavlo_ms), m = median(minimal_ms), tr = median(tavlo_mib), mr = median(minimal_mib);
    std::printf("median first paint: tavlo %.0f ms, minimal %.0f ms, ratio %.2f\n", t, m, t / m);
    double tp = median(tavlo_pss), mp = median(minimal_pss);
    std::printf("median memory (PSS over the process tree): tavlo %.1f MiB, minimal %.1f MiB, ratio %.2f\n",
                tp, mp, tp / mp);
    std::printf("median resident memory (RSS summed): tavlo %.1f MiB, minimal %.1f MiB, ratio %.2f\n", tr, mr,
                tr / mr);
    XCloseDisplay(display);
    return 0;
}
