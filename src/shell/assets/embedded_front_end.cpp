// Looking up and decoding the embedded front-end files.
#include "shell/assets/embedded_front_end.hpp"

#include <array>
#include <brotli/decode.h>
#include <memory>

namespace tavlo::shell::assets {

AssetProvider::AssetProvider(EmbeddedFrontEnd front_end) : m_front_end(front_end) {
    for (const auto& file : front_end.files)
        m_files.emplace(file.key, file.stored);
    for (const auto& page : front_end.page_hashes)
        m_page_hashes.emplace(page.key, page.hashes);
}

std::optional<std::vector<std::uint8_t>> AssetProvider::get(std::string_view key) const {
    auto found = m_files.find(key);
    if (found == m_files.end())
        return std::nullopt;
    return brotli_decode(found->second);
}

std::vector<std::string_view> AssetProvider::csp_hashes(std::string_view key) const {
    std::vector<std::string_view> hashes(m_front_end.script_hashes.begin(), m_front_end.script_hashes.end());
    if (auto page = m_page_hashes.find(key); page != m_page_hashes.end())
        hashes.insert(hashes.end(), page->second.begin(), page->second.end());
    return hashes;
}

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stored) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder)
        return std::nullopt;

    std::vector<std::uint8_t> decoded;
    decoded.reserve(stored.size());
    std::array<std::uint8_t, 4096> chunk{};
    std::size_t offset = 0;
    while (true) {
        // The input goes in 4,096 bytes at a time, and the output comes out through `chunk`.
        std::size_t in_size = std::min<std::size_t>(chunk.size(), stored.size() - offset);
        const std::uint8_t* in = stored.data() + offset;
        std::size_t in_left = in_size;
        BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
        while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT ||
               (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && in_left > 0)) {
            std::uint8_t* out = chunk.data();
            std::size_t out_left = chunk.size();
            result = BrotliDecoderDecompressStream(decoder.get(), &in_left, &in, &out_left, &out, nullptr);
            decoded.insert(decoded.end(), chunk.data(), chunk.data() + (chunk.size() - out_left));
            if (result == BROTLI_DECODER_RESULT_ERROR)
                return std::nullopt;
            if (result == BROTLI_DECODER_RESULT_SUCCESS)
                // Trailing bytes after the end of the stream mean the stored data is not one stream.
                return (in_left == 0 && offset + in_size == stored.size()) ? std::optional(std::move(decoded))
                                                                           : std::nullopt;
        }
        offset += in_size;
        if (offset >= stored.size())
            return std::nullopt; // the stream ended before its last block
    }
}

} // namespace tavlo::shell::assets
