// Shared pieces of the install and uninstall tests: a throw-away data root and an event recorder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.hpp"

// Records every event as "{event} {compact payload}".
class RecordingHandle final : public tavlo::app::AppHandle {
public:
    void emit(std::string_view event, const tavlo::json::OrderedJson& payload) override {
        // Lets code under test emit from several threads while the test reads the list.
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::string(event) + " " + payload.dump());
    }
    // Runs the work on the calling thread before returning, so no event loop is needed and
    // whatever it emits is already recorded afterwards.
    void run_on_main_thread(std::function<void()> work) override { work(); }
    void exit(int) override {}
    void bring_main_window_forward() override {}

    // Returns a copy made under the lock, so later events do not disturb a caller going through
    // it.
    [[nodiscard]] std::vector<std::string> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// LOCALAPPDATA points at a fresh temporary folder for each test.
class TempDataRoot : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the XXXXXX in place, hence a mutable string that
        // becomes m_root only after the call has succeeded.
        std::string pattern = (std::filesystem::temp_directory_path() / "tavlo-ops-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        ::setenv("LOCALAPPDATA", m_root.c_str(), 1);
    }

    void TearDown() override {
        ::unsetenv("LOCALAPPDATA");
        // The error code overload keeps a failed clean-up from throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    [[nodiscard]] const std::filesystem::path& root() const { return m_root; }
    [[nodiscard]] std::filesystem::path downloads() const {
        return m_root / "Velsa Audio" / "Tavlo" / "Downloads";
    }

    // Creates the missing parent folders and replaces earlier content; the stream closes on
    // return, before the caller goes on to use the file.
    static void write(const std::filesystem::path& path, std::string_view bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // A file that cannot be opened gives an empty string, just as an empty file does.
    [[nodiscard]] static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path m_root;
};
