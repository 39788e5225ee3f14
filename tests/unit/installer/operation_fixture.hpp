// Shared pieces of the install and uninstall tests: a throw-away data root and an event recorder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "command/app_handle.hpp"
#include "unit/support/data_root_test.hpp"

// Records every event as "{event} {compact payload}".
class RecordingHandle final : public tavlo::command::AppHandle {
public:
    void emit(std::string_view event, const tavlo::json::OrderedJson& payload) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::string(event) + " " + payload.dump());
    }
    bool run_on_main_thread(std::function<void()> work) override {
        work();
        return true;
    }
    void exit(int) override {}
    void bring_main_window_forward() override {}

    [[nodiscard]] std::vector<std::string> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// The data root with the folder verified installers are downloaded to.
class TempDataRoot : public DataRootTest {
protected:
    [[nodiscard]] std::filesystem::path downloads() const { return data_root() / "Tavlo" / "Downloads"; }
};
