// A COM object for one web view callback interface, its Invoke forwarded to a C++ function.
#pragma once

#include <atomic>
#include <functional>
#include <utility>
#include <windows.h>

namespace tavlo::shell {

template <typename Interface, typename... Args> class ComHandler final : public Interface {
public:
    explicit ComHandler(std::function<HRESULT(Args...)> invoke) : m_invoke(std::move(invoke)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(Interface))) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return m_invoke(args...); }

private:
    ~ComHandler() = default;
    std::function<HRESULT(Args...)> m_invoke;
    std::atomic<ULONG> m_references = 1;
};

// A new handler holding one reference, which the caller hands over with the call it is given to
// (the callee adds its own) and then drops.
template <typename Interface, typename... Args, typename Function>
[[nodiscard]] Interface* make_handler(Function&& invoke) {
    return new ComHandler<Interface, Args...>(std::forward<Function>(invoke));
}

// Holds one reference to a COM object and releases it when dropped.
template <typename Interface> class ComPtr {
public:
    ComPtr() = default;
    explicit ComPtr(Interface* object) : m_object(object) {}
    ComPtr(const ComPtr& other) : m_object(other.m_object) {
        if (m_object)
            m_object->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~ComPtr() { reset(); }

    // Takes a new reference of a borrowed pointer.
    static ComPtr borrow(Interface* object) {
        if (object)
            object->AddRef();
        return ComPtr(object);
    }
    void reset() {
        if (m_object)
            std::exchange(m_object, nullptr)->Release();
    }
    [[nodiscard]] Interface* get() const { return m_object; }
    [[nodiscard]] Interface* operator->() const { return m_object; }
    [[nodiscard]] explicit operator bool() const { return m_object != nullptr; }
    // Where a call writes a new reference; any held one is released first.
    [[nodiscard]] Interface** put() {
        reset();
        return &m_object;
    }

private:
    Interface* m_object = nullptr;
};

} // namespace tavlo::shell
