// Child processes on Linux: posix_spawn with an argument vector; captured outputs read with poll
// until the child has ended.
#include "platform/child_process.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "platform/environment.hpp"

extern char** environ;

namespace tavlo::platform {

namespace {

std::string error_text(int error_number) {
    return std::system_category().message(error_number);
}

// Closes its descriptor when dropped.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = other.m_fd;
            other.m_fd = -1;
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool is_open() const { return m_fd >= 0; }
    void reset() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

struct Pipe {
    Descriptor read_end;
    Descriptor write_end;
};

Result<Pipe> make_pipe() {
    std::array<int, 2> fds{};
    // Close-on-exec, so no other child started meanwhile inherits the ends; the child's own copy on
    // its standard stream comes from dup2, which clears the flag.
    if (::pipe2(fds.data(), O_CLOEXEC) != 0)
        return failure(error_text(errno));
    return Pipe{Descriptor(fds[0]), Descriptor(fds[1])};
}

class SpawnSetup {
public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&m_actions);
        ::posix_spawnattr_init(&m_attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&m_actions);
        ::posix_spawnattr_destroy(&m_attributes);
    }
    posix_spawn_file_actions_t m_actions{};
    posix_spawnattr_t m_attributes{};
};

bool is_executable_file(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

int exit_code_of(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 128;
}

Result<int> wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return failure(error_text(errno));
    }
    return exit_code_of(status);
}

// The child's exit code once it has ended (it is then reaped), nothing while it runs.
Result<std::optional<int>> exit_code_if_ended(pid_t pid) {
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) < 0) {
        if (errno != EINTR)
            return failure(error_text(errno));
    }
    if (ended == 0)
        return std::optional<int>();
    return std::optional<int>(exit_code_of(status));
}

// How long the captured streams are still read once the child has ended: a program the child started
// (a helper, a launched application) may hold them open for as long as it runs.
constexpr auto output_grace_after_exit = std::chrono::seconds(1);
// Without a process descriptor (an older kernel), how often the child's end is looked for.
constexpr int exit_poll_interval_ms = 50;

// Reads the captured streams side by side, so a child never stalls on a full pipe, until the child
// has ended and they have ended too, or until the grace period after its end is over; the child's
// exit code, the child reaped. A child that starts a program of its own which inherits the streams is
// therefore never waited for beyond its own end.
Result<int> wait_and_drain(pid_t pid, std::array<Descriptor*, 2> streams, std::array<std::string*, 2> sinks) {
    // Readable once the child has ended. Called through syscall: this C library's header declares
    // pidfd_open without C linkage.
    Descriptor process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    std::optional<int> exit_code;
    std::chrono::steady_clock::time_point deadline{};
    std::array<char, 65536> buffer{};
    for (;;) {
        std::array<pollfd, 3> polled{};
        std::array<Descriptor*, 3> owner{};
        nfds_t count = 0;
        for (Descriptor* stream : streams) {
            if (stream->is_open()) {
                owner[count] = stream;
                polled[count++] = pollfd{stream->get(), POLLIN, 0};
            }
        }
        if (exit_code && count == 0)
            return *exit_code;
        if (!exit_code && count == 0 && !process.is_open())
            return wait_for(pid);
        if (!exit_code && process.is_open())
            polled[count++] = pollfd{process.get(), POLLIN, 0};
        int timeout = -1;
        if (exit_code) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return *exit_code;
            timeout = static_cast<int>(left.count());
        } else if (!process.is_open()) {
            timeout = exit_poll_interval_ms;
        }
        if (::poll(polled.data(), count, timeout) < 0) {
            if (errno == EINTR)
                continue;
            const int poll_error = errno;
            if (!exit_code)
                (void)wait_for(pid);
            return failure(error_text(poll_error));
        }
        for (nfds_t n = 0; n < count; ++n) {
            if (polled[n].revents == 0 || !owner[n])
                continue;
            const ssize_t got = ::read(owner[n]->get(), buffer.data(), buffer.size());
            if (got > 0) {
                sinks[owner[n] == streams[0] ? 0 : 1]->append(buffer.data(), static_cast<size_t>(got));
            } else if (got == 0) {
                owner[n]->reset();
            } else if (errno != EINTR && errno != EAGAIN) {
                const int read_error = errno;
                // The child is reaped whatever happened to its pipes, so it never lingers as a zombie.
                if (!exit_code)
                    (void)wait_for(pid);
                return failure(error_text(read_error));
            }
        }
        if (!exit_code) {
            auto ended = exit_code_if_ended(pid);
            if (!ended)
                return failure(ended.error());
            if (*ended) {
                exit_code = **ended;
                deadline = std::chrono::steady_clock::now() + output_grace_after_exit;
                process.reset();
            }
        }
    }
}

// A program the child left running may still hold the captured streams: what it writes is read and
// dropped in the background until it closes them, so that its writes never meet a closed pipe, which
// would end it with SIGPIPE.
void discard_until_closed(Descriptor output, Descriptor error) {
    if (!output.is_open() && !error.is_open())
        return;
    try {
        std::thread([output = std::move(output), error = std::move(error)]() mutable {
            std::array<char, 4096> buffer{};
            while (output.is_open() || error.is_open()) {
                std::array<pollfd, 2> polled{};
                std::array<Descriptor*, 2> owner{};
                nfds_t count = 0;
                for (Descriptor* stream : {&output, &error}) {
                    if (stream->is_open()) {
                        owner[count] = stream;
                        polled[count++] = pollfd{stream->get(), POLLIN, 0};
                    }
                }
                if (::poll(polled.data(), count, -1) < 0) {
                    if (errno == EINTR)
                        continue;
                    return;
                }
                for (nfds_t n = 0; n < count; ++n) {
                    if (polled[n].revents == 0)
                        continue;
                    const ssize_t got = ::read(owner[n]->get(), buffer.data(), buffer.size());
                    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
                        owner[n]->reset();
                }
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the streams close here, as they would have without the reader.
    }
}

} // namespace

std::optional<std::filesystem::path> find_program(std::string_view program) {
    if (program.empty())
        return std::nullopt;
    if (program.find('/') != std::string_view::npos)
        return std::filesystem::path(program);
    if (auto own = executable_dir()) {
        if (auto candidate = *own / program; is_executable_file(candidate))
            return candidate;
    }
    const std::string path = get_env("PATH").value_or("");
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        const std::filesystem::path folder(path.substr(start, end - start));
        // An empty or relative entry would mean the current folder, which is never searched.
        if (folder.is_absolute()) {
            if (auto candidate = folder / program; is_executable_file(candidate))
                return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

namespace {

// Starts the child; the write ends of captured streams are closed here, the read ends left in the pipes.
Result<pid_t> spawn_child(const ChildCommand& command, Pipe& output_pipe, Pipe& error_pipe) {
    const auto executable = find_program(command.program);
    if (!executable)
        return failure(program_not_found_text);

    SpawnSetup setup;
    const std::array<std::pair<ChildOutput, Pipe*>, 2> outputs{
        {{command.output, &output_pipe}, {command.error, &error_pipe}}};
    if (command.input == ChildInput::Empty &&
        ::posix_spawn_file_actions_addopen(&setup.m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0)
        return failure(error_text(errno));
    for (size_t i = 0; i < outputs.size(); ++i) {
        const int target = i == 0 ? STDOUT_FILENO : STDERR_FILENO;
        const auto [mode, pipe] = outputs[i];
        int result = 0;
        if (mode == ChildOutput::Capture) {
            auto made = make_pipe();
            if (!made)
                return failure(made.error());
            *pipe = std::move(*made);
            result = ::posix_spawn_file_actions_adddup2(&setup.m_actions, pipe->write_end.get(), target);
        } else if (mode == ChildOutput::ToStandardError && target != STDERR_FILENO) {
            result = ::posix_spawn_file_actions_adddup2(&setup.m_actions, STDERR_FILENO, target);
        }
        if (result != 0)
            return failure(error_text(result));
    }
    // The child starts with no descriptor beyond its three standard streams, and with default signal
    // handling and no blocked signal, whatever this process set up for itself.
    ::posix_spawn_file_actions_addclosefrom_np(&setup.m_actions, 3);
    sigset_t signals;
    sigemptyset(&signals);
    ::posix_spawnattr_setsigmask(&setup.m_attributes, &signals);
    sigfillset(&signals);
    ::posix_spawnattr_setsigdefault(&setup.m_attributes, &signals);
    ::posix_spawnattr_setflags(&setup.m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.reserve(command.arguments.size() + 2);
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const auto& argument : command.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (int result = ::posix_spawn(&pid, executable->c_str(), &setup.m_actions, &setup.m_attributes,
                                   argv.data(), environ);
        result != 0)
        return failure(error_text(result));
    output_pipe.write_end.reset();
    error_pipe.write_end.reset();
    return pid;
}

} // namespace

Result<ChildExit> run_child(const ChildCommand& command) {
    Pipe output_pipe;
    Pipe error_pipe;
    auto pid = spawn_child(command, output_pipe, error_pipe);
    if (!pid)
        return failure(pid.error());

    ChildExit exit;
    auto code = wait_and_drain(*pid, {&output_pipe.read_end, &error_pipe.read_end},
                               {&exit.standard_output, &exit.standard_error});
    discard_until_closed(std::move(output_pipe.read_end), std::move(error_pipe.read_end));
    if (!code)
        return failure(code.error());
    exit.exit_code = *code;
    return exit;
}

Status start_child(const ChildCommand& command) {
    ChildCommand detached = command;
    for (auto* stream : {&detached.output, &detached.error})
        if (*stream == ChildOutput::Capture)
            *stream = ChildOutput::ToStandardError;
    Pipe output_pipe;
    Pipe error_pipe;
    auto pid = spawn_child(detached, output_pipe, error_pipe);
    if (!pid)
        return failure(pid.error());
    // Reaped in the background so it never lingers as a zombie; nobody waits for its end.
    try {
        std::thread([child = *pid] { (void)wait_for(child); }).detach();
    } catch (const std::system_error&) {
        // Without a thread the child is reaped when this process ends.
    }
    return {};
}

} // namespace tavlo::platform
