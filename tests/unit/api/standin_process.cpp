// Runs the stand-in web service as a child process for the client tests.
#include "unit/api/standin_process.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// A Python child gets its standard input and output tied to two pipes, and the two sides then talk
// in lines: one JSON command out, one JSON answer back. The constructor first takes the two
// announcement lines, base URL and then CA file; left unread, they would be mistaken for answers.
// Scripting faults and listing requests both go through control, while client needs only the
// announced strings. Nothing here locks the pipes, so commands have to be sent one at a time.
extern char** environ;

namespace tavlo::testing {

namespace {

// Searching backwards from position 0 can match only at the start, so this is a starts-with test.
// "TAVLO_EXTRA_CA_FILE=/tmp/ca.pem" gives "/tmp/ca.pem".
std::string after_prefix(const std::string& line, const std::string& prefix) {
    if (line.rfind(prefix, 0) != 0) {
        throw std::runtime_error("the stand-in service announced " + line + " instead of " + prefix);
    }
    return line.substr(prefix.size());
}

} // namespace

StandinProcess::StandinProcess() {
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    // The child must not keep the write end of its own input, or it would never see end of input
    // when the parent closes its side.
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    std::string script = std::string(TAVLO_SOURCE_DIR) + "/tests/service/standin_service.py";
    std::string python = "python3";
    std::string flag = "--control";
    // Requests must carry the user agent of this build's version.
    std::string user_agent = "--user-agent=Velsa Tavlo/" TAVLO_VERSION;
    char* argv[] = {python.data(), script.data(), flag.data(), user_agent.data(), nullptr};
    int spawned = posix_spawnp(&m_pid, "python3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    // While the parent held this write end, read_line would block instead of seeing end of file
    // after the child's death.
    close(from_child[1]);
    if (spawned != 0) {
        throw std::runtime_error("python3 could not be started");
    }
    m_to_service = fdopen(to_child[1], "w");
    m_from_service = fdopen(from_child[0], "r");
    m_base_url = after_prefix(read_line(), "TAVLO_SERVICE_BASE_URL=");
    m_ca_file = after_prefix(read_line(), "TAVLO_EXTRA_CA_FILE=");
}

StandinProcess::~StandinProcess() {
    // End of input ends the service, which removes its certificates on the way out.
    if (m_to_service != nullptr) {
        std::fclose(m_to_service);
    }
    if (m_from_service != nullptr) {
        std::fclose(m_from_service);
    }
    if (m_pid <= 0) {
        return;
    }
    // A service that does not end by itself is asked to (it still cleans up), then made to.
    for (int signal : {0, SIGTERM, SIGKILL}) {
        if (signal != 0) {
            kill(m_pid, signal);
        }
        for (int i = 0; i < 50; ++i) {
            int status = 0;
            // With WNOHANG the result is 0 while the child still runs; its pid (now reaped) or -1
            // ends the wait.
            if (waitpid(m_pid, &status, WNOHANG) != 0) {
                return;
            }
            usleep(100'000);
        }
    }
}

std::string StandinProcess::read_line() {
    char* buffer = nullptr;
    size_t capacity = 0;
    ssize_t length = getline(&buffer, &capacity, m_from_service);
    std::string line = length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
    // getline allocates the buffer, which has to be freed even when it fails, hence before the
    // throw. A blank line has length 1 and is returned as an empty string.
    std::free(buffer);
    if (length <= 0) {
        throw std::runtime_error("the stand-in service ended");
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

nlohmann::json StandinProcess::control(const nlohmann::json& command) {
    std::string line = command.dump() + "\n";
    std::fputs(line.c_str(), m_to_service);
    // Without the flush the command could stay in the stdio buffer while both sides wait for each
    // other.
    std::fflush(m_to_service);
    auto answer = nlohmann::json::parse(read_line());
    if (answer.contains("error")) {
        ADD_FAILURE() << "stand-in control " << command.dump() << ": " << answer["error"];
        // ADD_FAILURE does not stop the test, so the caller carries on with a JSON null.
        return nullptr;
    }
    return answer["ok"];
}

// The spec is taken by value, so the three keys set here, which replace any of the same name, do
// not reach the caller's object.
void StandinProcess::fault(const std::string& method, const std::string& path, nlohmann::json spec) {
    spec["op"] = "fault";
    spec["method"] = method;
    spec["path"] = path;
    control(spec);
}

nlohmann::json StandinProcess::requests(const std::string& path) {
    nlohmann::json command{{"op", "requests"}};
    if (!path.empty()) {
        command["path"] = path;
    }
    return control(command);
}

std::shared_ptr<api::HttpClient> StandinProcess::client(std::chrono::milliseconds connect,
                                                        std::chrono::milliseconds whole_request) const {
    api::ClientConfig config;
    config.base_url = m_base_url;
    config.extra_ca_file = m_ca_file;
    config.connect_timeout = connect;
    config.whole_request_timeout = whole_request;
    auto client = api::create_http_client(config);
    if (!client) {
        throw std::runtime_error(client.error());
    }
    return *client;
}

} // namespace tavlo::testing
