// Child processes on Windows: CreateProcessW with a command line quoted for the C runtime, the
// program search of the application, and both captured outputs drained side by side.
#include "platform/child_process.hpp"

#include <array>
#include <thread>
#include <windows.h>

#include "platform/environment.hpp"
#include "platform/system_error.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/win32_error.hpp"
#include "platform/windows_command_line.hpp"

namespace tavlo::platform {

namespace {

std::string last_error_text() {
    return system_error_text(last_system_error());
}

bool is_file(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::filesystem::path> system_folder(UINT (*query)(LPWSTR, UINT)) {
    std::array<wchar_t, MAX_PATH + 1> buffer{};
    const UINT length = query(buffer.data(), static_cast<UINT>(buffer.size()));
    if (length == 0 || length >= buffer.size())
        return std::nullopt;
    return std::filesystem::path(std::wstring(buffer.data(), length));
}

UINT windows_folder(LPWSTR buffer, UINT size) {
    return ::GetWindowsDirectoryW(buffer, size);
}
UINT system32_folder(LPWSTR buffer, UINT size) {
    return ::GetSystemDirectoryW(buffer, size);
}

// An inheritable duplicate of one of this process's standard handles; empty when it has none.
Result<Handle> inheritable_standard_handle(DWORD which) {
    HANDLE own = ::GetStdHandle(which);
    if (own == nullptr || own == INVALID_HANDLE_VALUE)
        return Handle();
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS))
        return failure(last_error_text());
    return Handle(copy);
}

// The handles one child starts with, and the read ends of its captured outputs.
struct ChildStreams {
    Handle input;
    Handle output;
    Handle error;
    Handle output_reader;
    Handle error_reader;
};

Status prepare_output(ChildOutput mode, DWORD own, Handle& child_end, Handle& reader) {
    if (mode == ChildOutput::Capture) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE read_end = nullptr;
        HANDLE write_end = nullptr;
        if (!::CreatePipe(&read_end, &write_end, &inherit, 0))
            return failure(last_error_text());
        reader = Handle(read_end);
        child_end = Handle(write_end);
        // Only the child's end is inherited.
        if (!::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0))
            return failure(last_error_text());
        return {};
    }
    auto handle = inheritable_standard_handle(mode == ChildOutput::ToStandardError ? STD_ERROR_HANDLE : own);
    if (!handle)
        return failure(handle.error());
    child_end = std::move(*handle);
    return {};
}

Result<ChildStreams> prepare_streams(const ChildCommand& command) {
    ChildStreams streams;
    if (command.input == ChildInput::Empty) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        streams.input = Handle(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!streams.input)
            return failure(last_error_text());
    } else {
        auto handle = inheritable_standard_handle(STD_INPUT_HANDLE);
        if (!handle)
            return failure(handle.error());
        streams.input = std::move(*handle);
    }
    if (auto made = prepare_output(command.output, STD_OUTPUT_HANDLE, streams.output, streams.output_reader);
        !made)
        return failure(made.error());
    if (auto made = prepare_output(command.error, STD_ERROR_HANDLE, streams.error, streams.error_reader);
        !made)
        return failure(made.error());
    return streams;
}

// Reads a pipe to its end; the pipe's end (its writer gone) is the normal way out.
Status read_to_end(HANDLE pipe, std::string& sink) {
    std::array<char, 65536> buffer{};
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            if (::GetLastError() == ERROR_BROKEN_PIPE)
                return {};
            return failure(last_error_text());
        }
        if (got == 0)
            return {};
        sink.append(buffer.data(), got);
    }
}

// Starts the child with exactly the handles of `streams` inherited; closes the child's ends here.
Result<Handle> spawn_child(const ChildCommand& command, ChildStreams& streams) {
    const auto executable = find_program(command.program);
    if (!executable)
        return failure(program_not_found_text);

    std::wstring command_line = to_wide(windows_command_line(command.program, command.arguments));

    // Only the three standard handles pass to the child, not every inheritable handle this process
    // holds (such as another child's pipe started on another thread at the same moment).
    std::array<HANDLE, 3> inherited{};
    DWORD inherited_count = 0;
    for (const Handle* handle : {&streams.input, &streams.output, &streams.error})
        if (*handle)
            inherited[inherited_count++] = handle->get();
    SIZE_T attribute_size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_size);
    std::vector<unsigned char> attribute_storage(attribute_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_size))
        return failure(last_error_text());
    struct AttributeListCleanup {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~AttributeListCleanup() { ::DeleteProcThreadAttributeList(list); }
    } cleanup{attributes};
    if (inherited_count > 0 &&
        !::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                     inherited_count * sizeof(HANDLE), nullptr, nullptr))
        return failure(last_error_text());

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = streams.input.get();
    startup.StartupInfo.hStdOutput = streams.output.get();
    startup.StartupInfo.hStdError = streams.error.get();
    startup.lpAttributeList = attributes;

    PROCESS_INFORMATION process{};
    // ERROR_INTERNAL_ERROR says the new process ended before it had finished starting (Wine gives it
    // when the system could not bring up the process under load): the program never ran, so starting
    // it again is safe, and it then starts.
    const BOOL created = retry_briefly(
        [&] {
            return ::CreateProcessW(executable->c_str(), command_line.data(), nullptr, nullptr,
                                    inherited_count > 0,
                                    command.creation_flags | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                    &startup.StartupInfo, &process);
        },
        [](DWORD error) { return error == ERROR_INTERNAL_ERROR; });
    if (!created)
        return failure(last_error_text());
    ::CloseHandle(process.hThread);
    // The child holds its own copies; the pipes end when the child's copies close.
    streams.input.reset();
    streams.output.reset();
    streams.error.reset();
    return Handle(process.hProcess);
}

} // namespace

std::optional<std::filesystem::path> find_program(std::string_view program) {
    if (program.empty())
        return std::nullopt;
    const std::filesystem::path name = platform::path_from_utf8(program);
    if (program.find_first_of("\\/:") != std::string_view::npos)
        return name;
    std::vector<std::filesystem::path> folders;
    if (auto own = executable_dir())
        folders.push_back(*own);
    if (auto system = system_folder(system32_folder))
        folders.push_back(*system);
    if (auto windows = system_folder(windows_folder))
        folders.push_back(*windows);
    for (auto& folder : folders)
        if (auto candidate = folder / name; is_file(candidate))
            return candidate;
    const std::string path = get_env("PATH").value_or("");
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(';', start);
        if (end == std::string::npos)
            end = path.size();
        std::string entry = path.substr(start, end - start);
        if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"')
            entry = entry.substr(1, entry.size() - 2);
        const std::filesystem::path folder = platform::path_from_utf8(entry);
        // An empty or relative entry would mean the current folder, which is never searched.
        if (folder.is_absolute()) {
            if (auto candidate = folder / name; is_file(candidate))
                return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

Result<ChildExit> run_child(const ChildCommand& command) {
    auto streams = prepare_streams(command);
    if (!streams)
        return failure(streams.error());
    auto process = spawn_child(command, *streams);
    if (!process)
        return failure(process.error());

    ChildExit exit;
    // Both outputs are read side by side, so a child never stalls on a full pipe.
    Status error_read;
    std::thread error_reader;
    if (streams->error_reader) {
        try {
            error_reader = std::thread(
                [&] { error_read = read_to_end(streams->error_reader.get(), exit.standard_error); });
        } catch (const std::system_error& error) {
            error_read = failure(error.what());
        }
    }
    Status output_read;
    if (streams->output_reader)
        output_read = read_to_end(streams->output_reader.get(), exit.standard_output);
    if (error_reader.joinable())
        error_reader.join();
    streams->output_reader.reset();
    streams->error_reader.reset();

    // The child is waited for whatever happened to its pipes.
    if (::WaitForSingleObject(process->get(), INFINITE) != WAIT_OBJECT_0)
        return failure(last_error_text());
    DWORD code = 0;
    if (!::GetExitCodeProcess(process->get(), &code))
        return failure(last_error_text());
    if (!output_read)
        return failure(output_read.error());
    if (!error_read)
        return failure(error_read.error());
    exit.exit_code = static_cast<int>(code);
    return exit;
}

Status start_child(const ChildCommand& command) {
    ChildCommand detached = command;
    for (auto* stream : {&detached.output, &detached.error})
        if (*stream == ChildOutput::Capture)
            *stream = ChildOutput::ToStandardError;
    auto streams = prepare_streams(detached);
    if (!streams)
        return failure(streams.error());
    auto process = spawn_child(detached, *streams);
    if (!process)
        return failure(process.error());
    // Nobody waits for it; closing the process handle leaves it running.
    return {};
}

} // namespace tavlo::platform
