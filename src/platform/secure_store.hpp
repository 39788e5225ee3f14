// The platform's store of small secret byte values, one value per entry name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result/result.hpp"

namespace tavlo::platform {

// Bytes that are overwritten with zeros before their memory is released. Move-only, so a secret
// is never copied into a buffer nobody clears.
class SecureBytes {
public:
    SecureBytes() = default;
    explicit SecureBytes(std::span<const std::uint8_t> bytes);
    explicit SecureBytes(std::string_view bytes);
    SecureBytes(SecureBytes&& other) noexcept;
    SecureBytes& operator=(SecureBytes&& other) noexcept;
    SecureBytes(const SecureBytes&) = delete;
    SecureBytes& operator=(const SecureBytes&) = delete;
    ~SecureBytes();

    [[nodiscard]] std::span<const std::uint8_t> bytes() const { return m_bytes; }
    [[nodiscard]] std::string_view view() const;
    [[nodiscard]] size_t size() const { return m_bytes.size(); }
    [[nodiscard]] bool empty() const { return m_bytes.empty(); }

private:
    void clear();
    std::vector<std::uint8_t> m_bytes;
};

// Overwrites memory with zeros in a way the compiler does not drop as a dead store.
void zero_memory(void* data, size_t size);

// One store of the current user. Every error is the store's own text; callers add their context.
class SecureStore {
public:
    virtual ~SecureStore() = default;
    // The entry's bytes, or nothing when no entry of that name exists.
    [[nodiscard]] virtual Result<std::optional<SecureBytes>> read(std::string_view entry) = 0;
    // Creates the entry or replaces its value.
    [[nodiscard]] virtual Status write(std::string_view entry, std::span<const std::uint8_t> bytes) = 0;
    // Deletes the entry; an entry that does not exist counts as removed.
    [[nodiscard]] virtual Status remove(std::string_view entry) = 0;
};

// Who owns the entries: the service name groups them, the user name labels them.
struct SecureStoreOwner {
    std::string_view service;
    std::string_view user_name;
};

// Opens the store of this process: in development builds with TAVLO_SECURE_STORE_DIR set the file
// store in that folder, else the platform's store (open_platform_secure_store). Fails with the
// store's text when it cannot be reached.
[[nodiscard]] Result<std::shared_ptr<SecureStore>> open_secure_store(const SecureStoreOwner& owner);

// Which store a caller opens: `opener` when it is set (tests give their own store), else the store
// of this process (open_secure_store). The application state holds one; by default it is empty.
using SecureStoreOpener = std::function<Result<std::shared_ptr<SecureStore>>()>;
struct SecureStoreChoice {
    SecureStoreOpener opener;

    [[nodiscard]] Result<std::shared_ptr<SecureStore>> open(const SecureStoreOwner& owner) const;
};

// The choice whose every open gives `store`.
[[nodiscard]] SecureStoreChoice fixed_secure_store(std::shared_ptr<SecureStore> store);

// The platform's own store of the current user: the Secret Service on Linux, the Credential
// Manager on Windows.
[[nodiscard]] Result<std::shared_ptr<SecureStore>> open_platform_secure_store(const SecureStoreOwner& owner);

#ifndef _WIN32
// The Secret Service store (libsecret): one item per entry, found by the service and entry name.
[[nodiscard]] Result<std::shared_ptr<SecureStore>> open_secret_service_store(const SecureStoreOwner& owner);
#endif

#ifdef TAVLO_DEV_OVERRIDES
// Development only: one file per entry holding the raw bytes, in `folder`.
[[nodiscard]] Result<std::shared_ptr<SecureStore>> open_file_secure_store(const std::string& folder);
#endif

} // namespace tavlo::platform
