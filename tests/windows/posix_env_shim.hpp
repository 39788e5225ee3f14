// Included first into every test of the Windows build: setenv and unsetenv, which the shared tests
// use, on the process environment that the application reads (GetEnvironmentVariableW).
#pragma once

#ifdef _WIN32
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <windows.h>

#include "platform/path_utf8.hpp"

inline std::wstring tavlo_test_wide(const char* utf8) {
    return tavlo::platform::path_from_utf8(utf8).native();
}
inline std::wstring tavlo_test_wide(const wchar_t* wide) {
    return wide;
}

template <typename Name, typename Value> int setenv(const Name* name, const Value* value, int overwrite) {
    const std::wstring wide_name = tavlo_test_wide(name);
    if (!overwrite && ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0) != 0)
        return 0;
    return ::SetEnvironmentVariableW(wide_name.c_str(), tavlo_test_wide(value).c_str()) ? 0 : -1;
}

template <typename Name> int unsetenv(const Name* name) {
    return ::SetEnvironmentVariableW(tavlo_test_wide(name).c_str(), nullptr) ? 0 : -1;
}

// Replaces the trailing "XXXXXX" with random letters and creates that folder.
inline char* mkdtemp(char* pattern) {
    const size_t length = std::strlen(pattern);
    if (length < 6)
        return nullptr;
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (size_t i = length - 6; i < length; ++i)
            pattern[i] = letters[random() % (sizeof letters - 1)];
        std::error_code error;
        if (std::filesystem::create_directory(tavlo::platform::path_from_utf8(pattern), error))
            return pattern;
    }
    return nullptr;
}
#endif
