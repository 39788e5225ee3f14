// Named text values of the application in the user's secure store.
#include "storage/secure_data.hpp"

#include <fmt/format.h>

#include "text/utf8.hpp"

namespace tavlo::storage {

namespace {

// Reads, writes and removes secrets by entry name, opening the store afresh through
// open_secure_entry on each call. Writing passes the caller's bytes on unchanged after checking
// only that they are non-empty and within the size limit. Reading is stricter: decode_secure_value
// accepts UTF-8 or UTF-16LE and returns UTF-8, refusing empty text and control characters. A value
// can therefore be saved that a later read rejects. Working buffers of the UTF-16 path are zeroed
// before they are released.
bool is_control(char32_t code_point) {
    return code_point <= 0x1F || (code_point >= 0x7F && code_point <= 0x9F);
}

// Valid, non-empty UTF-8 without control characters.
bool is_clean_utf8(std::string_view bytes) {
    if (bytes.empty())
        return false;
    for (size_t offset = 0; offset < bytes.size();) {
        auto decoded = text::decode_utf8_at(bytes, offset);
        // The test runs on decoded code points, not bytes: U+00C0 is stored as C3 80 and passes,
        // although a lone 0x80 would fall in the control range.
        if (!decoded || is_control(decoded->code_point))
            return false;
        offset += decoded->length;
    }
    return true;
}

// A string that zeroes its buffer when it goes out of scope without being handed on.
struct ZeroedText {
    std::string text;
    ~ZeroedText() { platform::zero_memory(text.data(), text.capacity()); }
};

// Strict UTF-16LE decoding of an even number of bytes; the text must be non-empty and clean.
std::optional<std::string> decode_utf16le(std::string_view bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    // At most three UTF-8 bytes per code unit, reserved up front so no partial copy is left behind
    // by a reallocation.
    ZeroedText out;
    out.text.reserve(units.size() * 3);
    bool clean = !units.empty();
    for (size_t i = 0; clean && i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600. The extra increment skips the low half, which would otherwise be
                // refused as unpaired.
                c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                ++i;
            } else {
                clean = false;
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            clean = false;
        }
        if (clean && is_control(c))
            clean = false;
        if (clean)
            text::append_utf8(out.text, c);
    }
    // Comes before the early return so that refused text is wiped too.
    platform::zero_memory(units.data(), units.size() * sizeof(char16_t));
    if (!clean)
        return std::nullopt;
    // Returns a copy, so the working buffer stays with its owner and is zeroed on exit.
    return std::string(out.text);
}

} // namespace

SecureEntry::SecureEntry(std::shared_ptr<platform::SecureStore> store, std::string name)
    : m_store(std::move(store)), m_name(std::move(name)) {
}

Result<SecureEntry> open_secure_entry(const platform::SecureStoreChoice& stores,
                                      std::string_view entry_name) {
    auto store = stores.open({secure_service_name, secure_user_name});
    if (!store)
        return failure(fmt::format("Windows Credential Manager is unavailable: {}", store.error()));
    return SecureEntry(std::move(*store), std::string(entry_name));
}

// Tries UTF-8 first. ASCII text in UTF-16LE fails there because its zero bytes count as control
// characters, so 41 00 42 00 falls through and decodes to "AB".
std::optional<std::string> decode_secure_value(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    if (is_clean_utf8(bytes))
        return std::string(bytes);
    if (bytes.starts_with("\xFF\xFE")) {
        bytes.remove_prefix(2);
        if (bytes.size() % 2 != 0)
            return std::nullopt;
    } else {
        if (bytes.empty() || bytes.size() % 2 != 0)
            return std::nullopt;
        // Without a byte order mark, UTF-16LE is assumed only if every high byte is zero, which
        // limits such text to code points up to U+00FF. Anything else is refused rather than
        // guessed.
        for (size_t i = 1; i < bytes.size(); i += 2)
            if (bytes[i] != '\0')
                return std::nullopt;
    }
    return decode_utf16le(bytes);
}

Result<std::optional<std::string>> read_secure_data(const platform::SecureStoreChoice& stores,
                                                    std::string_view entry_name) {
    auto entry = open_secure_entry(stores, entry_name);
    if (!entry)
        return failure(entry.error());
    // The raw bytes zero themselves when released, whatever the outcome.
    auto raw = entry->store().read(entry->name());
    if (!raw)
        return failure(fmt::format("Could not read Velsa Tavlo secure data: {}", raw.error()));
    // A missing entry is a success holding nothing, while an undecodable one is an error.
    // get_or_create_device_id relies on this difference to create an identifier only when none is
    // stored.
    if (!*raw)
        return std::optional<std::string>{};
    auto text = decode_secure_value((*raw)->view());
    if (!text)
        return failure(std::string(secure_data_encoding_text));
    return text;
}

Status save_secure_data(const platform::SecureStoreChoice& stores, std::string_view entry_name,
                        std::string_view value) {
    if (value.empty())
        return failure("Secure data cannot be empty.");
    auto entry = open_secure_entry(stores, entry_name);
    if (!entry)
        return failure(entry.error());
    // Checked after opening, so an unavailable store is reported ahead of an oversized value.
    if (value.size() > max_secure_data_bytes)
        return failure(
            fmt::format("Could not save Velsa Tavlo secure data: the value is {} bytes long, at most {} "
                        "bytes fit",
                        value.size(), max_secure_data_bytes));
    platform::SecureBytes blob(value);
    auto written = entry->store().write(entry->name(), blob.bytes());
    if (!written)
        return failure(fmt::format("Could not save Velsa Tavlo secure data: {}", written.error()));
    return {};
}

Status remove_secure_data(const platform::SecureStoreChoice& stores, std::string_view entry_name) {
    auto entry = open_secure_entry(stores, entry_name);
    if (!entry)
        return failure(entry.error());
    auto removed = entry->store().remove(entry->name());
    if (!removed)
        return failure(fmt::format("Could not remove Velsa Tavlo secure data: {}", removed.error()));
    return {};
}

} // namespace tavlo::storage
