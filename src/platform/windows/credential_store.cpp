// The secure store in the Windows Credential Manager: one generic credential per entry, its
// target name the service name, "/" and the entry name, its blob the value's raw bytes.
#include <windows.h>
// After windows.h, whose types it uses.
#include <wincred.h>

#include "platform/secure_store.hpp"
#include "platform/system_error.hpp"
#include "platform/windows/wide.hpp"

namespace tavlo::platform {

namespace {

std::string last_error_text() {
    return system_error_text(last_system_error());
}

struct CredentialDeleter {
    void operator()(CREDENTIALW* credential) const {
        if (credential->CredentialBlob && credential->CredentialBlobSize > 0)
            zero_memory(credential->CredentialBlob, credential->CredentialBlobSize);
        ::CredFree(credential);
    }
};

class CredentialManagerStore final : public SecureStore {
public:
    explicit CredentialManagerStore(const SecureStoreOwner& owner)
        : m_service(to_wide(owner.service)), m_user_name(to_wide(owner.user_name)) {}

    Result<std::optional<SecureBytes>> read(std::string_view entry) override {
        const std::wstring target = target_name(entry);
        CREDENTIALW* found = nullptr;
        if (!::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &found)) {
            if (::GetLastError() == ERROR_NOT_FOUND)
                return std::optional<SecureBytes>{};
            return failure(last_error_text());
        }
        std::unique_ptr<CREDENTIALW, CredentialDeleter> credential(found);
        return std::optional<SecureBytes>(SecureBytes(
            std::span<const std::uint8_t>(credential->CredentialBlob, credential->CredentialBlobSize)));
    }

    Status write(std::string_view entry, std::span<const std::uint8_t> bytes) override {
        std::wstring target = target_name(entry);
        std::wstring user_name = m_user_name;
        // The working copy of the blob is cleared once the store has it.
        SecureBytes blob(bytes);
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.Flags = 0;
        credential.TargetName = target.data();
        credential.UserName = user_name.data();
        credential.Persist = CRED_PERSIST_ENTERPRISE;
        credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
        credential.CredentialBlob = const_cast<std::uint8_t*>(blob.bytes().data());
        if (!::CredWriteW(&credential, 0))
            return failure(last_error_text());
        return {};
    }

    Status remove(std::string_view entry) override {
        const std::wstring target = target_name(entry);
        if (!::CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0) && ::GetLastError() != ERROR_NOT_FOUND)
            return failure(last_error_text());
        return {};
    }

private:
    // An entry is found by its target name alone.
    [[nodiscard]] std::wstring target_name(std::string_view entry) const {
        return m_service + L"/" + to_wide(entry);
    }

    std::wstring m_service;
    std::wstring m_user_name;
};

} // namespace

Result<std::shared_ptr<SecureStore>> open_platform_secure_store(const SecureStoreOwner& owner) {
    // The Credential Manager needs no connection: opening only prepares the names.
    return std::make_shared<CredentialManagerStore>(owner);
}

} // namespace tavlo::platform
