// The answer convention of the maker API over the JSON tree.
#include "api/api_answer.h"

#include <climits>
#include <memory>

#include "common/json_doc.h"
#include "common/json_node.h"

namespace {

// The size check comes before parsing so that an oversized answer never builds a tree. A root that
// is not an object, such as an array or a bare number, is treated like a parse failure.
std::unique_ptr<CJsonNode> ParseObject(const std::string& answer) {
    if (answer.size() > kMaxApiAnswerBytes) {
        return nullptr;
    }
    std::size_t stop = 0;
    std::unique_ptr<CJsonNode> root = CJsonNode::Parse(answer, stop);
    if (!root || root->kind != CJsonNode::Kind::Object) {
        return nullptr;
    }
    return root;
}

} // namespace

int AnswerCode(const std::string& answer) {
    const std::unique_ptr<CJsonNode> root = ParseObject(answer);
    const CJsonNode* code = root ? root->FindMember("code") : nullptr;
    if (code == nullptr || code->kind != CJsonNode::Kind::Integer) {
        return -1;
    }
    // Clamping keeps any out-of-range code non-zero, which a plain narrowing cast might not.
    if (code->integer > INT_MAX) {
        return INT_MAX;
    }
    if (code->integer < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(code->integer);
}

// The member's kind is checked on the parsed tree first. Only then is the answer parsed again as a
// CJsonDoc, whose Get copies the member into object.
bool AnswerObject(const std::string& answer, const std::string& member, CJsonDoc& object) {
    const std::unique_ptr<CJsonNode> root = ParseObject(answer);
    const CJsonNode* node = root ? root->FindMember(member) : nullptr;
    if (node == nullptr || node->kind != CJsonNode::Kind::Object) {
        return false;
    }
    const CJsonDoc whole(answer);
    return whole.Get(member, object);
}

// value stays empty when either lookup fails, because Get is only reached after AnswerObject
// succeeds.
std::string AnswerObjectText(const std::string& answer, const std::string& object, const std::string& text) {
    CJsonDoc inner;
    std::string value;
    if (AnswerObject(answer, object, inner)) {
        inner.Get(text, value);
    }
    return value;
}

std::string AnswerText(const std::string& answer, const std::string& member) {
    const std::unique_ptr<CJsonNode> root = ParseObject(answer);
    const CJsonNode* node = root ? root->FindMember(member) : nullptr;
    return node != nullptr && node->kind == CJsonNode::Kind::String ? node->text : std::string();
}

std::string JsonQuoted(const std::string& text) {
    CJsonDoc doc;
    doc.Add("v", text);
    const std::string printed = doc.ToString(); // {"v":"..."}
    // Five characters ({"v":) are dropped from the front and one (}) from the end. For example, ab
    // prints as {"v":"ab"} (10 characters), and substr(5, 4) leaves "ab" with its quotes and any
    // escaping.
    return printed.substr(5, printed.size() - 6);
}
