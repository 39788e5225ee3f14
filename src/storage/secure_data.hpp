// Named text values of the application in the user's secure store.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/secure_store.hpp"
#include "result/result.hpp"

namespace tavlo::storage {

inline constexpr std::string_view secure_service_name = "com.velsaaudio.tavlo";
inline constexpr std::string_view secure_user_name = "Velsa Tavlo";
// The largest value the store accepts.
inline constexpr size_t max_secure_data_bytes = 2560;

inline constexpr std::string_view secure_data_encoding_text =
    "secure_data_encoding: Velsa Tavlo could not decode stored credentials. The stored data has not been "
    "removed or replaced.";

// Access to one named entry; does not touch the stored value.
class SecureEntry {
public:
    SecureEntry(std::shared_ptr<platform::SecureStore> store, std::string name);
    [[nodiscard]] platform::SecureStore& store() const { return *m_store; }
    [[nodiscard]] const std::string& name() const { return m_name; }

private:
    std::shared_ptr<platform::SecureStore> m_store;
    std::string m_name;
};

// Every function below opens the store through `stores` (the application state's choice).
[[nodiscard]] Result<SecureEntry> open_secure_entry(const platform::SecureStoreChoice& stores,
                                                    std::string_view entry_name);

// The stored text, or nothing when the entry does not exist. Values stored as UTF-8 (with or
// without byte-order mark) or UTF-16LE are read; anything else fails and stays stored untouched.
[[nodiscard]] Result<std::optional<std::string>> read_secure_data(const platform::SecureStoreChoice& stores,
                                                                  std::string_view entry_name);

// Creates the entry or replaces its value with `value` (callers pass UTF-8 text).
[[nodiscard]] Status save_secure_data(const platform::SecureStoreChoice& stores, std::string_view entry_name,
                                      std::string_view value);

// Deletes the entry; an entry that does not exist counts as removed.
[[nodiscard]] Status remove_secure_data(const platform::SecureStoreChoice& stores,
                                        std::string_view entry_name);

// The decoding rule of read_secure_data on raw stored bytes, or nothing when they fit no form.
[[nodiscard]] std::optional<std::string> decode_secure_value(std::string_view bytes);

} // namespace tavlo::storage
