// Parses absolute URLs the way web browsers do, as far as the link check needs.
#include "url/url_parser.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "platform/idna.hpp"
#include "text/ascii.hpp"

namespace tavlo::url {

namespace {

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Requires a character that is_hex accepts; nothing is checked here. Lower-casing first lets one
// formula cover both cases: "F" becomes "f", and 'f' - 'a' + 10 is 15.
unsigned hex_value(char c) {
    if (is_digit(c))
        return static_cast<unsigned>(c - '0');
    return static_cast<unsigned>(text::ascii_lower(c) - 'a' + 10);
}

// Expects the scheme in lower case, since the comparison is exact. is_special also rests on this
// table, so adding a scheme here switches it to the stricter host rules and the normalised path as
// well.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

// "file" is named separately because it follows the special host rules but has no default port.
bool is_special(std::string_view scheme) {
    return scheme == "file" || default_port(scheme).has_value();
}

// The percent-encode sets: every byte outside printable ASCII, plus the listed characters.
constexpr std::string_view fragment_set = " \"<>`";
// "%" is in none of these sets, so escapes already present in the input pass through unchanged
// instead of turning into "%25".
constexpr std::string_view special_query_set = " \"#<>'";
constexpr std::string_view path_set = " \"#<>?^`{}";
constexpr std::string_view userinfo_set = " \"#<>?`{}/:;=@[\\]^|";

// Appends to `out` rather than replacing it, so callers can build a URL piece by piece. Work is
// done per byte: "é" in UTF-8 is C3 A9 and comes out as "%C3%A9". The cast to unsigned matters
// where char is signed, since bytes from 0x80 up would otherwise be negative.
void percent_encode_into(std::string& out, std::string_view text, std::string_view set) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E || set.find(c) != std::string_view::npos)
            out += fmt::format("%{:02X}", byte);
        else
            out += c;
    }
}

// Decodes in a single pass, so "%2541" gives "%41" and not "A". A "%" without two hex digits after
// it is kept literally.
std::string percent_decode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The result has at least one part, so callers may use back() unchecked: an empty text gives one
// empty part and "a." gives "a" and "". The parts are views into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// One IPv4 part: decimal, octal with a leading "0", or hexadecimal after "0x".
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    // An empty part is refused, but "0x" with nothing after it passes this test and counts as 0. A
    // lone "0" is too short for the octal branch and is read as decimal.
    if (part.empty())
        return std::nullopt;
    unsigned radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : part) {
        const bool valid = radix == 16 ? is_hex(c) : radix == 8 ? (c >= '0' && c <= '7') : is_digit(c);
        if (!valid)
            return std::nullopt;
        // The clamp below keeps the value at or under 2^32 before this step, so multiplying by 16
        // fits easily in 64 bits. The loop carries on after clamping so that a bad digit further
        // along is still noticed.
        value = value * radix + hex_value(c);
        // Anything this large fails as an address anyway; stop before the value can overflow.
        if (value > 0xFFFFFFFFull)
            value = 0x100000000ull;
    }
    return value;
}

// Decides whether a host has to be an IPv4 address. One trailing dot is ignored, so "1.2.3.4."
// counts too.
bool ends_in_a_number(std::string_view domain) {
    auto parts = split(domain, '.');
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    // This catches digits that ipv4_number refuses: "09" is not valid octal, yet it must count as
    // a number so that the host is rejected rather than accepted as a domain name.
    if (!last.empty() && std::ranges::all_of(last, is_digit))
        return true;
    return ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view domain) {
    auto parts = split(domain, '.');
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = ipv4_number(part);
        if (!number)
            return std::nullopt;
        numbers.push_back(*number);
    }
    for (size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return std::nullopt;
    }
    // The limit for the last part depends on how many parts there are: with four it is 2^8, with
    // two 2^24, with one 2^32. The clamped value from ipv4_number is 2^32, so it fails even when
    // it stands alone.
    if (numbers.back() >= (1ull << (8 * (5 - numbers.size()))))
        return std::nullopt;
    std::uint64_t address = numbers.back();
    for (size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                       address & 0xFF);
}

// Takes the address without its brackets and returns the normalised form with them. `piece` is the
// next slot to fill and `compress` the slot right after the "::" gap; the pieces behind the gap
// are first stored directly after it and moved to the end once all input is read.
std::optional<std::string> parse_ipv6(std::string_view input) {
    std::array<std::uint16_t, 8> pieces{};
    size_t piece = 0;
    std::optional<size_t> compress;
    size_t i = 0;
    // Reading past the end yields NUL, which is neither a hex digit, a dot nor a colon, so the
    // look-ahead below needs no separate bounds checks.
    const auto at = [&](size_t k) { return k < input.size() ? input[k] : '\0'; };
    if (at(0) == ':') {
        if (at(1) != ':')
            return std::nullopt;
        i = 2;
        // The slot skipped here stays zero, so "::" stands for at least one zero piece.
        compress = ++piece;
    }
    while (i < input.size()) {
        if (piece == 8)
            return std::nullopt;
        // A colon at the start of a turn is the second one of "::", as the first was consumed
        // after the previous piece. A second "::" would make the gap's size ambiguous and is
        // refused.
        if (input[i] == ':') {
            if (compress)
                return std::nullopt;
            ++i;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        size_t length = 0;
        while (length < 4 && is_hex(at(i))) {
            value = value * 16 + hex_value(at(i));
            ++i;
            ++length;
        }
        if (at(i) == '.') {
            // An IPv4 address in the last two pieces.
            if (length == 0 || piece > 6)
                return std::nullopt;
            // The digits just read as hex belong to the first decimal number, so they are read
            // again from the start.
            i -= length;
            size_t numbers_seen = 0;
            while (i < input.size()) {
                std::optional<unsigned> number;
                if (numbers_seen > 0) {
                    if (input[i] != '.' || numbers_seen >= 4)
                        return std::nullopt;
                    ++i;
                }
                if (!is_digit(at(i)))
                    return std::nullopt;
                while (is_digit(at(i))) {
                    const unsigned digit = static_cast<unsigned>(input[i] - '0');
                    // A further digit after a leading zero is refused, so "0" is fine here but
                    // "01" is not, unlike in parse_ipv4.
                    if (number && *number == 0)
                        return std::nullopt;
                    number = number ? *number * 10 + digit : digit;
                    if (*number > 255)
                        return std::nullopt;
                    ++i;
                }
                // Two numbers share one 16-bit piece: 192 and then 168 give 192 * 256 + 168 =
                // 0xC0A8. That is why `piece` advances after the second and the fourth number.
                pieces[piece] = static_cast<std::uint16_t>(pieces[piece] * 0x100 + *number);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece;
            }
            if (numbers_seen != 4)
                return std::nullopt;
            // The inner loop ran to the end of the input, so the dotted form can only be the tail
            // of the address.
            break;
        }
        if (at(i) == ':') {
            ++i;
            // A single colon at the end, as in "1:", has no piece after it. "1::" passes because a
            // second colon still follows.
            if (i >= input.size())
                return std::nullopt;
        } else if (i < input.size()) {
            return std::nullopt;
        }
        pieces[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // Moves the pieces behind the gap to the end, last one first. For "1::2" the 2 sits in
        // slot 2 with `compress` 2 and `piece` 3, so one swap exchanges slots 7 and 2 and leaves
        // zeros between.
        size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(pieces[piece], pieces[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        // Without "::" the address must spell out all eight pieces; an empty input ends here too.
        return std::nullopt;
    }
    // The longest run of two or more zero pieces (the first of equal runs) is written as "::".
    size_t best_start = 8, best_length = 1;
    // Starting from a length of 1 leaves a lone zero written as "0", and the strict comparison
    // keeps the first of equal runs. If no run qualifies, best_start stays 8, which the output
    // loop never reaches.
    for (size_t start = 0; start < 8;) {
        size_t end = start;
        while (end < 8 && pieces[end] == 0)
            ++end;
        if (end - start > best_length) {
            best_start = start;
            best_length = end - start;
        }
        start = end == start ? start + 1 : end;
    }
    std::string out = "[";
    for (size_t k = 0; k < 8; ++k) {
        if (k == best_start) {
            // Past the first slot, the preceding piece has already written one colon, so one more
            // completes the "::".
            out += k == 0 ? "::" : ":";
            k += best_length - 1;
            continue;
        }
        out += fmt::format("{:x}", pieces[k]);
        if (k != 7)
            out += ':';
    }
    return out + "]";
}

// The length is given explicitly because the literal begins with a NUL, which would otherwise end
// the string at once.
constexpr std::string_view forbidden_host = std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17);

// `domain` adds the characters that are wrong in a domain name but may stand in an opaque host:
// other control characters, DEL and "%". An opaque host keeps its percent escapes, while a domain
// has been decoded before this check.
bool has_forbidden(std::string_view text, bool domain) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (forbidden_host.find(c) != std::string_view::npos)
            return true;
        if (domain && (byte < 0x20 || c == '%' || byte == 0x7F))
            return true;
    }
    return false;
}

// The prefix is compared without regard to case, so "XN--" also sends the name through the IDNA
// mapping.
bool starts_with_ace_prefix(std::string_view label) {
    return label.size() >= 4 && text::ascii_lower(label.substr(0, 4)) == "xn--";
}

// A domain's ASCII form. A name that is ASCII already and has no Punycode label only needs lower
// case; every other name goes through the IDNA mapping, which also checks Punycode labels.
std::optional<std::string> domain_to_ascii(std::string_view domain) {
    const bool ascii =
        std::ranges::none_of(domain, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (ascii && std::ranges::none_of(split(domain, '.'), starts_with_ace_prefix))
        return text::ascii_lower(domain);
    // The qualifier is needed: an unqualified call would find this function itself and recurse.
    return platform::domain_to_ascii(domain);
}

// `text` is the normalised host as it goes into the URL, with the brackets included for IPv6.
struct Host {
    HostKind kind;
    std::string text;
};

// Brackets mean IPv6 under either set of rules. Otherwise `special` decides: special hosts are
// decoded, mapped and tested for IPv4, while others stay opaque text whose case and escapes are
// kept.
std::optional<Host> parse_host(std::string_view input, bool special) {
    if (!input.empty() && input.front() == '[') {
        // This also turns away a lone "[", so the input has at least two characters when the
        // substring below subtracts 2.
        if (input.back() != ']')
            return std::nullopt;
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address)
            return std::nullopt;
        return Host{HostKind::Ipv6, std::move(*address)};
    }
    if (!special) {
        if (has_forbidden(input, false))
            return std::nullopt;
        std::string opaque;
        percent_encode_into(opaque, input, "");
        // Braced initialisers are evaluated left to right, so the emptiness test happens before
        // `opaque` is moved from.
        return Host{opaque.empty() ? HostKind::None : HostKind::Opaque, std::move(opaque)};
    }
    // Decoding comes first and the forbidden check last, so that an escaped delimiter is caught:
    // "a%2Fb" becomes "a/b" and fails. For the same reason "ex%61mple.com" ends up as
    // "example.com".
    const std::string decoded = percent_decode(input);
    auto domain = domain_to_ascii(decoded);
    if (!domain || domain->empty() || has_forbidden(*domain, true))
        return std::nullopt;
    if (ends_in_a_number(*domain)) {
        auto address = parse_ipv4(*domain);
        if (!address)
            return std::nullopt;
        return Host{HostKind::Ipv4, std::move(*address)};
    }
    return Host{HostKind::Domain, std::move(*domain)};
}

// The user name and password are stored percent-encoded. `port` stays empty when none was given or
// when it is the scheme's default.
struct Authority {
    std::string username;
    std::string password;
    Host host;
    std::optional<std::uint16_t> port;
};

// Expects the text between the slashes and the path, without either, and the scheme in lower case.
std::optional<Authority> parse_authority(std::string_view authority, std::string_view scheme) {
    Authority parsed;
    // The last "@" ends the user info, so in "a@b@host" the host is "host" and the user name
    // becomes "a%40b". Taking the first one would yield a different host.
    const size_t at_sign = authority.rfind('@');
    std::string_view host_port = authority;
    if (at_sign != std::string_view::npos) {
        const std::string_view userinfo = authority.substr(0, at_sign);
        host_port = authority.substr(at_sign + 1);
        if (host_port.empty())
            return std::nullopt;
        // The first colon separates the password; later colons belong to it and are written as
        // "%3A".
        const size_t colon = userinfo.find(':');
        percent_encode_into(parsed.username, userinfo.substr(0, colon), userinfo_set);
        if (colon != std::string_view::npos)
            percent_encode_into(parsed.password, userinfo.substr(colon + 1), userinfo_set);
    }
    // The port follows the first colon outside brackets.
    size_t colon = std::string_view::npos;
    // Colons inside an IPv6 address must not start the port: in "[::1]:8080" the one that counts
    // follows the bracket.
    bool in_brackets = false;
    for (size_t i = 0; i < host_port.size(); ++i) {
        if (host_port[i] == '[')
            in_brackets = true;
        else if (host_port[i] == ']')
            in_brackets = false;
        else if (host_port[i] == ':' && !in_brackets) {
            colon = i;
            break;
        }
    }
    const std::string_view host_text = host_port.substr(0, colon);
    const bool special = is_special(scheme);
    if (host_text.empty() &&
        (special || colon != std::string_view::npos || at_sign != std::string_view::npos))
        return std::nullopt;
    if (colon != std::string_view::npos) {
        const std::string_view port_text = host_port.substr(colon + 1);
        std::uint32_t port = 0;
        for (char c : port_text) {
            if (!is_digit(c))
                return std::nullopt;
            port = port * 10 + static_cast<std::uint32_t>(c - '0');
            // Checking after each digit keeps the number small enough that it cannot overflow,
            // however long the text. Leading zeros are harmless: "0080" is 80.
            if (port > 65535)
                return std::nullopt;
        }
        if (!port_text.empty() && default_port(scheme) != port)
            parsed.port = static_cast<std::uint16_t>(port);
    }
    auto host = parse_host(host_text, special);
    if (!host)
        return std::nullopt;
    parsed.host = std::move(*host);
    return parsed;
}

bool is_single_dot(std::string_view segment) {
    return segment == "." || text::ascii_lower(segment) == "%2e";
}

// Dots may be escaped in either case, so "%2E." climbs a level just like "..". Since encoding
// leaves "%" alone, such a segment would otherwise stay in the path unresolved.
bool is_double_dot(std::string_view segment) {
    const std::string text = text::ascii_lower(segment);
    return text == ".." || text == ".%2e" || text == "%2e." || text == "%2e%2e";
}

// The path of a special URL: "\" separates like "/", dot segments are resolved, and every segment is
// percent-encoded. Never empty: a bare host gets "/".
std::string special_path(std::string_view path) {
    std::vector<std::string> segments;
    // Dropping the leading separator keeps the split from producing an empty first segment; the
    // slash is put back when the segments are joined.
    if (!path.empty() && (path.front() == '/' || path.front() == '\\'))
        path.remove_prefix(1);
    size_t start = 0;
    for (;;) {
        const size_t end = path.find_first_of("/\\", start);
        const std::string_view segment =
            path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const bool last = end == std::string_view::npos;
        if (is_double_dot(segment)) {
            // A ".." at the root has nothing to remove and is ignored, so "/../a" becomes "/a".
            if (!segments.empty())
                segments.pop_back();
            // A dot segment at the end leaves an empty segment that keeps the trailing slash:
            // "/a/b/.." becomes "/a/", not "/a".
            if (last)
                segments.emplace_back();
        } else if (is_single_dot(segment)) {
            if (last)
                segments.emplace_back();
        } else {
            // Empty segments are kept, so "/a//b" retains both slashes, and an empty path becomes
            // one empty segment that is joined as "/".
            std::string encoded;
            percent_encode_into(encoded, segment, path_set);
            segments.push_back(std::move(encoded));
        }
        if (last)
            break;
        start = end + 1;
    }
    std::string out;
    for (const auto& segment : segments)
        out += "/" + segment;
    return out.empty() ? "/" : out;
}

// The host of a file URL: what stands between "file://" and the path. A Windows drive letter there
// is the start of the path; "localhost" means no host. Only a host that does not parse fails.
bool parse_file_host(std::string_view rest, ParsedUrl& url) {
    const auto is_slash = [](char c) { return c == '/' || c == '\\'; };
    // Without two leading slashes there is no host; `url` is left as it was and the result still
    // counts as success.
    if (rest.size() < 2 || !is_slash(rest[0]) || !is_slash(rest[1]))
        return true;
    rest.remove_prefix(2);
    const std::string_view buffer = rest.substr(0, rest.find_first_of("/\\?#"));
    const bool drive_letter =
        buffer.size() == 2 && is_alpha(buffer[0]) && (buffer[1] == ':' || buffer[1] == '|');
    if (buffer.empty() || drive_letter)
        return true;
    auto host = parse_host(buffer, true);
    if (!host)
        return false;
    // Comparing after the parse means the name is already decoded and in lower case, so
    // "LOCALHOST" matches too.
    if (host->kind == HostKind::Domain && host->text == "localhost")
        return true;
    url.host_kind = host->kind;
    url.host = std::move(host->text);
    return true;
}

} // namespace

// Cleans the input, reads the scheme and then takes one of three routes: file URLs, other
// non-special URLs and the remaining special ones. Only the last route sets `href`; the first two
// return after the scheme and host. Anything without a scheme is refused.
std::optional<ParsedUrl> parse_absolute_url(std::string_view input) {
    // Control characters and blanks at both ends go; tabs and line ends anywhere are removed.
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
        input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20)
        input.remove_suffix(1);
    std::string text;
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r')
            text += c;
    }

    if (text.empty() || !is_alpha(text.front()))
        return std::nullopt;
    size_t colon = 1;
    while (colon < text.size() && (is_alpha(text[colon]) || is_digit(text[colon]) || text[colon] == '+' ||
                                   text[colon] == '-' || text[colon] == '.'))
        ++colon;
    if (colon >= text.size() || text[colon] != ':')
        return std::nullopt;
    ParsedUrl url;
    // The lower-case form is what the exact comparisons in is_special and default_port rely on.
    url.scheme = text::ascii_lower(std::string_view(text).substr(0, colon));
    // `rest` and the pieces cut from it are views into `text`, which must therefore stay unchanged
    // until the function returns.
    std::string_view rest = std::string_view(text).substr(colon + 1);

    if (url.scheme == "file") {
        if (!parse_file_host(rest, url))
            return std::nullopt;
        return url;
    }
    if (!is_special(url.scheme)) {
        // Only an authority after "//" can make such a URL fail.
        if (rest.starts_with("//")) {
            rest.remove_prefix(2);
            // Here a backslash does not end the authority, unlike in the special branch; one in
            // the host makes parse_host fail. The user info and port are checked but not handed
            // on.
            auto authority = parse_authority(rest.substr(0, rest.find_first_of("/?#")), url.scheme);
            if (!authority)
                return std::nullopt;
            url.host_kind = authority->host.kind;
            url.host = authority->host.text;
        }
        return url;
    }

    // Special URLs: any run of slashes and backslashes leads to the authority.
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\'))
        rest.remove_prefix(1);
    const size_t authority_end = rest.find_first_of("/\\?#");
    auto authority = parse_authority(rest.substr(0, authority_end), url.scheme);
    if (!authority)
        return std::nullopt;
    // The delimiter stays at the front of `rest`, so the steps below can still tell a path from a
    // query or a fragment.
    rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

    std::optional<std::string_view> fragment;
    // The fragment has to be cut off before the query is looked for: in "/a#b?c" the question mark
    // belongs to the fragment.
    if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
        fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    // The optional tells an empty query from a missing one, so "/a?" keeps its question mark. The
    // fragment works the same way.
    std::optional<std::string_view> query;
    if (const size_t question = rest.find('?'); question != std::string_view::npos) {
        query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }

    url.host_kind = authority->host.kind;
    url.host = authority->host.text;
    std::string href = url.scheme + "://";
    if (!authority->username.empty() || !authority->password.empty()) {
        href += authority->username;
        if (!authority->password.empty())
            href += ":" + authority->password;
        href += "@";
    }
    href += url.host;
    if (authority->port)
        href += fmt::format(":{}", *authority->port);
    href += special_path(rest);
    if (query) {
        href += "?";
        percent_encode_into(href, *query, special_query_set);
    }
    if (fragment) {
        href += "#";
        percent_encode_into(href, *fragment, fragment_set);
    }
    url.href = std::move(href);
    return url;
}

// Normalises a bare path and query with the same character sets as parse_absolute_url, but
// resolves no dot segments and adds no leading slash: "/a/../b" stays as it is. A fragment is
// dropped.
std::string serialise_path_and_query(std::string_view path_and_query) {
    std::string text;
    for (char c : path_and_query) {
        if (c != '\t' && c != '\n' && c != '\r')
            text += c;
    }
    std::string_view rest = text;
    rest = rest.substr(0, rest.find('#'));
    const size_t question = rest.find('?');
    std::string path(rest.substr(0, question));
    // Applies to the path alone; a backslash in the query is data and is left as it stands.
    std::ranges::replace(path, '\\', '/');
    std::string out;
    percent_encode_into(out, path, path_set);
    if (question != std::string_view::npos) {
        out += '?';
        percent_encode_into(out, rest.substr(question + 1), special_query_set);
    }
    return out;
}

} // namespace tavlo::url
