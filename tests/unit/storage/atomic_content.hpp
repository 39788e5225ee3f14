// The contents the crash-safety test writes: each generation has its own length and bytes, so a
// torn or mixed file can never pass for a whole one.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavlo::testing {

inline std::string generation_content(std::uint64_t generation) {
    // Built by whole copies, not byte by byte: under a sanitizer a byte loop would take far longer
    // than the write itself, and the writer would spend almost no time inside a write to be killed in.
    static const std::string alphabet_run = [] {
        std::string run;
        for (int i = 0; i < 2 * 26; ++i)
            run.push_back(static_cast<char>('a' + i % 26));
        return run;
    }();
    std::string content = "generation " + std::to_string(generation) + "\n";
    size_t length = 1000 + static_cast<size_t>((generation * 7919) % 300000);
    std::string body(alphabet_run, generation % 26, 26);
    while (body.size() < length)
        body += body;
    body.resize(length);
    content += body;
    return content;
}

// The generation of a whole content, or nothing when the bytes are not exactly one.
inline std::optional<std::uint64_t> generation_of(std::string_view content) {
    constexpr std::string_view prefix = "generation ";
    if (!content.starts_with(prefix))
        return std::nullopt;
    size_t end = content.find('\n');
    if (end == std::string_view::npos)
        return std::nullopt;
    std::uint64_t generation = 0;
    auto digits = content.substr(prefix.size(), end - prefix.size());
    auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), generation);
    if (parsed.ec != std::errc{} || parsed.ptr != digits.data() + digits.size())
        return std::nullopt;
    if (content != generation_content(generation))
        return std::nullopt;
    return generation;
}

} // namespace tavlo::testing
