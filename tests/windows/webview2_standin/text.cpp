// Conversions between the text forms the stand-in meets.
#include "text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace tavlo::webview2_standin {

// Turns strings, status codes, bytes and addresses from one form into another through free
// functions that share no state; one of them also reads the environment. utf8 does the work for
// the helpers that take nullable pointers, where null becomes an empty string in one and a JSON
// null in the other.
std::string utf8(std::wstring_view text) {
    if (text.empty())
        return {};
    // The first call has no buffer and only returns the byte count, which sizes the second; the
    // explicit length keeps a terminating null out of the result.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                          nullptr);
    return out;
}

std::wstring wide(std::string_view text) {
    if (text.empty())
        return {};
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::string text_of(LPCWSTR text) {
    return text ? utf8(text) : std::string();
}

json nullable(LPCWSTR text) {
    return text ? json(utf8(text)) : json(nullptr);
}

// The copy has room for one more character, since a view need not end in a null. The out pointer
// is written only on success.
HRESULT hand_out(std::wstring_view text, LPWSTR* out) {
    if (!out)
        return E_POINTER;
    auto* copy = static_cast<wchar_t*>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = L'\0';
    *out = copy;
    return S_OK;
}

std::string hresult_text(HRESULT hr) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08lx", static_cast<unsigned long>(hr));
    return buffer;
}

// Takes a plain number or hexadecimal text: "0x80004005" and 2147500037 both give E_FAIL. Text
// with no hex digits makes stoul throw.
HRESULT parse_hresult(const json& value) {
    if (value.is_number())
        return static_cast<HRESULT>(value.get<int64_t>());
    return static_cast<HRESULT>(std::stoul(value.get<std::string>(), nullptr, 16));
}

std::string base64(const std::string& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts keep bytes above 127 from spreading a sign into the higher bits. "Man" becomes
        // "TWFu", "Ma" becomes "TWE=" and "M" becomes "TQ==".
        const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        out += {alphabet[n >> 18], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], alphabet[n & 63]};
    }
    if (i + 1 == bytes.size()) {
        const uint32_t n = uint8_t(bytes[i]) << 16;
        out += {alphabet[n >> 18], alphabet[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
        out += {alphabet[n >> 18], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], '='};
    }
    return out;
}

bool equal_ignoring_case(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

bool wildcard_match(std::wstring_view pattern, std::wstring_view text) {
    size_t p = 0, t = 0, star = std::wstring_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            resume = t;
        } else if (star != std::wstring_view::npos) {
            // A mismatch goes back to the last star and lets it swallow one more character: "*b"
            // against "abb" first uses up the pattern at index 2, then retries from there and
            // matches.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

std::wstring_view origin_of(std::wstring_view uri) {
    const size_t authority = uri.find(L"://");
    if (authority == std::wstring_view::npos)
        return uri;
    return uri.substr(0, uri.find_first_of(L"/?#", authority + 3));
}

// "/tmp/a" becomes "Z:\tmp\a"; an unset, empty or overlong value gives an empty path.
std::wstring environment_path(const wchar_t* name) {
    wchar_t value[32768];
    const DWORD length = ::GetEnvironmentVariableW(name, value, 32768);
    if (length == 0 || length >= 32768)
        return {};
    std::wstring path(value, length);
    if (path.starts_with(L"/")) {
        for (auto& c : path)
            if (c == L'/')
                c = L'\\';
        path = L"Z:" + path;
    }
    return path;
}

} // namespace tavlo::webview2_standin
