// Key-ordered JSON object serialisation.
#include "analytics/client/object_node.h"

namespace qm_analytics::utils {

void ObjectNode::MergeFrom(const ObjectNode& other) {
    // Merging an object into itself would only assign each value to itself, so it stops at once.
    if (&other == this) {
        return;
    }
    for (const auto& [key, value] : other.values_) {
        // insert_or_assign lets other's value win for a key both objects hold.
        values_.insert_or_assign(key, value);
    }
}

std::vector<std::string> ObjectNode::Keys() const {
    std::vector<std::string> keys;
    keys.reserve(values_.size());
    for (const auto& entry : values_) {
        keys.push_back(entry.first);
    }
    return keys;
}

void ObjectNode::Put(std::string_view key, Value value) {
    // The transparent std::less<> lets find take the string_view directly; a std::string is built
    // only for a new key.
    auto found = values_.find(key);
    if (found != values_.end()) {
        found->second = std::move(value);
    } else {
        values_.emplace(std::string(key), std::move(value));
    }
}

std::string ObjectNode::ToJson() const {
    std::string out;
    AppendJson(out);
    return out;
}

void ObjectNode::AppendJson(std::string& out) const {
    // No white space is written, so an empty object gives "{}".
    out.push_back('{');
    bool first = true;
    for (const auto& [key, value] : values_) {
        if (!first) {
            out.push_back(',');
        }
        first = false;
        out.push_back('"');
        // Keys are written as they are; property keys that BuildRecord checks hold only letters,
        // digits, "$" and "_", which need no escape.
        out.append(key);
        out.append("\":");
        // An integer goes out in decimal, a string quoted and escaped, and a nested object in
        // place through its own AppendJson; {"a":1,"b":"x"} comes out as that exact text.
        if (const auto* number = std::get_if<std::int64_t>(&value)) {
            out.append(std::to_string(*number));
        } else if (const auto* text = std::get_if<std::string>(&value)) {
            out.push_back('"');
            AppendEscaped(out, *text);
            out.push_back('"');
        } else {
            std::get<Nested>(value)->AppendJson(out);
        }
    }
    out.push_back('}');
}

void ObjectNode::AppendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
        case '\b':
            out.append("\\b");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        default:
            // Other control bytes and bytes 0x80-0xFF are copied as they are.
            out.push_back(c);
            break;
        }
    }
}

} // namespace qm_analytics::utils
