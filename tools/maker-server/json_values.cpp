// JSON tree helpers of the maker server.
#include "tools/maker-server/json_values.h"

#include "net/base64.h"

// Builds and reads CJsonNode trees. The factory functions make one node of each kind, AddMember
// and AddText attach nodes to an object, and JsonText prints a tree compactly. ParseJsonText
// accepts text only when the whole of it is a single JSON value. AddText relies on IsUtf8 to
// choose between storing the text itself and storing its base64 under a suffixed name.
std::unique_ptr<CJsonNode> JsonObject() {
    return std::make_unique<CJsonNode>(CJsonNode::Kind::Object);
}

std::unique_ptr<CJsonNode> JsonArray() {
    return std::make_unique<CJsonNode>(CJsonNode::Kind::Array);
}

std::unique_ptr<CJsonNode> JsonString(std::string_view text) {
    auto node = std::make_unique<CJsonNode>(CJsonNode::Kind::String);
    node->text = std::string(text);
    return node;
}

std::unique_ptr<CJsonNode> JsonInt(std::int64_t value) {
    auto node = std::make_unique<CJsonNode>(CJsonNode::Kind::Integer);
    node->integer = value;
    return node;
}

std::unique_ptr<CJsonNode> JsonNull() {
    return std::make_unique<CJsonNode>(CJsonNode::Kind::Null);
}

// The name is set on the value node itself. The returned reference points at the heap node, so it
// stays usable while more members are appended to object.
CJsonNode& AddMember(CJsonNode& object, std::string name, std::unique_ptr<CJsonNode> value) {
    value->name = std::move(name);
    object.children.push_back(std::move(value));
    return *object.children.back();
}

void AddText(CJsonNode& object, const std::string& name, std::string_view text) {
    if (IsUtf8(text)) {
        AddMember(object, name, JsonString(text));
    } else {
        AddMember(object, name + "_base64", JsonString(Base64Encode(text)));
    }
}

std::unique_ptr<CJsonNode> ParseJsonText(std::string_view text) {
    // The parser stops at a zero byte and ignores what follows the value; both
    // would let a body that is not JSON pass for JSON.
    if (text.find('\0') != std::string_view::npos) {
        return nullptr;
    }
    size_t stop = 0;
    std::unique_ptr<CJsonNode> root = CJsonNode::Parse(text, stop);
    if (!root) {
        return nullptr;
    }
    // Only white space may follow the parsed value: "{} " passes this loop, while "{}x" returns
    // null.
    for (size_t i = stop; i < text.size(); ++i) {
        const char c = text[i];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            return nullptr;
        }
    }
    return root;
}

std::string JsonText(const CJsonNode& node) {
    std::string out;
    node.Print(out);
    return out;
}

bool IsUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Each pass reads one encoded character. The lead byte fixes how many continuation bytes
        // follow and the range allowed for the first of them; any later ones must lie in
        // 0x80-0xBF.
        std::size_t extra = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            // After 0xE0 the narrower first byte rejects overlong three-byte forms, and after 0xED
            // it rejects surrogates.
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            // After 0xF0 the narrower first byte rejects overlong four-byte forms, and after 0xF4
            // it rejects values past U+10FFFF.
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // Fewer than extra bytes remain after the lead byte. For example, a lone 0xC3 at the end
        // gives size - i = 1 <= 1 and fails.
        if (text.size() - i <= extra) {
            return false;
        }
        // For the bytes E2 82 AC, lead 0xE2 sets extra to 2, both 0x82 and 0xAC lie in 0x80-0xBF,
        // and i moves on by 3.
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char b = static_cast<unsigned char>(text[i + k]);
            if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) {
                return false;
            }
        }
        i += extra + 1;
    }
    return true;
}
