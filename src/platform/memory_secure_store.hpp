// A secure store held in memory, for tests of the code above the platform store.
#pragma once

#include <map>
#include <mutex>

#include "platform/secure_store.hpp"

namespace tavlo::platform {

class MemorySecureStore final : public SecureStore {
public:
    enum class Operation { Read, Write, Remove };

    Result<std::optional<SecureBytes>> read(std::string_view entry) override;
    Status write(std::string_view entry, std::span<const std::uint8_t> bytes) override;
    Status remove(std::string_view entry) override;

    // Makes every later call of `operation` fail with `text` until cleared with nothing.
    void fail(Operation operation, std::optional<std::string> text);

    // Direct access for tests: the stored bytes as text, or nothing.
    [[nodiscard]] std::optional<std::string> peek(std::string_view entry) const;
    void put(std::string_view entry, std::string_view bytes);
    [[nodiscard]] size_t write_count() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, SecureBytes, std::less<>> m_entries;
    std::map<Operation, std::string> m_failures;
    size_t m_writes = 0;
};

} // namespace tavlo::platform
