// The secure store on the desktop's Secret Service (libsecret): one item per entry.
#include <libsecret/secret.h>
#include <memory>

#include "platform/secure_store.hpp"

namespace tavlo::platform {

namespace {

// Items carry the service name and the entry name; an entry is found by these two alone.
const SecretSchema entry_schema = {
    "com.velsaaudio.tavlo.SecureEntry",
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

struct ValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueDeleter>;

struct AttributesDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using AttributesPtr = std::unique_ptr<GHashTable, AttributesDeleter>;

struct ItemListDeleter {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ItemListPtr = std::unique_ptr<GList, ItemListDeleter>;

std::string error_text(const ErrorPtr& error, const char* fallback) {
    if (error && error->message && *error->message)
        return error->message;
    return fallback;
}

class SecretServiceStore final : public SecureStore {
public:
    SecretServiceStore(SecretService* service, const SecureStoreOwner& owner)
        : m_service(service), m_service_name(owner.service), m_label(owner.user_name) {}
    ~SecretServiceStore() override { g_object_unref(m_service); }
    SecretServiceStore(const SecretServiceStore&) = delete;
    SecretServiceStore& operator=(const SecretServiceStore&) = delete;

    Result<std::optional<SecureBytes>> read(std::string_view entry) override {
        std::string name(entry);
        // A search rather than a plain lookup: a lookup reports an item that stays locked (its
        // unlock prompt failed or was dismissed) as missing, and callers would then treat a
        // stored value as absent.
        AttributesPtr attributes(secret_attributes_build(&entry_schema, "service", m_service_name.c_str(), "entry",
                                                         name.c_str(), nullptr));
        GError* raw_error = nullptr;
        GList* found = secret_service_search_sync(
            m_service, &entry_schema, attributes.get(),
            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
            nullptr, &raw_error);
        ErrorPtr error(raw_error);
        ItemListPtr items(found);
        if (error)
            return failure(error_text(error, "the Secret Service could not search for the item"));
        bool locked = false;
        for (GList* node = items.get(); node; node = node->next) {
            auto* item = static_cast<SecretItem*>(node->data);
            if (secret_item_get_locked(item)) {
                locked = true;
                continue;
            }
            ValuePtr value(secret_item_get_secret(item));
            if (!value)
                continue;
            gsize length = 0;
            const gchar* data = secret_value_get(value.get(), &length);
            return std::optional<SecureBytes>(SecureBytes(std::string_view(data, length)));
        }
        if (locked)
            return failure("the Secret Service item is locked");
        return std::optional<SecureBytes>{};
    }

    Status write(std::string_view entry, std::span<const std::uint8_t> bytes) override {
        std::string name(entry);
        // The value object keeps its copy in memory that libsecret clears when it is released.
        ValuePtr value(secret_value_new(reinterpret_cast<const gchar*>(bytes.data()),
                                        static_cast<gssize>(bytes.size()), "application/octet-stream"));
        GError* raw_error = nullptr;
        gboolean stored = secret_password_store_binary_sync(&entry_schema, SECRET_COLLECTION_DEFAULT, m_label.c_str(),
                                                            value.get(), nullptr, &raw_error, "service",
                                                            m_service_name.c_str(), "entry", name.c_str(), nullptr);
        ErrorPtr error(raw_error);
        if (!stored || error)
            return failure(error_text(error, "the Secret Service did not store the item"));
        return {};
    }

    Status remove(std::string_view entry) override {
        std::string name(entry);
        GError* raw_error = nullptr;
        // FALSE without an error means there was nothing to remove, which counts as removed.
        secret_password_clear_sync(&entry_schema, nullptr, &raw_error, "service", m_service_name.c_str(), "entry",
                                   name.c_str(), nullptr);
        ErrorPtr error(raw_error);
        if (error)
            return failure(error_text(error, "the Secret Service could not remove the item"));
        return {};
    }

private:
    SecretService* m_service;
    std::string m_service_name;
    std::string m_label;
};

} // namespace

Result<std::shared_ptr<SecureStore>> open_secret_service_store(const SecureStoreOwner& owner) {
    // Connecting first tells an unreachable store apart from a missing entry; libsecret keeps this
    // connection and the password calls below share it.
    GError* raw_error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw_error);
    ErrorPtr error(raw_error);
    if (!service)
        return failure(error_text(error, "the Secret Service could not be reached"));
    return std::make_shared<SecretServiceStore>(service, owner);
}

Result<std::shared_ptr<SecureStore>> open_platform_secure_store(const SecureStoreOwner& owner) {
    return open_secret_service_store(owner);
}

} // namespace tavlo::platform
