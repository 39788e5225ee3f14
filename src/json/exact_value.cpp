// JSON values that keep every number exactly as it was written.
#include "json/exact_value.hpp"

#include <algorithm>

#include "json/writer.hpp"

namespace tavlo::json {

namespace {

// Turns JSON text into a tree of ExactValue and back without converting a number. read_exact_value
// asks the Reader for the next kind, then builds a scalar or recurses through an array or object,
// and parse_exact_value adds the check that nothing follows. Object members stay sorted through
// set_member; find relies on that order for its search and write gets its key order from it. The
// first failure ends the whole read, so no partial tree is returned.
ExactValue scalar(Kind kind, std::string text = {}, bool boolean = false) {
    ExactValue value;
    value.kind = kind;
    value.text = std::move(text);
    value.boolean = boolean;
    return value;
}

// Finds the first member whose key is not less than the new one, then overwrites it on an exact
// match or inserts before it. Reading b=1, a=2, b=3 gives first [b=1], then [a=2, b=1], and
// finally [a=2, b=3].
void set_member(ExactValue& object, std::string key, ExactValue element) {
    auto& members = object.members;
    auto at = std::lower_bound(members.begin(), members.end(), key,
                               [](const auto& member, const std::string& k) { return member.key < k; });
    if (at != members.end() && at->key == key)
        at->value = std::move(element);
    else
        members.insert(at, ExactValue::Member{std::move(key), std::move(element)});
}

// Appends to one shared string while recursing, so nested values need no temporary texts of their
// own. The depth of the recursion is the depth of the tree.
void write(std::string& out, const ExactValue& value) {
    switch (value.kind) {
    case Kind::Null:
        out += "null";
        return;
    case Kind::Boolean:
        out += value.boolean ? "true" : "false";
        return;
    case Kind::Integer:
    case Kind::Float:
        // The stored text goes out untouched: 1.0 does not become 1, and 1e2 does not become 100.
        out += value.text;
        return;
    case Kind::String:
        out += quote(value.text);
        return;
    case Kind::Array:
        out += '[';
        for (size_t i = 0; i < value.elements.size(); ++i) {
            if (i > 0)
                out += ',';
            write(out, value.elements[i]);
        }
        out += ']';
        return;
    case Kind::Object:
        out += '{';
        for (size_t i = 0; i < value.members.size(); ++i) {
            if (i > 0)
                out += ',';
            out += quote(value.members[i].key);
            out += ':';
            write(out, value.members[i].value);
        }
        out += '}';
        return;
    }
}

} // namespace

// A binary search, valid only while members is sorted by key. A value without members, such as a
// scalar or an array, gives nullptr. The pointer refers into this object and is lost when its
// members are changed.
const ExactValue* ExactValue::find(std::string_view key) const {
    auto at = std::lower_bound(members.begin(), members.end(), key,
                               [](const auto& member, std::string_view k) { return member.key < k; });
    return at != members.end() && at->key == key ? &at->value : nullptr;
}

Result<ExactValue> read_exact_value(Reader& reader) {
    auto kind = reader.peek_value();
    if (!kind)
        return failure(kind.error());
    switch (*kind) {
    case Kind::Null:
        if (auto n = reader.read_null(); !n)
            return failure(n.error());
        return scalar(Kind::Null);
    case Kind::Boolean: {
        auto b = reader.read_bool();
        if (!b)
            return failure(b.error());
        return scalar(Kind::Boolean, {}, *b);
    }
    case Kind::Integer:
    case Kind::Float: {
        auto n = reader.read_number();
        if (!n)
            return failure(n.error());
        // The lexeme is a view into the document, so it is copied to let the value outlive that
        // text.
        return scalar(*kind, std::string(n->lexeme));
    }
    case Kind::String: {
        auto s = reader.read_string();
        if (!s)
            return failure(s.error());
        return scalar(Kind::String, std::move(*s));
    }
    case Kind::Array: {
        ExactValue array = scalar(Kind::Array);
        if (auto begun = reader.begin_array(); !begun)
            return failure(begun.error());
        while (true) {
            auto more = reader.next_element();
            if (!more)
                return failure(more.error());
            // False means next_element has already consumed the closing bracket.
            if (!*more)
                return array;
            auto element = read_exact_value(reader);
            if (!element)
                return element;
            array.elements.push_back(std::move(*element));
        }
    }
    case Kind::Object: {
        ExactValue object = scalar(Kind::Object);
        if (auto begun = reader.begin_object(); !begun)
            return failure(begun.error());
        while (true) {
            auto key = reader.next_key();
            if (!key)
                return failure(key.error());
            // An empty optional marks the end of the object; a key that is the empty string is
            // still a present optional and is stored like the others.
            if (!*key)
                return object;
            auto element = read_exact_value(reader);
            if (!element)
                return element;
            set_member(object, std::move(**key), std::move(*element));
        }
    }
    }
    return ExactValue();
}

Result<ExactValue> parse_exact_value(std::string_view document, Positions positions) {
    Reader reader(document, positions);
    auto value = read_exact_value(reader);
    if (!value)
        return value;
    // Without this step "1 2" would be accepted as the value 1.
    if (auto finished = reader.finish(); !finished)
        return failure(finished.error());
    return value;
}

std::string to_compact(const ExactValue& value) {
    std::string out;
    out.reserve(128);
    write(out, value);
    return out;
}

} // namespace tavlo::json
