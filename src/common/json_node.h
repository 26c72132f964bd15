// One node of a JSON tree, with the text parser and the compact printer that
// turn bytes into trees and back. Every walk is iterative, so depth is bounded only by memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CJsonNode {
public:
    enum class Kind { False, True, Null, Integer, Double, String, Array, Object };

    explicit CJsonNode(Kind nodeKind) : kind(nodeKind) {}
    // Frees the subtree without recursion.
    ~CJsonNode();
    CJsonNode(const CJsonNode&) = delete;
    CJsonNode& operator=(const CJsonNode&) = delete;

    // Parses one value from the start of text; bytes after it are ignored, and
    // the text ends at its first zero byte. On failure returns null and sets
    // stop to the offset where parsing stopped.
    static std::unique_ptr<CJsonNode> Parse(std::string_view text, size_t& stop);

    // True when the keys are equal with ASCII letters compared without regard to case.
    static bool SameKey(std::string_view a, std::string_view b);

    // A double read as a 64-bit integer: truncated toward zero, saturated at the
    // integer range so that huge values never wrap.
    static int64_t TruncateToInt64(double value);

    // The first member, in order, whose name matches key; null when this is not
    // an object or has no such member.
    CJsonNode* FindMember(std::string_view key) const;

    // A deep copy of this subtree, member name included.
    std::unique_ptr<CJsonNode> Clone() const;

    // Appends the compact text of this subtree (its own name is not printed).
    void Print(std::string& out) const;

    Kind kind;
    std::string name;                                 // member name when this node is a member of an object
    int64_t integer = 0;                              // value of an Integer node
    double number = 0.0;                              // value of a Double node
    std::string text;                                 // value of a String node, UTF-8 bytes
    std::vector<std::unique_ptr<CJsonNode>> children; // elements or members, in order
};
