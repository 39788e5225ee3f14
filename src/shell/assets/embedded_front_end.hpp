// The front-end files carried inside the executable, each one brotli stream, and their hash sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavlo::shell::assets {

struct EmbeddedFile {
    // The file's path below the front-end folder, with "/" before it: "/index.html", "/assets/...".
    std::string_view key;
    // One complete brotli stream of the file.
    std::span<const std::uint8_t> stored;
};

struct PageHashes {
    std::string_view key;
    // Hash sources of the page's inline scripts ("'sha256-...'").
    std::span<const std::string_view> hashes;
};

// The constant made by the build: the files, the script files' hash sources and the pages' hash sources.
struct EmbeddedFrontEnd {
    std::span<const EmbeddedFile> files;
    std::span<const std::string_view> script_hashes;
    std::span<const PageHashes> page_hashes;
};

// Serves the embedded files: decodes on every call and keeps nothing between calls, so any thread may
// use it at any time.
class AssetProvider {
public:
    explicit AssetProvider(EmbeddedFrontEnd front_end);

    // The decoded bytes of the file, or nothing when the key names no file or its stream does not decode.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

    // The hash sources that a page served under `key` needs: every script hash plus the page's own.
    [[nodiscard]] std::vector<std::string_view> csp_hashes(std::string_view key) const;

    // Every file with its stored (compressed) bytes.
    [[nodiscard]] std::span<const EmbeddedFile> files() const { return m_front_end.files; }

    // Called when the application starts; there is nothing to prepare.
    void setup() const {}

private:
    EmbeddedFrontEnd m_front_end;
    std::unordered_map<std::string_view, std::span<const std::uint8_t>> m_files;
    std::unordered_map<std::string_view, std::span<const std::string_view>> m_page_hashes;
};

// Decodes one brotli stream through 4,096-byte buffers; nothing when the stream is not valid.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stored);

} // namespace tavlo::shell::assets
