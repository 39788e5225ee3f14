// The secure store on the desktop's Secret Service (libsecret): one item per entry.
#include <atomic>
#include <libsecret/secret.h>
#include <memory>
#include <mutex>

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
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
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

constexpr const char* dismissed_text = "the keyring prompt was dismissed";

// Set once the user has dismissed a prompt of the Secret Service (to create or unlock a keyring).
// Every call would ask again, so the store then counts as unavailable for the rest of the run.
std::atomic<bool> prompt_dismissed = false;

// The prompt's Completed signal says whether the user dismissed it; libsecret hands on only the
// result, which for a dismissed prompt is an empty one of the expected type.
void on_prompt_signal(GDBusProxy*, gchar*, gchar* signal_name, GVariant* parameters, gpointer) {
    if (g_strcmp0(signal_name, "Completed") != 0 || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)")))
        return;
    gboolean dismissed = FALSE;
    g_variant_get_child(parameters, 0, "b", &dismissed);
    if (dismissed)
        prompt_dismissed = true;
}

// The Secret Service proxy with its prompts watched: a subclass whose prompt calls listen to the
// prompt's signals, then hand on to the parent's.
struct WatchedService {
    SecretService parent;
};
struct WatchedServiceClass {
    SecretServiceClass parent_class;
};
SecretServiceClass* service_class = nullptr;

void watch(SecretPrompt* prompt) {
    g_signal_connect(prompt, "g-signal", G_CALLBACK(on_prompt_signal), nullptr);
}

GVariant* watched_prompt_sync(SecretService* self, SecretPrompt* prompt, GCancellable* cancellable,
                              const GVariantType* return_type, GError** error) {
    watch(prompt);
    return service_class->prompt_sync(self, prompt, cancellable, return_type, error);
}

void watched_prompt_async(SecretService* self, SecretPrompt* prompt, const GVariantType* return_type,
                          GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
    watch(prompt);
    service_class->prompt_async(self, prompt, return_type, cancellable, callback, user_data);
}

GType watched_service_type() {
    static const GType type = g_type_register_static_simple(
        SECRET_TYPE_SERVICE, "TavloWatchedSecretService", sizeof(WatchedServiceClass),
        [](gpointer type_class, gpointer) {
            service_class = static_cast<SecretServiceClass*>(g_type_class_peek_parent(type_class));
            auto* watched = static_cast<SecretServiceClass*>(type_class);
            watched->prompt_sync = watched_prompt_sync;
            watched->prompt_async = watched_prompt_async;
        },
        sizeof(WatchedService), nullptr, GTypeFlags(0));
    return type;
}

// A call that failed after the user dismissed its prompt says so.
std::string failure_text(const ErrorPtr& error, const char* fallback) {
    return prompt_dismissed ? dismissed_text : error_text(error, fallback);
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
        AttributesPtr attributes(secret_attributes_build(&entry_schema, "service", m_service_name.c_str(),
                                                         "entry", name.c_str(), nullptr));
        GError* raw_error = nullptr;
        GList* found = secret_service_search_sync(m_service, &entry_schema, attributes.get(),
                                                  static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL |
                                                                                 SECRET_SEARCH_UNLOCK |
                                                                                 SECRET_SEARCH_LOAD_SECRETS),
                                                  nullptr, &raw_error);
        ErrorPtr error(raw_error);
        ItemListPtr items(found);
        if (error)
            return failure(failure_text(error, "the Secret Service could not search for the item"));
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
            return failure(prompt_dismissed ? dismissed_text : "the Secret Service item is locked");
        return std::optional<SecureBytes>{};
    }

    Status write(std::string_view entry, std::span<const std::uint8_t> bytes) override {
        std::string name(entry);
        // The value object keeps its copy in memory that libsecret clears when it is released.
        ValuePtr value(secret_value_new(reinterpret_cast<const gchar*>(bytes.data()),
                                        static_cast<gssize>(bytes.size()), "application/octet-stream"));
        AttributesPtr attributes(secret_attributes_build(&entry_schema, "service", m_service_name.c_str(),
                                                         "entry", name.c_str(), nullptr));
        GError* raw_error = nullptr;
        gboolean stored =
            secret_service_store_sync(m_service, &entry_schema, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                      m_label.c_str(), value.get(), nullptr, &raw_error);
        ErrorPtr error(raw_error);
        if (!stored || error)
            return failure(failure_text(error, "the Secret Service did not store the item"));
        return {};
    }

    Status remove(std::string_view entry) override {
        std::string name(entry);
        AttributesPtr attributes(secret_attributes_build(&entry_schema, "service", m_service_name.c_str(),
                                                         "entry", name.c_str(), nullptr));
        GError* raw_error = nullptr;
        // FALSE without an error means there was nothing to remove, which counts as removed.
        secret_service_clear_sync(m_service, &entry_schema, attributes.get(), nullptr, &raw_error);
        ErrorPtr error(raw_error);
        if (error)
            return failure(failure_text(error, "the Secret Service could not remove the item"));
        return {};
    }

private:
    SecretService* m_service;
    std::string m_service_name;
    std::string m_label;
};

} // namespace

Result<std::shared_ptr<SecureStore>> open_secret_service_store(const SecureStoreOwner& owner) {
    if (prompt_dismissed)
        return failure(dismissed_text);
    // Connecting first tells an unreachable store apart from a missing entry. One connection serves
    // the whole run; a failed one is tried again on the next open.
    static std::mutex connecting;
    static SecretService* shared = nullptr;
    std::lock_guard lock(connecting);
    if (!shared) {
        GError* raw_error = nullptr;
        gpointer opened = secret_service_open_sync(watched_service_type(), nullptr, SECRET_SERVICE_NONE,
                                                   nullptr, &raw_error);
        ErrorPtr error(raw_error);
        if (!opened)
            return failure(error_text(error, "the Secret Service could not be reached"));
        shared = static_cast<SecretService*>(opened);
    }
    return std::make_shared<SecretServiceStore>(static_cast<SecretService*>(g_object_ref(shared)), owner);
}

Result<std::shared_ptr<SecureStore>> open_platform_secure_store(const SecureStoreOwner& owner) {
    return open_secret_service_store(owner);
}

} // namespace tavlo::platform
