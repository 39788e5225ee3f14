// Zeroed byte buffers and the choice of the secure store.
#include "platform/secure_store.hpp"

#include <openssl/crypto.h>

#include "platform/environment.hpp"

namespace tavlo::platform {

// Wipes secret buffers before their memory is released, and picks the store a caller gets. The
// destructor and move assignment of SecureBytes both go through clear, which ends in zero_memory.
// SecureStoreChoice::open prefers its own opener and otherwise falls to open_secure_store.
void zero_memory(void* data, size_t size) {
    if (data && size > 0)
        OPENSSL_cleanse(data, size);
}

SecureBytes::SecureBytes(std::span<const std::uint8_t> bytes) : m_bytes(bytes.begin(), bytes.end()) {
}

SecureBytes::SecureBytes(std::string_view bytes)
    : m_bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()),
              reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size()) {
}

SecureBytes::SecureBytes(SecureBytes&& other) noexcept : m_bytes(std::move(other.m_bytes)) {
    other.m_bytes.clear();
}

SecureBytes& SecureBytes::operator=(SecureBytes&& other) noexcept {
    if (this != &other) {
        // The old bytes are zeroed first, because the vector's move assignment may free their
        // buffer as it is.
        clear();
        m_bytes = std::move(other.m_bytes);
        other.m_bytes.clear();
    }
    return *this;
}

SecureBytes::~SecureBytes() {
    clear();
}

std::string_view SecureBytes::view() const {
    return {reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size()};
}

// Growing to the capacity does not reallocate: with 5 bytes used of 8, the resize exposes the
// other 3 and all 8 are zeroed.
void SecureBytes::clear() {
    // Zero the whole allocation, not just the used part.
    m_bytes.resize(m_bytes.capacity());
    zero_memory(m_bytes.data(), m_bytes.size());
    m_bytes.clear();
}

Result<std::shared_ptr<SecureStore>> SecureStoreChoice::open(const SecureStoreOwner& owner) const {
    if (opener)
        return opener();
    return open_secure_store(owner);
}

SecureStoreChoice fixed_secure_store(std::shared_ptr<SecureStore> store) {
    return {[store = std::move(store)]() -> Result<std::shared_ptr<SecureStore>> { return store; }};
}

Result<std::shared_ptr<SecureStore>> open_secure_store(const SecureStoreOwner& owner) {
#ifdef TAVLO_DEV_OVERRIDES
    if (auto folder = get_env("TAVLO_SECURE_STORE_DIR")) {
        // A set but empty variable is an error, not a silent fall back to the platform's store.
        if (folder->empty())
            return failure("TAVLO_SECURE_STORE_DIR is set but empty");
        return open_file_secure_store(*folder);
    }
#endif
    return open_platform_secure_store(owner);
}

} // namespace tavlo::platform
