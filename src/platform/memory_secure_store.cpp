// A secure store held in memory, for tests of the code above the platform store.
#include "platform/memory_secure_store.hpp"

namespace tavlo::platform {

// Keeps entries in a map and, beside it, a table of failure texts by operation that read, write
// and remove consult before they touch the entries. A call made to fail therefore changes nothing
// and is not counted. peek, put and write_count bypass that table, so contents can be arranged and
// inspected while failures are set. One mutex guards all of this state.
Result<std::optional<SecureBytes>> MemorySecureStore::read(std::string_view entry) {
    std::lock_guard lock(m_mutex);
    if (auto failing = m_failures.find(Operation::Read); failing != m_failures.end())
        return failure(failing->second);
    auto found = m_entries.find(entry);
    if (found == m_entries.end())
        return std::optional<SecureBytes>{};
    // SecureBytes cannot be copied, so the caller gets a new buffer built from the stored bytes
    // and the entry stays intact.
    return std::optional<SecureBytes>(SecureBytes(found->second.bytes()));
}

Status MemorySecureStore::write(std::string_view entry, std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(m_mutex);
    if (auto failing = m_failures.find(Operation::Write); failing != m_failures.end())
        return failure(failing->second);
    m_entries.insert_or_assign(std::string(entry), SecureBytes(bytes));
    // Replacements count too: writing one entry twice adds 2, while put leaves the count alone.
    ++m_writes;
    return {};
}

Status MemorySecureStore::remove(std::string_view entry) {
    std::lock_guard lock(m_mutex);
    if (auto failing = m_failures.find(Operation::Remove); failing != m_failures.end())
        return failure(failing->second);
    if (auto found = m_entries.find(entry); found != m_entries.end())
        m_entries.erase(found);
    return {};
}

void MemorySecureStore::fail(Operation operation, std::optional<std::string> text) {
    std::lock_guard lock(m_mutex);
    if (text)
        m_failures.insert_or_assign(operation, std::move(*text));
    else
        m_failures.erase(operation);
}

std::optional<std::string> MemorySecureStore::peek(std::string_view entry) const {
    std::lock_guard lock(m_mutex);
    auto found = m_entries.find(entry);
    if (found == m_entries.end())
        return std::nullopt;
    return std::string(found->second.view());
}

void MemorySecureStore::put(std::string_view entry, std::string_view bytes) {
    std::lock_guard lock(m_mutex);
    m_entries.insert_or_assign(std::string(entry), SecureBytes(bytes));
}

size_t MemorySecureStore::write_count() const {
    std::lock_guard lock(m_mutex);
    return m_writes;
}

} // namespace tavlo::platform
