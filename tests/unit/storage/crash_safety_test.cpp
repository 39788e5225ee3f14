// Kills a process that rewrites one file atomically at random moments; the file must always hold
// one whole generation, the last one reported or the one being written.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <random>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "atomic_content.hpp"
#include "storage/state_files.hpp"
#include "storage_test_support.hpp"

extern char** environ;

using namespace tavlo;
using tavlo::testing::file_content;
using tavlo::testing::generation_content;
using tavlo::testing::generation_of;

namespace {

// Starts the writer with its standard output on a pipe; gives its pid and the pipe's read end.
std::pair<pid_t, int> start_writer(const std::filesystem::path& target, std::uint64_t first) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    std::string program = TAVLO_ATOMIC_WRITER;
    std::string target_text = target.string();
    std::string first_text = std::to_string(first);
    char* argv[] = {program.data(), target_text.data(), first_text.data(), nullptr};
    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        return {-1, -1};
    }
    return {pid, pipe_fds[0]};
}

// Reads the writer's output until at least one whole line has come, or until the pipe closes.
void read_first_line(int fd, std::string& output) {
    char buffer[4096];
    ssize_t got;
    while (output.find('\n') == std::string::npos && (got = ::read(fd, buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(got));
}

// The last generation the writer reported: the output so far and the rest of the pipe.
std::optional<std::uint64_t> last_reported(int fd, std::string output) {
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(got));
    std::optional<std::uint64_t> last;
    size_t start = 0;
    for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
        last = std::stoull(output.substr(start, end - start));
    return last;
}

} // namespace

TEST(AtomicWriteCrashSafety, KilledWriterLeavesOldOrNewWholeContent) {
    tavlo::testing::TempDir dir;
    auto target = dir.path() / "state.json";
    ASSERT_TRUE(storage::write_file_atomically(target, generation_content(0)));
    std::uint64_t current = 0;
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay_us(0, 20000);
    const std::regex temporary_name(R"(\.tmp[A-Za-z0-9]{6})");
    int kills_mid_run = 0;

    // 200 rounds, and more (up to a bound) if none of them has yet landed inside a write.
    for (int round = 0; round < 200 || (kills_mid_run == 0 && round < 2000); ++round) {
        auto [pid, output] = start_writer(target, current + 1);
        ASSERT_GT(pid, 0);
        // Kill only once the writer is in its loop, so slow start-ups (sanitizer builds) do not
        // turn every round into a kill before the first write.
        std::string output_so_far;
        read_first_line(output, output_so_far);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own in round " << round;
        auto reported = last_reported(output, std::move(output_so_far));
        ::close(output);

        auto content = file_content(target);
        ASSERT_TRUE(content) << "round " << round;
        auto generation = generation_of(*content);
        ASSERT_TRUE(generation) << "round " << round << ": the file holds no whole generation";
        std::uint64_t committed = reported.value_or(current);
        EXPECT_TRUE(*generation == committed || *generation == committed + 1)
            << "round " << round << ": generation " << *generation << " after " << committed
            << " was reported";
        current = *generation;

        // A kill between creating and renaming the temporary file leaves it behind, by design.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            auto name = entry.path().filename().string();
            if (name == "state.json")
                continue;
            EXPECT_TRUE(std::regex_match(name, temporary_name)) << name;
            ++kills_mid_run;
            std::filesystem::remove(entry.path());
        }
    }
    // The kills must really have landed while writes were under way, or the test proves nothing.
    EXPECT_GT(current, 0u);
    EXPECT_GT(kills_mid_run, 0);
}
