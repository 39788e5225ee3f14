// Content types of served files.
#include "shell/assets/content_type.hpp"

#include <algorithm>
#include <array>

#include "text/ascii.hpp"

namespace tavlo::shell::assets {

namespace {

struct Magic {
    std::size_t offset;
    std::string_view bytes;
    std::string_view type;
};

using namespace std::string_view_literals;

// Signatures of the binary formats a front end ships. Text formats (HTML, CSS, scripts) have no
// reliable signature and are judged by name instead.
constexpr std::array magics{
    Magic{0, "\x89PNG\r\n\x1a\n"sv, "image/png"sv},
    Magic{0, "\xff\xd8\xff"sv, "image/jpeg"sv},
    Magic{0, "GIF87a"sv, "image/gif"sv},
    Magic{0, "GIF89a"sv, "image/gif"sv},
    Magic{8, "WEBP"sv, "image/webp"sv},
    Magic{0, "BM"sv, "image/bmp"sv},
    Magic{0, "\x00\x00\x01\x00"sv, "image/x-icon"sv},
    Magic{0, "wOFF"sv, "font/woff"sv},
    Magic{0, "wOF2"sv, "font/woff2"sv},
    Magic{0, "OTTO"sv, "font/otf"sv},
    Magic{0, "\x00\x01\x00\x00\x00"sv, "font/ttf"sv},
    Magic{0, "%PDF-"sv, "application/pdf"sv},
    Magic{0,
          "\x00"
          "asm"sv,
          "application/wasm"sv},
    Magic{0, "\x1f\x8b"sv, "application/gzip"sv},
    Magic{0, "PK\x03\x04"sv, "application/zip"sv},
};

struct Extension {
    std::string_view name;
    std::string_view type;
};

constexpr std::array extensions{
    Extension{"html", "text/html"},        Extension{"htm", "text/html"},
    Extension{"js", "text/javascript"},    Extension{"mjs", "text/javascript"},
    Extension{"css", "text/css"},          Extension{"json", "application/json"},
    Extension{"svg", "image/svg+xml"},     Extension{"png", "image/png"},
    Extension{"jpg", "image/jpeg"},        Extension{"jpeg", "image/jpeg"},
    Extension{"gif", "image/gif"},         Extension{"webp", "image/webp"},
    Extension{"ico", "image/x-icon"},      Extension{"ttf", "font/ttf"},
    Extension{"otf", "font/otf"},          Extension{"woff", "font/woff"},
    Extension{"woff2", "font/woff2"},      Extension{"txt", "text/plain"},
    Extension{"wasm", "application/wasm"},
};

constexpr std::string_view svg_type = "image/svg+xml";
constexpr std::string_view html_type = "text/html";

} // namespace

std::string_view sniff_content_type(std::span<const std::uint8_t> bytes) {
    for (const auto& magic : magics) {
        if (bytes.size() < magic.offset + magic.bytes.size())
            continue;
        auto start = bytes.begin() + static_cast<std::ptrdiff_t>(magic.offset);
        if (std::equal(magic.bytes.begin(), magic.bytes.end(), start,
                       [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
            return magic.type;
    }
    return {};
}

std::string_view content_type_of_extension(std::string_view name) {
    auto slash = name.find_last_of('/');
    std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    auto dot = base.find_last_of('.');
    if (dot == std::string_view::npos)
        return {};
    const std::string extension = text::ascii_lower(base.substr(dot + 1));
    for (const auto& known : extensions)
        if (known.name == extension)
            return known.type;
    return {};
}

std::string content_type_for(std::string_view requested_name, std::span<const std::uint8_t> bytes) {
    if (text::ends_with_ignoring_ascii_case(requested_name, ".svg"))
        return std::string(svg_type);
    if (auto sniffed = sniff_content_type(bytes); !sniffed.empty())
        return std::string(sniffed);
    if (auto by_name = content_type_of_extension(requested_name); !by_name.empty())
        return std::string(by_name);
    return std::string(html_type);
}

} // namespace tavlo::shell::assets
