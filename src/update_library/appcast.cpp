// Reading the update feed. The reader takes only what a feed needs from XML: elements, attributes,
// text, CDATA sections, comments and processing instructions. A document type declaration is
// refused, so no entity of the document's own is ever expanded.
#include "update_library/appcast.hpp"

#include <charconv>
#include <map>
#include <vector>

#include "text/utf8.hpp"
#include "version/version_order.hpp"

namespace tavlo::update_library {

namespace {

// Picks from an update feed the newest release that suits this platform and is newer than the
// running build. A reader makes one forward pass: the parse loop checks the XML as it goes, and
// start and end tags call an open and a close handler, which use depth and names to collect the
// current item. When an item closes, its enclosures are weighed against the best release so far.
// Errors come back as text, while an empty optional means that the feed was read and offers
// nothing newer. A reader serves for one read, since its position and findings are not reset.
constexpr std::string_view sparkle_namespace = "http://www.andymatuschak.org/xml-namespaces/sparkle";

// Operating system names of enclosures that this build installs; an enclosure without one is for all.
bool for_this_platform(std::string_view os) {
    // A missing attribute arrives here as an empty string. The comparison is exact, case included.
    return os.empty() || os == "windows" || os == "windows-x64";
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool is_name_end(char c) {
    return is_space(c) || c == '/' || c == '>' || c == '=';
}

// Replaces the five predefined entities and character references; anything else is an error.
bool unescape(std::string_view text, std::string& out) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out.push_back(text[i]);
            continue;
        }
        // A bare ampersand fails, either because no semicolon follows or because the text up to
        // the next one is no known entity: "A & B;" yields " B".
        const size_t end = text.find(';', i);
        if (end == std::string_view::npos)
            return false;
        const std::string_view entity = text.substr(i + 1, end - i - 1);
        if (entity == "lt")
            out.push_back('<');
        else if (entity == "gt")
            out.push_back('>');
        else if (entity == "amp")
            out.push_back('&');
        else if (entity == "quot")
            out.push_back('"');
        else if (entity == "apos")
            out.push_back('\'');
        else if (entity.size() > 1 && entity[0] == '#') {
            // Only a lower-case x marks hexadecimal, as XML has it. With "#X41" the X stays among
            // the decimal digits and the reference fails.
            const bool hex = entity[1] == 'x';
            const std::string_view digits = entity.substr(hex ? 2 : 1);
            std::uint32_t code = 0;
            auto [rest, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            // from_chars stops at the first foreign character without an error, so `rest` must
            // have reached the end: "65z" parses as 65 and is refused here. The range tests keep
            // out zero and the values that append_utf8 would encode unchecked.
            if (digits.empty() || error != std::errc{} || rest != digits.data() + digits.size() ||
                code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                return false;
            text::append_utf8(out, static_cast<char32_t>(code));
        } else {
            return false;
        }
        // Moves to the semicolon, which the loop's own increment then passes. Output is not
        // scanned again, so an escaped ampersand followed by "lt;" stays that text and does not
        // become "<".
        i = end;
    }
    return true;
}

struct Element {
    std::string name; // as written, prefix included
    std::vector<std::pair<std::string, std::string>> attributes;
};

struct Enclosure {
    std::map<std::string, std::string> attributes; // resolved names: "{namespace}local" or "local"
};

struct Item {
    // Taken from a version element directly inside the item; it serves enclosures that carry no
    // version of their own.
    std::string version;
    std::vector<Enclosure> enclosures;
};

class FeedReader {
public:
    FeedReader(std::string_view document, std::string_view build_version)
        : text_(document), build_version_(build_version) {}

    std::expected<std::optional<FeedRelease>, std::string> read() {
        if (auto done = parse(); !done)
            return std::unexpected(done.error());
        // Well-formed XML of another kind, such as an Atom feed, ends here instead of passing for
        // a feed without updates.
        if (!saw_root_ || !saw_channel_)
            return std::unexpected(std::string("the update feed is not an RSS channel"));
        // One incomplete enclosure for this platform fails the whole read, even when another gave
        // a usable release.
        if (!item_error_.empty())
            return std::unexpected(item_error_);
        return best_;
    }

private:
    std::expected<void, std::string> fail(std::string_view what) {
        return std::unexpected("the update feed is not well-formed XML: " + std::string(what));
    }

    std::expected<void, std::string> parse() {
        while (pos_ < text_.size()) {
            if (text_[pos_] != '<') {
                const size_t next = text_.find('<', pos_);
                const std::string_view raw =
                    text_.substr(pos_, next == std::string_view::npos ? next : next - pos_);
                pos_ = next == std::string_view::npos ? text_.size() : next;
                std::string value;
                if (!unescape(raw, value))
                    return fail("a reference is not valid");
                if (open_.empty()) {
                    if (value.find_first_not_of(" \t\r\n") != std::string::npos)
                        return fail("text outside the document element");
                    continue;
                }
                // Appended, not assigned, because a comment or CDATA section splits text into
                // several runs: "1." and "2" on either side of a comment give "1.2".
                collected_ += value;
                continue;
            }
            const std::string_view rest = text_.substr(pos_);
            if (rest.starts_with("<?")) {
                if (!skip_past("?>"))
                    return fail("an unclosed processing instruction");
            } else if (rest.starts_with("<!--")) {
                if (!skip_past("-->"))
                    return fail("an unclosed comment");
            } else if (rest.starts_with("<![CDATA[")) {
                const size_t end = text_.find("]]>", pos_);
                if (end == std::string_view::npos || open_.empty())
                    return fail("a misplaced CDATA section");
                // CDATA is taken as it stands, without unescape. Nine is the length of the opening
                // marker, three that of the closing one.
                collected_ += text_.substr(pos_ + 9, end - pos_ - 9);
                pos_ = end + 3;
            } else if (rest.starts_with("<!")) {
                // Comments and CDATA sections also begin with "<!", so their tests must come
                // before this one.
                return fail("a document type declaration is not accepted");
            } else if (rest.starts_with("</")) {
                pos_ += 2;
                const std::string name = read_name();
                skip_spaces();
                // The name is compared as written with the innermost open element, so crossed tags
                // fail. The test for an empty `open_` must precede back(), which needs an element.
                if (name.empty() || pos_ >= text_.size() || text_[pos_] != '>' || open_.empty() ||
                    open_.back() != name)
                    return fail("an end tag does not match");
                ++pos_;
                close_element();
            } else {
                ++pos_;
                auto element = read_start();
                if (!element)
                    return std::unexpected(element.error());
            }
        }
        // Catches elements left open, and a document without any element, an empty one included.
        if (!open_.empty() || !had_root_)
            return fail("the document ends early");
        return {};
    }

    bool skip_past(std::string_view marker) {
        const size_t end = text_.find(marker, pos_);
        if (end == std::string_view::npos)
            return false;
        pos_ = end + marker.size();
        return true;
    }

    void skip_spaces() {
        while (pos_ < text_.size() && is_space(text_[pos_]))
            ++pos_;
    }

    std::string read_name() {
        const size_t start = pos_;
        // Stopping at "<" as well keeps a broken tag from swallowing the next one. The name can
        // come back empty, which the callers test for.
        while (pos_ < text_.size() && !is_name_end(text_[pos_]) && text_[pos_] != '<')
            ++pos_;
        return std::string(text_.substr(start, pos_ - start));
    }

    std::expected<void, std::string> read_start() {
        Element element;
        element.name = read_name();
        if (element.name.empty())
            return fail("an element has no name");
        while (true) {
            skip_spaces();
            if (pos_ >= text_.size())
                return fail("an unclosed start tag");
            // A slash without ">" is not an end: read_name then returns an empty name and the
            // attribute check below fails, so the loop cannot stall on it.
            if (text_[pos_] == '>' || text_.substr(pos_).starts_with("/>"))
                break;
            std::string name = read_name();
            skip_spaces();
            if (name.empty() || pos_ >= text_.size() || text_[pos_] != '=')
                return fail("an attribute has no value");
            ++pos_;
            skip_spaces();
            if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\''))
                return fail("an attribute value is not quoted");
            // The value runs to the same kind of quote that opened it, so the other kind may occur
            // inside.
            const char quote = text_[pos_++];
            const size_t end = text_.find(quote, pos_);
            if (end == std::string_view::npos)
                return fail("an unclosed attribute value");
            std::string value;
            const std::string_view raw = text_.substr(pos_, end - pos_);
            if (raw.find('<') != std::string_view::npos || !unescape(raw, value))
                return fail("an attribute value is not valid");
            pos_ = end + 1;
            // Stored while the tag is still being read, before open_element resolves any name, so
            // a prefix works on the very element that declares it, whatever the order of the
            // attributes. The value must be copied here, as it is moved away below.
            if (name.starts_with("xmlns:"))
                namespaces_[name.substr(6)] = value;
            element.attributes.emplace_back(std::move(name), std::move(value));
        }
        const bool empty = text_[pos_] == '/';
        pos_ += empty ? 2 : 1;
        // No open element after a root was seen means that the root has already closed.
        if (open_.empty() && had_root_)
            return fail("a second document element");
        had_root_ = true;
        // A self-closing element is opened and closed at once, so the handlers treat it like a
        // start tag followed directly by its end tag.
        open_element(element);
        if (empty)
            close_element();
        return {};
    }

    // "{namespace}local" for a prefixed name whose prefix is declared, the name itself otherwise.
    std::string resolve(const std::string& name) const {
        const size_t colon = name.find(':');
        if (colon == std::string::npos)
            return name;
        // The feed may choose any prefix, since names are compared by the namespace it is bound
        // to. An undeclared prefix leaves the name as written, which then matches none of the
        // sparkle names.
        auto found = namespaces_.find(name.substr(0, colon));
        if (found == namespaces_.end())
            return name;
        return "{" + found->second + "}" + name.substr(colon + 1);
    }

    static std::string sparkle(std::string_view local) {
        return "{" + std::string(sparkle_namespace) + "}" + std::string(local);
    }

    void open_element(const Element& element) {
        // Counts the ancestors, since the element itself is pushed at the end: rss has 0, channel
        // 1, item 2 and enclosure 3. An enclosure at any other depth is ignored.
        const size_t depth = open_.size();
        if (depth == 0)
            saw_root_ = element.name == "rss";
        else if (depth == 1 && element.name == "channel" && saw_root_)
            saw_channel_ = true;
        else if (depth == 2 && element.name == "item" && open_[1] == "channel" && saw_root_)
            item_.emplace();
        else if (depth == 3 && item_ && resolve(element.name) == "enclosure") {
            Enclosure enclosure;
            for (const auto& [name, value] : element.attributes)
                enclosure.attributes[resolve(name)] = value;
            item_->enclosures.push_back(std::move(enclosure));
        }
        open_.push_back(element.name);
        // Drops text that stood before this tag, so an element's text starts afresh and whitespace
        // between elements does not leak into a version.
        collected_.clear();
    }

    void close_element() {
        const std::string name = open_.back();
        open_.pop_back();
        // The element is already popped, so a direct child of the item leaves three names open:
        // rss, channel and item.
        if (open_.size() == 3 && item_ && resolve(name) == sparkle("version"))
            item_->version = trimmed(collected_);
        else if (open_.size() == 2 && item_ && name == "item") {
            // Enclosures wait until the item ends because its version element may come after them.
            consider(*item_);
            item_.reset();
        }
        collected_.clear();
    }

    static std::string trimmed(const std::string& text) {
        const size_t start = text.find_first_not_of(" \t\r\n");
        if (start == std::string::npos)
            return {};
        // The early return guarantees that a non-space character exists, so the second search
        // succeeds. For " 1.2 " the start is 1 and the last 3, giving 3 characters.
        return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
    }

    void consider(const Item& item) {
        for (const Enclosure& enclosure : item.enclosures) {
            auto attribute = [&](const std::string& name) {
                auto found = enclosure.attributes.find(name);
                return found == enclosure.attributes.end() ? std::string() : found->second;
            };
            if (!for_this_platform(attribute(sparkle("os"))))
                continue;
            FeedRelease release;
            release.url = attribute("url");
            release.version = attribute(sparkle("version"));
            if (release.version.empty())
                release.version = item.version;
            release.signature = attribute(sparkle("edSignature"));
            release.installer_arguments = attribute(sparkle("installerArguments"));
            const std::string length = attribute("length");
            auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), release.length);
            const bool length_ok = !length.empty() && error == std::errc{} &&
                                   end == length.data() + length.size() && release.length > 0;
            if (release.url.empty() || release.version.empty() || !length_ok || release.signature.empty()) {
                if (item_error_.empty())
                    item_error_ =
                        "an item of the update feed lacks its address, version, length or signature";
                continue;
            }
            if (!version::version_is_lower(build_version_, release.version))
                continue;
            if (!best_ || version::version_is_lower(best_->version, release.version))
                best_ = std::move(release);
        }
    }

    std::string_view text_;
    std::string_view build_version_;
    size_t pos_ = 0;
    // Names of the elements now open, outermost first; the size is the current depth.
    std::vector<std::string> open_;
    std::map<std::string, std::string> namespaces_;
    // Text gathered since the last start or end tag.
    std::string collected_;
    // Set by any first element, for the well-formedness checks, whereas `saw_root_` also requires
    // the name rss.
    bool had_root_ = false;
    bool saw_root_ = false;
    bool saw_channel_ = false;
    // Holds a value only between the start and end tag of an item, so elements elsewhere at the
    // same depth are not collected.
    std::optional<Item> item_;
    std::optional<FeedRelease> best_;
    std::string item_error_;
};

} // namespace

std::expected<std::optional<FeedRelease>, std::string> newest_release(std::string_view document,
                                                                      std::string_view build_version) {
    return FeedReader(document, build_version).read();
}

} // namespace tavlo::update_library
