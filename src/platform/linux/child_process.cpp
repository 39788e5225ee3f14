// Child processes on Linux: posix_spawn with an argument vector; captured outputs drained with poll.
#include "platform/child_process.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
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

// Reads every captured stream to its end, side by side, so a child never stalls on a full pipe.
Status drain(std::array<Descriptor*, 2> streams, std::array<std::string*, 2> sinks) {
    std::array<char, 65536> buffer{};
    for (;;) {
        std::array<pollfd, 2> polled{};
        std::array<size_t, 2> owner{};
        nfds_t count = 0;
        for (size_t i = 0; i < streams.size(); ++i) {
            if (streams[i]->is_open()) {
                polled[count] = pollfd{streams[i]->get(), POLLIN, 0};
                owner[count] = i;
                ++count;
            }
        }
        if (count == 0)
            return {};
        if (::poll(polled.data(), count, -1) < 0) {
            if (errno == EINTR)
                continue;
            return failure(error_text(errno));
        }
        for (nfds_t n = 0; n < count; ++n) {
            if (polled[n].revents == 0)
                continue;
            const size_t i = owner[n];
            const ssize_t got = ::read(streams[i]->get(), buffer.data(), buffer.size());
            if (got > 0) {
                sinks[i]->append(buffer.data(), static_cast<size_t>(got));
            } else if (got == 0) {
                streams[i]->reset();
            } else if (errno != EINTR && errno != EAGAIN) {
                return failure(error_text(errno));
            }
        }
    }
}

Result<int> wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return failure(error_text(errno));
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 128;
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
    auto drained =
        drain({&output_pipe.read_end, &error_pipe.read_end}, {&exit.standard_output, &exit.standard_error});
    // The child is reaped whatever happened to its pipes, so it never lingers as a zombie.
    output_pipe.read_end.reset();
    error_pipe.read_end.reset();
    auto code = wait_for(*pid);
    if (!drained)
        return failure(drained.error());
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
