// Domain names to their ASCII form on Windows: the system's own IDNA processing (IdnToAscii).
#include <windows.h>

#include "platform/idna.hpp"
#include "text/utf16.hpp"
#include "text/utf8.hpp"

namespace tavlo::platform {

std::optional<std::string> domain_to_ascii(std::string_view domain) {
    if (!text::is_valid_utf8(domain) || domain.size() > 0x7FFFFFF)
        return std::nullopt;
    if (domain.empty())
        return std::string();
    auto units = text::utf8_to_utf16(domain);
    if (!units)
        return std::nullopt;
    const std::wstring wide(units->begin(), units->end());
    // Unassigned code points are refused and the standard's ASCII rules are left to the URL parser.
    const int needed = ::IdnToAscii(0, wide.data(), static_cast<int>(wide.size()), nullptr, 0);
    if (needed <= 0)
        return std::nullopt;
    std::wstring out(static_cast<size_t>(needed), L'\0');
    if (::IdnToAscii(0, wide.data(), static_cast<int>(wide.size()), out.data(), needed) != needed)
        return std::nullopt;
    std::string ascii;
    for (wchar_t unit : out) {
        if (unit > 0x7F)
            return std::nullopt;
        ascii.push_back(static_cast<char>(unit));
    }
    return ascii;
}

} // namespace tavlo::platform
