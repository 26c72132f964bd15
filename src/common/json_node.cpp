// One node of a JSON tree, with the text parser and the compact printer. Every
// walk keeps its own stack, so a deeply nested text cannot exhaust the call stack.
#include "common/json_node.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

namespace {

using Kind = CJsonNode::Kind;

// Bytes written as a backslash and a letter, and their letters, position for position.
constexpr std::string_view kEscapedBytes("\"\\\b\f\n\r\t", 7);
constexpr std::string_view kEscapeLetters("\"\\bfnrt", 7);

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Bytes up to and including the blank count as white space.
size_t SkipBlanks(std::string_view s, size_t pos) {
    while (pos < s.size() && static_cast<unsigned char>(s[pos]) <= ' ') {
        ++pos;
    }
    return pos;
}

// Reads four hexadecimal digits at pos; false when any of them is missing.
bool ReadHex4(std::string_view s, size_t pos, uint32_t& value) {
    if (pos > s.size() || s.size() - pos < 4) {
        return false;
    }
    value = 0;
    for (size_t i = pos; i < pos + 4; ++i) {
        const char c = s[i];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return false;
        }
        value = value * 16 + digit;
    }
    return true;
}

bool IsHighSurrogate(uint32_t cp) {
    return cp >= 0xD800 && cp <= 0xDBFF;
}
bool IsLowSurrogate(uint32_t cp) {
    return cp >= 0xDC00 && cp <= 0xDFFF;
}

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Parses the string whose opening quote is at pos. On success pos is just past
// the closing quote; on failure it is where parsing stopped (the escape that
// could not be read, or the end of a text that never closed the string).
bool ParseString(std::string_view s, size_t& pos, std::string& out) {
    ++pos;
    while (pos < s.size()) {
        const char c = s[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c != '\\') {
            out.push_back(c);
            ++pos;
            continue;
        }
        const size_t escape = pos;
        if (pos + 1 >= s.size()) {
            return false;
        }
        const char letter = s[pos + 1];
        pos += 2;
        if (letter != 'u') {
            // Other letters stand for themselves (quote, backslash, slash and any unknown one).
            const size_t i = kEscapeLetters.find(letter);
            out.push_back(i == std::string_view::npos ? letter : kEscapedBytes[i]);
            continue;
        }
        uint32_t cp = 0;
        if (!ReadHex4(s, pos, cp)) {
            pos = escape;
            return false;
        }
        pos += 4;
        uint32_t low = 0;
        if (IsHighSurrogate(cp) && pos + 1 < s.size() && s[pos] == '\\' && s[pos + 1] == 'u' &&
            ReadHex4(s, pos + 2, low) && IsLowSurrogate(low)) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            pos += 6;
        }
        // A surrogate without its partner and code point 0 carry no character: dropped.
        if (cp != 0 && !IsHighSurrogate(cp) && !IsLowSurrogate(cp)) {
            AppendUtf8(out, cp);
        }
    }
    return false;
}

// For a number that a double cannot hold: true when it is too large (rather
// than too close to zero). Compares the decimal position of its leading
// significant digit with zero; exponent digits saturate instead of wrapping.
bool Overflows(std::string_view number) {
    size_t i = number[0] == '-' ? 1 : 0;
    while (i < number.size() && number[i] == '0') {
        ++i;
    }
    const size_t significant = i;
    while (i < number.size() && IsDigit(number[i])) {
        ++i;
    }
    int64_t position = static_cast<int64_t>(i - significant);
    if (i < number.size() && number[i] == '.') {
        ++i;
        for (; i < number.size() && IsDigit(number[i]); ++i) {
            if (position <= 0 && number[i] == '0') {
                --position;
            } else if (position <= 0) {
                break;
            }
        }
        while (i < number.size() && IsDigit(number[i])) {
            ++i;
        }
    }
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        const bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '-' || number[i] == '+')) {
            ++i;
        }
        int64_t exponent = 0;
        for (; i < number.size() && IsDigit(number[i]); ++i) {
            if (exponent < 1000000000) {
                exponent = exponent * 10 + (number[i] - '0');
            }
        }
        position += negative ? -exponent : exponent;
    }
    return position > 0;
}

// One value as read from the text, before (or without) a node for it.
struct ScalarValue {
    Kind kind = Kind::Null;
    int64_t integer = 0;
    double number = 0.0;
    std::string text; // the characters of a string
};

// Reads the number starting at pos: optional "-", digits, optional "." and
// digits, optional exponent. Without a fraction or a non-zero exponent it is an
// integer; an integer outside the 64-bit range is kept as a double instead of
// wrapping. Doubles are correctly rounded; beyond the double range they keep
// their sign and become the largest finite double (or zero when too small),
// so the printed text is always a number.
bool ReadNumber(std::string_view s, size_t& pos, ScalarValue& value) {
    const size_t start = pos;
    if (s[pos] == '-') {
        ++pos;
    }
    if (pos >= s.size() || !IsDigit(s[pos])) {
        pos = start;
        return false;
    }
    while (pos < s.size() && IsDigit(s[pos])) {
        ++pos;
    }
    const size_t integerEnd = pos;
    bool isDouble = false;
    if (pos + 1 < s.size() && s[pos] == '.' && IsDigit(s[pos + 1])) {
        pos += 2;
        while (pos < s.size() && IsDigit(s[pos])) {
            ++pos;
        }
        isDouble = true;
    }
    if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
        size_t p = pos + 1;
        if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
            ++p;
        }
        if (p < s.size() && IsDigit(s[p])) {
            for (; p < s.size() && IsDigit(s[p]); ++p) {
                isDouble = isDouble || s[p] != '0';
            }
            pos = p;
        }
    }
    const char* first = s.data() + start;
    if (!isDouble && std::from_chars(first, s.data() + integerEnd, value.integer).ec == std::errc()) {
        value.kind = Kind::Integer;
        return true;
    }
    double number = 0.0;
    const std::from_chars_result result = std::from_chars(first, s.data() + pos, number);
    if (result.ec == std::errc::result_out_of_range) {
        number = Overflows(s.substr(start, pos - start)) ? DBL_MAX : 0.0;
        number = s[start] == '-' ? -number : number;
    } else if (result.ec != std::errc()) {
        pos = start;
        return false;
    }
    value.kind = Kind::Double;
    value.number = number;
    return true;
}

// Reads the value starting at pos into value, allocating nothing but the
// characters of a string. A container is read as its kind only: complete when
// its closing bracket follows at once, otherwise with opened set and pos at its
// first element or member.
bool ReadValue(std::string_view s, size_t& pos, bool& opened, ScalarValue& value) {
    opened = false;
    if (pos >= s.size()) {
        return false;
    }
    const std::string_view rest = s.substr(pos);
    struct Literal {
        std::string_view word;
        Kind kind;
    };
    static constexpr Literal kLiterals[] = {{"null", Kind::Null}, {"false", Kind::False}, {"true", Kind::True}};
    for (const Literal& literal : kLiterals) {
        if (rest.starts_with(literal.word)) {
            pos += literal.word.size();
            value.kind = literal.kind;
            return true;
        }
    }
    const char c = s[pos];
    if (c == '-' || IsDigit(c)) {
        return ReadNumber(s, pos, value);
    }
    if (c == '"') {
        value.kind = Kind::String;
        value.text.clear();
        return ParseString(s, pos, value.text);
    }
    if (c == '[' || c == '{') {
        value.kind = c == '[' ? Kind::Array : Kind::Object;
        pos = SkipBlanks(s, pos + 1);
        if (pos < s.size() && s[pos] == (c == '[' ? ']' : '}')) {
            ++pos;
        } else {
            opened = true;
        }
        return true;
    }
    return false;
}

void AppendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (const char c : text) {
        const size_t i = kEscapedBytes.find(c);
        if (i != std::string_view::npos) {
            out.push_back('\\');
            out.push_back(kEscapeLetters[i]);
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

// Numbers are printed with to_chars, which ignores the process locale, so a
// decimal comma can never reach the text.
void AppendScalar(std::string& out, const CJsonNode& node) {
    char digits[DBL_MAX_10_EXP + 32];
    std::to_chars_result result{digits, std::errc()};
    switch (node.kind) {
    case Kind::False:
        out += "false";
        return;
    case Kind::True:
        out += "true";
        return;
    case Kind::Null:
        out += "null";
        return;
    case Kind::Integer:
        result = std::to_chars(digits, digits + sizeof(digits), node.integer);
        break;
    case Kind::Double:
        result = std::to_chars(digits, digits + sizeof(digits), node.number, std::chars_format::fixed, 6);
        break;
    case Kind::String:
        AppendQuoted(out, node.text);
        return;
    case Kind::Array:
    case Kind::Object:
        return;
    }
    out.append(digits, result.ptr);
}

std::unique_ptr<CJsonNode> CopyWithoutChildren(const CJsonNode& from) {
    auto node = std::make_unique<CJsonNode>(from.kind);
    node->name = from.name;
    node->integer = from.integer;
    node->number = from.number;
    node->text = from.text;
    node->children.reserve(from.children.size());
    return node;
}

// Walks one value from the start of text; with root it builds the tree there,
// without it only checks the grammar, keeping just the closing bracket of each
// open container. stop is where the walk ended.
bool ParseTree(std::string_view text, size_t& stop, std::unique_ptr<CJsonNode>* root) {
    std::vector<CJsonNode*> open; // when building: containers waiting for their closing bracket
    std::string closers;          // the closing bracket of each open container
    std::string name;
    ScalarValue value;
    size_t pos = SkipBlanks(text, 0);
    while (true) {
        name.clear();
        value = ScalarValue{};
        if (!closers.empty() && closers.back() == '}') {
            if (pos >= text.size() || text[pos] != '"' || !ParseString(text, pos, name)) {
                stop = pos;
                return false;
            }
            pos = SkipBlanks(text, pos);
            if (pos >= text.size() || text[pos] != ':') {
                stop = pos;
                return false;
            }
            pos = SkipBlanks(text, pos + 1);
        }
        bool opened = false;
        if (!ReadValue(text, pos, opened, value)) {
            stop = pos;
            return false;
        }
        if (opened) {
            closers.push_back(value.kind == Kind::Array ? ']' : '}');
        }
        if (root != nullptr) {
            auto node = std::make_unique<CJsonNode>(value.kind);
            node->integer = value.integer;
            node->number = value.number;
            node->text = std::move(value.text);
            node->name = std::move(name);
            CJsonNode* added = node.get();
            if (!open.empty()) {
                open.back()->children.push_back(std::move(node));
            } else {
                *root = std::move(node);
            }
            if (opened) {
                open.push_back(added);
            }
        }
        if (opened) {
            continue;
        }
        // A value is complete: close every container that ends here, then go
        // on with the next element or member.
        while (true) {
            if (closers.empty()) {
                stop = pos;
                return true;
            }
            pos = SkipBlanks(text, pos);
            if (pos < text.size() && text[pos] == ',') {
                pos = SkipBlanks(text, pos + 1);
                break;
            }
            if (pos < text.size() && text[pos] == closers.back()) {
                ++pos;
                closers.pop_back();
                if (root != nullptr) {
                    open.pop_back();
                }
                continue;
            }
            stop = pos;
            return false;
        }
    }
}

} // namespace

CJsonNode::~CJsonNode() {
    // Each node is emptied before it is freed, so no destructor below this one recurses.
    std::vector<std::unique_ptr<CJsonNode>> pending = std::move(children);
    while (!pending.empty()) {
        std::unique_ptr<CJsonNode> node = std::move(pending.back());
        pending.pop_back();
        for (std::unique_ptr<CJsonNode>& child : node->children) {
            pending.push_back(std::move(child));
        }
        node->children.clear();
    }
}

std::unique_ptr<CJsonNode> CJsonNode::Parse(std::string_view text, size_t& stop) {
    text = text.substr(0, text.find('\0'));
    // The text is checked first with one byte of memory per open container, so
    // a malformed text (a few MiB of "[" say) is refused without building a tree
    // of one node per byte first; only a well-formed text is then built.
    if (!ParseTree(text, stop, nullptr)) {
        return nullptr;
    }
    std::unique_ptr<CJsonNode> root;
    ParseTree(text, stop, &root);
    return root;
}

bool CJsonNode::SameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        x = (x >= 'A' && x <= 'Z') ? static_cast<char>(x - 'A' + 'a') : x;
        y = (y >= 'A' && y <= 'Z') ? static_cast<char>(y - 'A' + 'a') : y;
        if (x != y) {
            return false;
        }
    }
    return true;
}

int64_t CJsonNode::TruncateToInt64(double value) {
    // 2^63 is exact as a double; a cast of anything at or beyond it is undefined.
    constexpr double kLimit = 9223372036854775808.0;
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= kLimit) {
        return std::numeric_limits<int64_t>::max();
    }
    if (value <= -kLimit) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(value);
}

CJsonNode* CJsonNode::FindMember(std::string_view key) const {
    if (kind != Kind::Object) {
        return nullptr;
    }
    for (const std::unique_ptr<CJsonNode>& child : children) {
        if (SameKey(child->name, key)) {
            return child.get();
        }
    }
    return nullptr;
}

std::unique_ptr<CJsonNode> CJsonNode::Clone() const {
    std::unique_ptr<CJsonNode> root = CopyWithoutChildren(*this);
    std::vector<std::pair<const CJsonNode*, CJsonNode*>> pending{{this, root.get()}};
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        for (const std::unique_ptr<CJsonNode>& child : from->children) {
            to->children.push_back(CopyWithoutChildren(*child));
            pending.emplace_back(child.get(), to->children.back().get());
        }
    }
    return root;
}

void CJsonNode::Print(std::string& out) const {
    struct Frame {
        const CJsonNode* node;
        size_t next;
    };
    std::vector<Frame> open;
    auto begin = [&](const CJsonNode& node) {
        if (node.kind == Kind::Array || node.kind == Kind::Object) {
            out.push_back(node.kind == Kind::Array ? '[' : '{');
            open.push_back({&node, 0});
        } else {
            AppendScalar(out, node);
        }
    };
    begin(*this);
    while (!open.empty()) {
        Frame& top = open.back();
        const CJsonNode& container = *top.node;
        if (top.next == container.children.size()) {
            out.push_back(container.kind == Kind::Array ? ']' : '}');
            open.pop_back();
            continue;
        }
        const CJsonNode& child = *container.children[top.next];
        if (top.next++ > 0) {
            out.push_back(',');
        }
        if (container.kind == Kind::Object) {
            AppendQuoted(out, child.name);
            out.push_back(':');
        }
        begin(child);
    }
}
