// One answer of a window to its web view, in plain values that each window turns into its own.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tavlo::shell {

struct ShellResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::uint8_t> body;
    std::vector<std::pair<std::string, std::string>> headers;

    [[nodiscard]] std::string body_text() const { return {body.begin(), body.end()}; }
};

// The still percent-encoded path of an absolute address: "/a%20b" of "http://h/a%20b?q#f"; "/" when
// it has none.
[[nodiscard]] std::string encoded_path_of(std::string_view address);

} // namespace tavlo::shell
