// The stand-in web service run as a child process, scripted through its JSON control lines.
#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/types.h>

#include "api/http_client.hpp"

namespace tavlo::testing {

class StandinProcess {
public:
    // Starts tests/service/standin_service.py --control and reads the base URL and CA file it announces.
    StandinProcess();
    ~StandinProcess();
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    // Sends one control command; gives the answer's "ok" value and fails the test on an "error".
    nlohmann::json control(const nlohmann::json& command);

    // Scripts a fault for method and path (see the service's Fault fields).
    void fault(const std::string& method, const std::string& path, nlohmann::json spec);
    // The requests recorded since the last clear, optionally only those of one path.
    nlohmann::json requests(const std::string& path = {});
    void clear() { control({{"op", "clear"}}); }

    [[nodiscard]] const std::string& base_url() const { return m_base_url; }
    [[nodiscard]] const std::string& ca_file() const { return m_ca_file; }

    // A client that trusts the stand-in's CA, with the given time-outs.
    [[nodiscard]] std::shared_ptr<api::HttpClient>
    client(std::chrono::milliseconds connect = std::chrono::seconds(10),
           std::chrono::milliseconds whole_request = std::chrono::seconds(30)) const;

private:
    std::string read_line();

    pid_t m_pid = -1;
    std::FILE* m_to_service = nullptr;
    std::FILE* m_from_service = nullptr;
    std::string m_base_url;
    std::string m_ca_file;
};

} // namespace tavlo::testing
