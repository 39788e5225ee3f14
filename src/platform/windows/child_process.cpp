// Child processes on Windows: CreateProcessW with a command line quoted for the C runtime, the
// program search of the application, and both captured outputs read side by side until the child
// has ended.
#include "platform/child_process.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <windows.h>

#include "platform/environment.hpp"
#include "platform/random.hpp"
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

// A pipe whose read end can be waited for with a time limit (overlapped), which an anonymous pipe
// cannot: a named pipe of one instance under an unguessable name, connected at once by the child's
// end. Only the child's end is inheritable.
Status make_capture_pipe(Handle& child_end, Handle& reader) {
    static std::atomic<unsigned> serial = 0;
    std::array<std::uint8_t, 16> random{};
    if (auto filled = fill_random(random); !filled)
        return failure(filled.error());
    std::string name = "\\\\.\\pipe\\tavlo-child-" + std::to_string(::GetCurrentProcessId()) + "-" +
                       std::to_string(serial++) + "-";
    for (std::uint8_t byte : random) {
        std::array<char, 3> hex{};
        std::snprintf(hex.data(), hex.size(), "%02x", byte);
        name += hex.data();
    }
    const std::wstring wide_name = to_wide(name);
    HANDLE server = ::CreateNamedPipeW(
        wide_name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 65536, 0,
        nullptr);
    if (server == INVALID_HANDLE_VALUE)
        return failure(last_error_text());
    reader = Handle(server);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE client = ::CreateFileW(wide_name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, &inherit,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (client == INVALID_HANDLE_VALUE)
        return failure(last_error_text());
    child_end = Handle(client);
    return {};
}

Status prepare_output(ChildOutput mode, DWORD own, Handle& child_end, Handle& reader) {
    if (mode == ChildOutput::Capture)
        return make_capture_pipe(child_end, reader);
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

// How long the captured outputs are still read once the child has ended: a program the child started
// (a helper, a launched application) may hold them open for as long as it runs.
constexpr auto output_grace_after_exit = std::chrono::seconds(1);

// One captured output being read with overlapped reads, one at a time.
struct CapturedOutput {
    HANDLE pipe = nullptr;
    std::string* sink = nullptr;
    Handle event;
    OVERLAPPED overlapped{};
    std::array<char, 65536> buffer{};
    bool pending = false;

    bool writer_gone(DWORD error) const {
        return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
    }

    // Starts the next read; false at the pipe's end (every writer gone).
    Result<bool> start_read() {
        overlapped = OVERLAPPED{};
        overlapped.hEvent = event.get();
        // A read that completes at once also signals the event, so every read ends in finish_read.
        if (::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &overlapped) ||
            ::GetLastError() == ERROR_IO_PENDING) {
            pending = true;
            return true;
        }
        if (writer_gone(::GetLastError()))
            return false;
        return failure(last_error_text());
    }

    // Takes the bytes of the read whose event was signalled and starts the next one.
    Result<bool> finish_read() {
        pending = false;
        DWORD got = 0;
        if (!::GetOverlappedResult(pipe, &overlapped, &got, FALSE)) {
            if (writer_gone(::GetLastError()))
                return false;
            return failure(last_error_text());
        }
        sink->append(buffer.data(), got);
        return start_read();
    }

    // Stops a read still under way and keeps what it had received.
    void cancel() {
        if (!pending)
            return;
        ::CancelIoEx(pipe, &overlapped);
        DWORD got = 0;
        if (::GetOverlappedResult(pipe, &overlapped, &got, TRUE))
            sink->append(buffer.data(), got);
        pending = false;
    }
};

// Reads the captured outputs until the child has ended and they have ended too, or until the grace
// period after its end is over; the child's exit code. A child that starts a program of its own
// which inherits the outputs is therefore never waited for beyond its own end.
Result<DWORD> wait_and_read(HANDLE process, std::array<CapturedOutput, 2>& outputs) {
    for (auto& output : outputs) {
        if (!output.pipe)
            continue;
        output.event = Handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!output.event)
            return failure(last_error_text());
        if (auto started = output.start_read(); !started)
            return failure(started.error());
    }
    std::optional<DWORD> exit_code;
    std::chrono::steady_clock::time_point deadline{};
    for (;;) {
        std::array<HANDLE, 3> waited{};
        std::array<CapturedOutput*, 3> owner{};
        DWORD count = 0;
        if (!exit_code)
            waited[count++] = process;
        for (auto& output : outputs) {
            if (output.pending) {
                owner[count] = &output;
                waited[count++] = output.event.get();
            }
        }
        if (exit_code && count == 0)
            break;
        DWORD timeout = INFINITE;
        if (exit_code) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            timeout = static_cast<DWORD>(left.count());
        }
        const DWORD woken = ::WaitForMultipleObjects(count, waited.data(), FALSE, timeout);
        if (woken == WAIT_TIMEOUT)
            break;
        if (woken >= WAIT_OBJECT_0 + count)
            return failure(last_error_text());
        const DWORD index = woken - WAIT_OBJECT_0;
        if (!owner[index]) {
            DWORD code = 0;
            if (!::GetExitCodeProcess(process, &code))
                return failure(last_error_text());
            exit_code = code;
            deadline = std::chrono::steady_clock::now() + output_grace_after_exit;
            continue;
        }
        if (auto read = owner[index]->finish_read(); !read)
            return failure(read.error());
    }
    for (auto& output : outputs)
        output.cancel();
    return *exit_code;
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
    std::array<CapturedOutput, 2> outputs;
    outputs[0].pipe = streams->output_reader.get();
    outputs[0].sink = &exit.standard_output;
    outputs[1].pipe = streams->error_reader.get();
    outputs[1].sink = &exit.standard_error;
    auto code = wait_and_read(process->get(), outputs);
    if (!code) {
        // The child is waited for whatever happened to its pipes; with their read ends closed, its
        // writes fail instead of blocking on a full pipe that nobody reads.
        for (auto& output : outputs)
            output.cancel();
        streams->output_reader = Handle();
        streams->error_reader = Handle();
        ::WaitForSingleObject(process->get(), INFINITE);
        return failure(code.error());
    }
    exit.exit_code = static_cast<int>(*code);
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
