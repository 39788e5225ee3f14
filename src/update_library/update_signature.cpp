// Ed25519 through OpenSSL. Ed25519 signs the whole message in one pass, so the update is checked as
// the mapped bytes of the held download rather than read in pieces.
#include "update_library/update_signature.hpp"

#include <memory>
#include <openssl/evp.h>

namespace tavlo::update_library {

namespace {

// Gives the six bits a character of the standard alphabet stands for, or -1 for any other. "=" is
// among the others, so decode_base64 refuses padding that is not at the end.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using KeyPointer = std::unique_ptr<EVP_PKEY, KeyFree>;

// Null when OpenSSL does not accept the key, so callers test the result before using it.
KeyPointer make_key(const PublicKey& key) {
    return KeyPointer(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
}

} // namespace

std::optional<std::vector<unsigned char>> decode_base64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    size_t padding = 0;
    // Takes at most two "=" as padding. A third stays in the part the loop below reads and is
    // refused there.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    std::vector<unsigned char> out;
    std::uint32_t bits = 0;
    int count = 0;
    for (size_t i = 0; i < text.size() - padding; ++i) {
        const int value = base64_value(text[i]);
        if (value < 0)
            return std::nullopt;
        // Four characters fill 24 bits, which leave as three bytes, highest first: "TWFu" has the
        // values 19, 22, 5 and 46, which make 0x4D616E, "Man".
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            out.push_back(static_cast<unsigned char>(bits >> 16));
            out.push_back(static_cast<unsigned char>(bits >> 8));
            out.push_back(static_cast<unsigned char>(bits));
            bits = 0;
            count = 0;
        }
    }
    // The bits below the last whole byte must be zero: every byte string has one encoding only.
    if (count == 3) {
        // Three characters carry 18 bits: two bytes and two spare bits.
        if (bits & 0x3)
            return std::nullopt;
        out.push_back(static_cast<unsigned char>(bits >> 10));
        out.push_back(static_cast<unsigned char>(bits >> 2));
    } else if (count == 2) {
        // Two characters carry 12 bits: one byte and four spare bits. "TQ==" gives 0x4D0 and so
        // the byte 0x4D; "TR==" gives 0x4D1 and is refused.
        if (bits & 0xF)
            return std::nullopt;
        out.push_back(static_cast<unsigned char>(bits >> 4));
    } else if (count != 0) {
        return std::nullopt;
    }
    return out;
}

std::optional<PublicKey> parse_public_key(std::string_view text) {
    auto bytes = decode_base64(text);
    if (!bytes || bytes->size() != 32)
        return std::nullopt;
    PublicKey key;
    std::copy(bytes->begin(), bytes->end(), key.begin());
    // Builds the key only to see whether OpenSSL takes it, so that a bad key is reported when it
    // is set and not at the first update.
    if (!make_key(key))
        return std::nullopt;
    return key;
}

std::expected<void, std::string> verify_update(std::span<const unsigned char> bytes, std::uint64_t length,
                                               std::string_view signature, const PublicKey& key) {
    auto signature_bytes = decode_base64(signature);
    if (!signature_bytes || signature_bytes->size() != 64)
        return std::unexpected(std::string("the update's signature is not valid base64 of 64 bytes"));
    if (bytes.size() != length)
        return std::unexpected("the downloaded update has " + std::to_string(bytes.size()) +
                               " bytes, the feed says " + std::to_string(length));
    KeyPointer public_key = make_key(key);
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    // The digest argument stays null because Ed25519 does its own hashing, and OpenSSL refuses a
    // digest named here.
    if (!public_key || !context ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, public_key.get()) != 1)
        return std::unexpected(std::string("the signature check cannot start"));
    // An empty span may have a null data pointer; this byte gives the call a valid address, with a
    // length of zero.
    static const unsigned char nothing = 0;
    const unsigned char* data = bytes.empty() ? &nothing : bytes.data();
    // Only 1 means a match: a mismatch gives 0 and other failures may be negative, which a plain
    // truth test would accept.
    if (EVP_DigestVerify(context.get(), signature_bytes->data(), signature_bytes->size(), data,
                         bytes.size()) != 1)
        return std::unexpected(std::string("the update's signature does not match"));
    return {};
}

} // namespace tavlo::update_library
