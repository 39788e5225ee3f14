// The update bridge is one instance per process, as in the application, so each test of it needs a
// fresh process: ctest runs every test on its own. A second bridge test in one process is skipped.
#pragma once

#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>
#include <utility>

#define TAVLO_FRESH_BRIDGE_OR_SKIP()                                                                         \
    if (tavlo_test::bridge_used())                                                                           \
    GTEST_SKIP() << "the update bridge was already used in this process; run this test on its own"

namespace tavlo_test {

// True from the second call on within one process.
inline bool bridge_used() {
    static bool used = false;
    return std::exchange(used, true);
}

// Points the bridge at a build of the stand-in library ("full", "partial" or a missing folder) and
// opens the same library for the test's own controls.
class StubLibrary {
public:
    explicit StubLibrary(const std::string& variant) {
        const std::string path = std::string(TAVLO_UPDATE_STUB_DIR) + "/" + variant + "/WinSparkle.so";
        ::setenv("TAVLO_UPDATE_LIBRARY", path.c_str(), 1);
        m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }

    [[nodiscard]] bool loaded() const { return m_handle != nullptr; }

    // Calls a library callback the way the library would; can_shutdown answers the bridge's result.
    int fire(const char* step) const { return function<int (*)(const char*)>("tavlo_stub_fire")(step); }
    void set_key_result(int result) const { function<void (*)(int)>("tavlo_stub_set_key_result")(result); }
    [[nodiscard]] std::string log() const {
        return m_handle ? function<const char* (*)()>("tavlo_stub_log")() : "";
    }

private:
    template <typename Function> Function function(const char* name) const {
        return reinterpret_cast<Function>(::dlsym(m_handle, name));
    }
    void* m_handle = nullptr;
};

} // namespace tavlo_test
