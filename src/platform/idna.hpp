// Domain names to their ASCII form by the Unicode IDNA compatibility processing (UTS #46).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavlo::platform {

// The ASCII form of a UTF-8 domain name as web browsers compute it: non-transitional mapping
// (full-width letters, the ideographic full stop and soft hyphens are mapped or dropped), Punycode
// for labels that stay non-ASCII, Punycode labels checked by decoding them, the bidirectional and
// joiner rules applied. Hyphen placement and DNS lengths are not checked. Nothing when the name is
// invalid UTF-8 or the processing reports an error.
[[nodiscard]] std::optional<std::string> domain_to_ascii(std::string_view domain);

} // namespace tavlo::platform
