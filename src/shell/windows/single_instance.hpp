// One running instance per user session: a named mutex says whether one runs, and a message-only
// window of the running instance takes over the arguments and working folder of a later start.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

#include "platform/windows/handle.hpp"

namespace tavlo::shell {

struct SecondStart {
    std::vector<std::string> arguments;
    std::string working_folder;
};

// What a start learned about the instances of the program: the only one, one that handed its start to
// the running instance, or one whose hand-over the running instance did not take.
enum class InstanceRole { First, HandedOver, HandOverFailed };

class SingleInstance {
public:
    SingleInstance() = default;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    ~SingleInstance();

    // Claims the instance keyed by `identifier`. When another instance holds it, this start's
    // arguments and working folder are handed to it and HandedOver is answered (HandOverFailed when
    // its hand-over window never appeared or did not take them); the caller then ends before making
    // any window.
    [[nodiscard]] InstanceRole claim(std::string_view identifier, const std::vector<std::string>& arguments);

    // Creates the hand-over window; `on_second_start` then runs on this (the main) thread for
    // every later start.
    [[nodiscard]] bool listen(std::function<void(const SecondStart&)> on_second_start);

private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    platform::Handle m_mutex;
    std::wstring m_class_name;
    HWND m_window = nullptr;
    std::function<void(const SecondStart&)> m_on_second_start;
};

} // namespace tavlo::shell
