// A Win32 handle closed when dropped.
#pragma once

#include <windows.h>

namespace tavlo::platform {

// Sole owner of one handle: it can be moved but not copied, so no handle is closed twice. Null is
// the only empty state.
class Handle {
public:
    Handle() = default;
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, other calls as null. Folding both into
    // null lets one bool test cover either.
    explicit Handle(HANDLE handle) : m_handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    Handle(Handle&& other) noexcept : m_handle(other.m_handle) { other.m_handle = nullptr; }
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            m_handle = other.m_handle;
            other.m_handle = nullptr;
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    [[nodiscard]] HANDLE get() const { return m_handle; }
    [[nodiscard]] explicit operator bool() const { return m_handle != nullptr; }
    // Hands the handle over to the caller, who closes it.
    [[nodiscard]] HANDLE release() {
        HANDLE handle = m_handle;
        m_handle = nullptr;
        return handle;
    }
    // Safe to repeat: the handle is null afterwards, so a later reset or the destructor does
    // nothing.
    void reset() {
        if (m_handle)
            ::CloseHandle(m_handle);
        m_handle = nullptr;
    }

private:
    HANDLE m_handle = nullptr;
};

} // namespace tavlo::platform
