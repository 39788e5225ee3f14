// One running instance per user session, and the hand-over of a later start.
#include "shell/windows/single_instance.hpp"

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/windows/wide.hpp"

namespace tavlo::shell {

namespace {

// Tells the hand-over data apart from any other WM_COPYDATA that might arrive.
constexpr ULONG_PTR hand_over_tag = 0x54415631; // "TAV1"

// A first instance that has just claimed the mutex may not have its window yet.
constexpr auto window_wait = std::chrono::seconds(10);

std::wstring current_folder() {
    std::wstring folder(MAX_PATH, L'\0');
    DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
    if (length > folder.size()) {
        folder.resize(length);
        length = ::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
    }
    folder.resize(length);
    return folder;
}

// Whether the running instance took the start.
bool hand_over(const std::wstring& class_name, const std::vector<std::string>& arguments) {
    HWND running = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + window_wait;
    while (!(running = ::FindWindowExW(HWND_MESSAGE, nullptr, class_name.c_str(), nullptr)) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!running)
        return false;
    // Only the process the user just started may hand the foreground on; the running instance
    // brings its window forward with that right.
    DWORD running_process = 0;
    ::GetWindowThreadProcessId(running, &running_process);
    ::AllowSetForegroundWindow(running_process);

    nlohmann::json message{{"arguments", arguments},
                           {"working_folder", platform::from_wide(current_folder())}};
    std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    COPYDATASTRUCT data{hand_over_tag, static_cast<DWORD>(text.size()), text.data()};
    DWORD_PTR result = 0;
    return ::SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                                 5000, &result) != 0 &&
           result == TRUE;
}

} // namespace

SingleInstance::~SingleInstance() {
    if (m_window)
        ::DestroyWindow(m_window);
}

InstanceRole SingleInstance::claim(std::string_view identifier, const std::vector<std::string>& arguments) {
    // Per user session, as the identifier names the program, not the machine.
    m_class_name = platform::to_wide(identifier) + L".instance";
    std::wstring mutex_name = L"Local\\" + platform::to_wide(identifier);
    m_mutex = platform::Handle(::CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
    if (m_mutex && ::GetLastError() == ERROR_ALREADY_EXISTS)
        return hand_over(m_class_name, arguments) ? InstanceRole::HandedOver : InstanceRole::HandOverFailed;
    // Without a mutex nothing can be known about other instances; this start runs on its own.
    return InstanceRole::First;
}

bool SingleInstance::listen(std::function<void(const SecondStart&)> on_second_start) {
    m_on_second_start = std::move(on_second_start);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = m_class_name.c_str();
    if (!::RegisterClassExW(&window_class))
        return false;
    m_window = ::CreateWindowExW(0, m_class_name.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 window_class.hInstance, this);
    return m_window != nullptr;
}

LRESULT CALLBACK SingleInstance::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<SingleInstance*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_COPYDATA && self) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        if (data->dwData != hand_over_tag)
            return FALSE;
        SecondStart start;
        // The arguments and folder are not acted on; an unreadable hand-over still brings the window forward.
        auto parsed =
            nlohmann::json::parse(static_cast<const char*>(data->lpData),
                                  static_cast<const char*>(data->lpData) + data->cbData, nullptr, false);
        if (parsed.is_object()) {
            if (auto found = parsed.find("arguments"); found != parsed.end() && found->is_array())
                for (const auto& argument : *found)
                    if (argument.is_string())
                        start.arguments.push_back(argument.get<std::string>());
            if (auto found = parsed.find("working_folder"); found != parsed.end() && found->is_string())
                start.working_folder = found->get<std::string>();
        }
        if (self->m_on_second_start)
            self->m_on_second_start(start);
        return TRUE;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

} // namespace tavlo::shell
