// Conversions between the text forms the stand-in meets: UTF-8 and UTF-16, HRESULTs, base64,
// header names, request filters, addresses and paths from the environment.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <windows.h>

namespace tavlo::webview2_standin {

using json = nlohmann::json;

// UTF-16 to UTF-8 and back.
std::string utf8(std::wstring_view text);
std::wstring wide(std::string_view text);
std::string text_of(LPCWSTR text);
json nullable(LPCWSTR text);

// A string the caller frees with CoTaskMemFree, as every string the web view hands out.
HRESULT hand_out(std::wstring_view text, LPWSTR* out);

std::string hresult_text(HRESULT hr);
HRESULT parse_hresult(const json& value);
std::string base64(const std::string& bytes);
bool equal_ignoring_case(std::wstring_view a, std::wstring_view b);

// The '*' (any run) and '?' (any one character) wildcards of request filters.
bool wildcard_match(std::wstring_view pattern, std::wstring_view text);

// The scheme and authority of an absolute address.
std::wstring_view origin_of(std::wstring_view uri);

// A path from the environment: Windows form, or a Unix path as Wine's drive Z: names it.
std::wstring environment_path(const wchar_t* name);

} // namespace tavlo::webview2_standin
