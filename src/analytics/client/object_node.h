// A JSON object with typed values and keys kept in byte order: the building
// block of analytics records and their property sets.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qm_analytics::utils {

class ObjectNode {
public:
    ObjectNode() = default;
    ObjectNode(const ObjectNode&) = default;
    ObjectNode& operator=(const ObjectNode&) = default;
    virtual ~ObjectNode() = default;

    // Copies every key/value of other into this object; values of keys that
    // exist already are replaced.
    void MergeFrom(const ObjectNode& other);
    void Clear() { values_.clear(); }

    bool Contains(std::string_view key) const { return values_.find(key) != values_.end(); }
    std::size_t Size() const { return values_.size(); }
    // The keys in their order.
    std::vector<std::string> Keys() const;

    // The object's JSON text: keys in byte order, no white space, string values
    // with the seven escapes of AppendEscaped.
    std::string ToJson() const;
    void AppendJson(std::string& out) const;

    // Appends text with backspace, tab, line feed, form feed, carriage return,
    // double quote and backslash escaped; every other byte, control bytes and
    // bytes 0x80-0xFF included, goes out unchanged.
    static void AppendEscaped(std::string& out, std::string_view text);

protected:
    using Nested = std::shared_ptr<const ObjectNode>; // an immutable copy, shared by copies of this node
    using Value = std::variant<std::int64_t, std::string, Nested>;

    void Put(std::string_view key, Value value);

private:
    // std::less<> on strings compares bytes as unsigned values, which is the
    // order the records are written in.
    std::map<std::string, Value, std::less<>> values_;
};

} // namespace qm_analytics::utils
