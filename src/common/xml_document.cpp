// XML document: one forward pass over the text builds the element index with an
// explicit stack, so deep nesting and large documents cost linear time and no recursion.
#include "common/xml_document.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/text_convert.h"

namespace {

constexpr std::size_t kNone = std::wstring_view::npos;
// Messages beyond this many are summarised by one "..." so that hostile input
// cannot grow the error text without bound.
constexpr std::size_t kMaxErrors = 100;
// Names quoted in messages are cut to this many characters for the same reason.
constexpr std::size_t kMaxQuotedName = 64;
constexpr std::size_t kMaxReferenceDigits = 6;

bool IsSpace(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r';
}

// Letters, '_' and ':' start a name; every character beyond ASCII is accepted
// too, so that names in any script (and U+FFFD from damaged bytes) still parse.
bool IsNameStart(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_' || c == L':' || c >= 0x80;
}

bool IsNameChar(wchar_t c) {
    return IsNameStart(c) || (c >= L'0' && c <= L'9') || c == L'-' || c == L'.';
}

bool StartsWith(std::wstring_view text, std::size_t at, std::wstring_view prefix) {
    return text.size() - at >= prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}

std::size_t SkipSpace(std::wstring_view text, std::size_t p) {
    while (p < text.size() && IsSpace(text[p])) {
        ++p;
    }
    return p;
}

std::size_t SkipName(std::wstring_view text, std::size_t p) {
    while (p < text.size() && IsNameChar(text[p])) {
        ++p;
    }
    return p;
}

struct TagBody {
    bool ok = false;
    bool selfClosing = false;
    std::size_t end = 0; // one past '>' when ok; otherwise where the tag went wrong
};

// Walks the attributes of a start tag from just past its name up to its '>' or
// "/>", calling onAttribute(nameFrom, nameTo, valueFrom, valueTo) for each until
// it returns true. Never looks back, so a whole tag costs its own length.
template <class OnAttribute> TagBody ScanTagBody(std::wstring_view text, std::size_t p, OnAttribute&& onAttribute) {
    TagBody body;
    for (;;) {
        p = SkipSpace(text, p);
        if (p >= text.size()) {
            body.end = text.size();
            return body;
        }
        const wchar_t c = text[p];
        if (c == L'>') {
            body.ok = true;
            body.end = p + 1;
            return body;
        }
        if (c == L'/') {
            body.ok = p + 1 < text.size() && text[p + 1] == L'>';
            body.selfClosing = body.ok;
            body.end = body.ok ? p + 2 : p + 1;
            return body;
        }
        if (!IsNameStart(c)) {
            body.end = p;
            return body;
        }
        const std::size_t nameFrom = p;
        const std::size_t nameTo = SkipName(text, p);
        p = SkipSpace(text, nameTo);
        if (p >= text.size() || text[p] != L'=') {
            body.end = p;
            return body;
        }
        p = SkipSpace(text, p + 1);
        if (p >= text.size() || (text[p] != L'"' && text[p] != L'\'')) {
            body.end = p;
            return body;
        }
        const std::size_t close = text.find(text[p], p + 1);
        if (close == kNone) {
            body.end = text.size();
            return body;
        }
        if (onAttribute(nameFrom, nameTo, p + 1, close)) {
            body.ok = true;
            body.end = close + 1;
            return body;
        }
        p = close + 1;
    }
}

enum class TokenKind {
    StrayLess,    // '<' that starts no markup: stays character data
    LoneLess,     // '<' as the very last character
    BadBang,      // "<!" that starts no known construct
    BadComment,   // "<!-" not followed by '-'
    Comment,      // <!-- ... -->
    CData,        // <![CDATA[ ... ]]>
    Instruction,  // <? ... ?>
    Doctype,      // <!DOCTYPE ... >
    StartTag,     // <name ...> or <name .../>
    EndTag,       // </name>
    BadStartTag,  // a start tag that went wrong; scanning resumes where it did
    BadEndTag,    // the same for an end tag
    Unterminated, // a comment, CDATA section, instruction or doctype without its end
};

struct Token {
    TokenKind kind = TokenKind::StrayLess;
    std::size_t end = 0;     // where scanning resumes; always past the '<'
    std::size_t nameEnd = 0; // tags: one past the name
    bool selfClosing = false;
    const wchar_t* what = L""; // Unterminated: the construct's name for the message
};

Token Unterminated(const wchar_t* what, std::size_t size) {
    Token token;
    token.kind = TokenKind::Unterminated;
    token.end = size;
    token.what = what;
    return token;
}

Token Simple(TokenKind kind, std::size_t end) {
    Token token;
    token.kind = kind;
    token.end = end;
    return token;
}

// A doctype may hold an internal subset in brackets with quoted literals,
// comments and processing instructions, any of which may contain '>'; quotes
// inside a comment or an instruction are plain text, not literals.
Token ScanDoctype(std::wstring_view text, std::size_t lt) {
    bool inSubset = false;
    std::size_t p = lt + 9;
    while (p < text.size()) {
        const wchar_t c = text[p];
        if (c == L'"' || c == L'\'') {
            const std::size_t close = text.find(c, p + 1);
            if (close == kNone) {
                break;
            }
            p = close + 1;
            continue;
        }
        if (inSubset && StartsWith(text, p, L"<!--")) {
            const std::size_t close = text.find(L"-->", p + 4);
            if (close == kNone) {
                break;
            }
            p = close + 3;
            continue;
        }
        if (inSubset && StartsWith(text, p, L"<?")) {
            const std::size_t close = text.find(L"?>", p + 2);
            if (close == kNone) {
                break;
            }
            p = close + 2;
            continue;
        }
        if (c == L'[') {
            inSubset = true;
        } else if (c == L']') {
            inSubset = false;
        } else if (c == L'>' && !inSubset) {
            return Simple(TokenKind::Doctype, p + 1);
        }
        ++p;
    }
    return Unterminated(L"Doctype", text.size());
}

Token ScanDelimited(std::wstring_view text, std::size_t from, std::wstring_view close, TokenKind kind,
                    const wchar_t* what) {
    const std::size_t at = text.find(close, from);
    if (at == kNone) {
        return Unterminated(what, text.size());
    }
    return Simple(kind, at + close.size());
}

// Classifies the markup that starts at text[lt] == '<'. The text view ends
// where the caller's range ends, so no construct reaches beyond it.
Token ScanMarkup(std::wstring_view text, std::size_t lt) {
    const std::size_t n = text.size();
    if (lt + 1 >= n) {
        return Simple(TokenKind::LoneLess, n);
    }
    const wchar_t c = text[lt + 1];
    if (c == L'!') {
        if (StartsWith(text, lt, L"<!--")) {
            return ScanDelimited(text, lt + 4, L"-->", TokenKind::Comment, L"Comment");
        }
        if (StartsWith(text, lt, L"<![CDATA[")) {
            return ScanDelimited(text, lt + 9, L"]]>", TokenKind::CData, L"CDATA Section");
        }
        if (StartsWith(text, lt, L"<!DOCTYPE")) {
            return ScanDoctype(text, lt);
        }
        return Simple(StartsWith(text, lt, L"<!-") ? TokenKind::BadComment : TokenKind::BadBang, lt + 2);
    }
    if (c == L'?') {
        return ScanDelimited(text, lt + 2, L"?>", TokenKind::Instruction, L"Processing instruction");
    }
    if (c == L'/') {
        if (lt + 2 >= n || !IsNameStart(text[lt + 2])) {
            return Simple(TokenKind::BadEndTag, lt + 2);
        }
        Token token;
        token.nameEnd = SkipName(text, lt + 2);
        const std::size_t p = SkipSpace(text, token.nameEnd);
        if (p < n && text[p] == L'>') {
            token.kind = TokenKind::EndTag;
            token.end = p + 1;
        } else {
            token.kind = TokenKind::BadEndTag;
            token.end = p;
        }
        return token;
    }
    if (!IsNameStart(c)) {
        return Simple(TokenKind::StrayLess, lt + 1);
    }
    Token token;
    token.nameEnd = SkipName(text, lt + 1);
    const TagBody body =
        ScanTagBody(text, token.nameEnd, [](std::size_t, std::size_t, std::size_t, std::size_t) { return false; });
    token.kind = body.ok ? TokenKind::StartTag : TokenKind::BadStartTag;
    token.end = body.end;
    token.selfClosing = body.selfClosing;
    return token;
}

// Decodes one reference at text[amp] == '&'. On success appends the character
// and returns the offset past the ';'; otherwise returns amp.
std::size_t DecodeReference(std::wstring_view text, std::size_t amp, std::wstring& out) {
    struct Named {
        std::wstring_view name;
        wchar_t value;
    };
    static constexpr Named kNamed[] = {
        {L"lt;", L'<'}, {L"amp;", L'&'}, {L"gt;", L'>'}, {L"apos;", L'\''}, {L"quot;", L'"'},
    };
    for (const Named& named : kNamed) {
        if (StartsWith(text, amp + 1, named.name)) {
            out.push_back(named.value);
            return amp + 1 + named.name.size();
        }
    }
    if (!StartsWith(text, amp + 1, L"#")) {
        return amp;
    }
    std::size_t p = amp + 2;
    const bool hex = p < text.size() && text[p] == L'x';
    if (hex) {
        ++p;
    }
    const std::size_t digitsFrom = p;
    std::uint32_t value = 0;
    while (p < text.size() && p - digitsFrom < kMaxReferenceDigits) {
        const wchar_t c = text[p];
        int digit = -1;
        if (c >= L'0' && c <= L'9') {
            digit = c - L'0';
        } else if (hex && c >= L'a' && c <= L'f') {
            digit = c - L'a' + 10;
        } else if (hex && c >= L'A' && c <= L'F') {
            digit = c - L'A' + 10;
        }
        if (digit < 0) {
            break;
        }
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
        ++p;
    }
    if (p == digitsFrom || p >= text.size() || text[p] != L';') {
        return amp;
    }
    // NUL, surrogate halves and values past U+10FFFF are no characters; they
    // become U+FFFD as damaged UTF-8 does, rather than leaking into the texts.
    const bool valid = value != 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
    out.push_back(valid ? static_cast<wchar_t>(value) : static_cast<wchar_t>(0xFFFD));
    return p + 1;
}

void AppendDecoded(std::wstring_view text, std::size_t from, std::size_t to, std::wstring& out) {
    const std::wstring_view range = text.substr(0, to);
    std::size_t p = from;
    while (p < to) {
        const std::size_t amp = range.find(L'&', p);
        if (amp == kNone) {
            out.append(range.substr(p));
            return;
        }
        out.append(range.substr(p, amp - p));
        const std::size_t next = DecodeReference(range, amp, out);
        if (next == amp) {
            out.push_back(L'&');
            p = amp + 1;
        } else {
            p = next;
        }
    }
}

void AppendEscaped(const std::wstring& text, std::wstring& out) {
    for (const wchar_t c : text) {
        switch (c) {
        case L'<':
            out += L"&lt;";
            break;
        case L'&':
            out += L"&amp;";
            break;
        case L'>':
            out += L"&gt;";
            break;
        case L'\'':
            out += L"&apos;";
            break;
        case L'"':
            out += L"&quot;";
            break;
        default:
            out.push_back(c);
        }
    }
}

bool IsValidName(const std::wstring& name) {
    return !name.empty() && IsNameStart(name[0]) && std::all_of(name.begin(), name.end(), IsNameChar);
}

std::wstring SystemErrorText(int error) {
    return Utf8ToWide(error != 0 ? std::strerror(error) : "unknown error");
}

} // namespace

XmlDocument::XmlDocument() {
    BuildIndex();
}

bool XmlDocument::Parse(std::wstring text) {
    text_ = std::move(text);
    BuildIndex();
    return wellFormed_;
}

template <class MakeMessage> void XmlDocument::AddError(bool structural, MakeMessage&& makeMessage) {
    structuralError_ = structuralError_ || structural;
    ++errorCount_;
    if (errorCount_ > kMaxErrors + 1) {
        return;
    }
    if (!error_.empty()) {
        error_ += L", ";
    }
    if (errorCount_ <= kMaxErrors) {
        error_ += makeMessage();
    } else {
        error_ += L"...";
    }
}

std::wstring_view XmlDocument::NameOf(std::uint32_t element) const {
    if (element == 0) {
        return {};
    }
    const Element& e = index_[element];
    return std::wstring_view(text_).substr(e.start + 1, e.nameLength);
}

void XmlDocument::BuildIndex() {
    index_.clear();
    error_.clear();
    errorCount_ = 0;
    structuralError_ = false;
    wellFormed_ = false;
    parent_ = current_ = child_ = 0;

    if (text_.size() >= std::numeric_limits<std::uint32_t>::max()) {
        index_.emplace_back();
        AddError(true, [&] { return L"Document too large"; });
        return;
    }
    const std::wstring_view text(text_);
    const auto n = static_cast<std::uint32_t>(text.size());
    index_.reserve(text.size() / 64 + 8);
    Element top;
    top.contentEnd = top.end = n;
    index_.push_back(top);
    if (text.empty()) {
        AddError(true, [&] { return L"Empty document"; });
        return;
    }

    auto at = [](std::size_t offset) { return L" at offset " + std::to_wstring(offset); };
    auto quote = [](std::wstring_view name) {
        std::wstring q = L"'";
        q.append(name.substr(0, kMaxQuotedName));
        q += L"'";
        return q;
    };
    // Open elements, innermost last; [0] is the top level. The counts let a
    // mismatched end tag learn in constant time whether it closes an outer
    // element, so runs of stray end tags inside deep nesting stay linear.
    std::vector<std::uint32_t> open{0};
    std::unordered_map<std::wstring_view, std::uint32_t> openCount;
    auto close = [&](std::uint32_t contentEnd, std::uint32_t end) {
        const std::uint32_t element = open.back();
        index_[element].contentEnd = contentEnd;
        index_[element].end = end;
        auto found = openCount.find(NameOf(element));
        if (found != openCount.end() && --found->second == 0) {
            openCount.erase(found);
        }
        open.pop_back();
    };
    bool rootSibling = false;

    std::size_t pos = 0;
    for (;;) {
        const std::size_t lt = text.find(L'<', pos);
        if (lt == kNone) {
            break;
        }
        const Token token = ScanMarkup(text, lt);
        switch (token.kind) {
        case TokenKind::StrayLess:
            AddError(false, [&] { return L"Incorrect tag name character" + at(lt + 1); });
            break;
        case TokenKind::LoneLess:
            AddError(false, [&] { return L"Incorrect tag" + at(lt); });
            break;
        case TokenKind::BadBang:
            AddError(false, [&] { return L"Incorrect ! tag" + at(lt); });
            break;
        case TokenKind::BadComment:
            AddError(false, [&] { return L"Incorrect comment tag" + at(lt); });
            break;
        case TokenKind::Comment:
        case TokenKind::CData:
        case TokenKind::Instruction:
        case TokenKind::Doctype:
            break;
        case TokenKind::Unterminated:
            AddError(true, [&] { return token.what + at(lt) + L" unterminated"; });
            break;
        case TokenKind::BadStartTag:
            AddError(true, [&] { return L"Incorrect Element tag" + at(lt); });
            break;
        case TokenKind::BadEndTag:
            AddError(true, [&] { return L"Incorrect Element end tag" + at(lt); });
            break;
        case TokenKind::StartTag: {
            const auto id = static_cast<std::uint32_t>(index_.size());
            const std::uint32_t parent = open.back();
            Element e;
            e.start = static_cast<std::uint32_t>(lt);
            e.tagEnd = static_cast<std::uint32_t>(token.end);
            e.contentEnd = e.end = e.tagEnd;
            e.nameLength = static_cast<std::uint32_t>(token.nameEnd - lt - 1);
            e.parent = parent;
            e.selfClosing = token.selfClosing;
            index_.push_back(e);
            Element& p = index_[parent];
            if (p.lastChild != 0) {
                index_[p.lastChild].next = id;
                if (parent == 0 && !rootSibling) {
                    rootSibling = true;
                    AddError(true, [&] { return L"Root element has sibling"; });
                }
            } else {
                p.firstChild = id;
            }
            p.lastChild = id;
            if (!token.selfClosing) {
                open.push_back(id);
                ++openCount[NameOf(id)];
            }
            break;
        }
        case TokenKind::EndTag: {
            const std::wstring_view name = text.substr(lt + 2, token.nameEnd - lt - 2);
            const auto tagStart = static_cast<std::uint32_t>(lt);
            if (open.size() == 1) {
                AddError(true, [&] { return L"No start tag for end tag " + quote(name) + at(lt); });
            } else if (NameOf(open.back()) == name) {
                close(tagStart, static_cast<std::uint32_t>(token.end));
            } else if (openCount.count(name) != 0) {
                // An outer element ends here: everything opened inside it was
                // never ended. The elements passed over are all closed, so the
                // search costs no more than the pushes that made them.
                std::size_t match = open.size() - 1;
                while (NameOf(open[match]) != name) {
                    --match;
                }
                for (std::size_t i = match + 1; i < open.size(); ++i) {
                    AddError(true, [&] {
                        return L"Element " + quote(NameOf(open[i])) + at(index_[open[i]].start) + L" not ended";
                    });
                }
                while (open.size() > match + 1) {
                    close(tagStart, tagStart);
                }
                close(tagStart, static_cast<std::uint32_t>(token.end));
            } else {
                const std::uint32_t top = open.back();
                AddError(true, [&] {
                    return L"End tag " + quote(name) + at(lt) + L" does not match start tag " + quote(NameOf(top)) +
                           at(index_[top].start);
                });
            }
            break;
        }
        }
        pos = token.end;
    }
    for (std::size_t i = 1; i < open.size(); ++i) {
        AddError(true,
                 [&] { return L"Element " + quote(NameOf(open[i])) + at(index_[open[i]].start) + L" not ended"; });
    }
    while (open.size() > 1) {
        close(n, n);
    }
    if (index_[0].firstChild == 0) {
        AddError(true, [&] { return L"No root element"; });
    }
    wellFormed_ = index_[0].firstChild != 0 && !structuralError_;
}

std::uint32_t XmlDocument::FindFrom(std::uint32_t first, const std::wstring& name) const {
    for (std::uint32_t e = first; e != 0; e = index_[e].next) {
        if (name.empty() || NameOf(e) == name) {
            return e;
        }
    }
    return 0;
}

bool XmlDocument::FindElement(const std::wstring& name) {
    const std::uint32_t first = current_ != 0 ? index_[current_].next : index_[parent_].firstChild;
    const std::uint32_t found = FindFrom(first, name);
    if (found == 0) {
        return false;
    }
    current_ = found;
    child_ = 0;
    return true;
}

bool XmlDocument::FindChildElement(const std::wstring& name) {
    if (current_ == 0) {
        return false;
    }
    const std::uint32_t first = child_ != 0 ? index_[child_].next : index_[current_].firstChild;
    const std::uint32_t found = FindFrom(first, name);
    if (found == 0) {
        return false;
    }
    child_ = found;
    return true;
}

bool XmlDocument::Enter() {
    if (current_ == 0) {
        return false;
    }
    parent_ = current_;
    current_ = child_;
    child_ = 0;
    return true;
}

bool XmlDocument::Leave() {
    if (parent_ == 0) {
        return false;
    }
    child_ = current_;
    current_ = parent_;
    parent_ = index_[parent_].parent;
    return true;
}

std::wstring XmlDocument::TagName() const {
    return current_ != 0 ? std::wstring(NameOf(current_)) : std::wstring();
}

void XmlDocument::AppendCharacterData(std::size_t from, std::size_t to, std::wstring& out) const {
    // The range holds no element, so every '<' in it is markup that the parse
    // skipped or kept as text; scanning it again with the same rules agrees.
    const std::wstring_view range = std::wstring_view(text_).substr(0, to);
    std::size_t p = from;
    while (p < to) {
        const std::size_t lt = range.find(L'<', p);
        AppendDecoded(range, p, lt == kNone ? to : lt, out);
        if (lt == kNone) {
            return;
        }
        const Token token = ScanMarkup(range, lt);
        switch (token.kind) {
        case TokenKind::StrayLess:
        case TokenKind::LoneLess:
        case TokenKind::BadBang:
        case TokenKind::BadComment:
            out.append(range.substr(lt, token.end - lt));
            break;
        case TokenKind::CData:
            out.append(range.substr(lt + 9, token.end - lt - 12));
            break;
        default:
            break;
        }
        p = token.end;
    }
}

std::wstring XmlDocument::ElementText() const {
    std::wstring out;
    if (current_ == 0 || index_[current_].selfClosing) {
        return out;
    }
    const Element& e = index_[current_];
    std::size_t p = e.tagEnd;
    for (std::uint32_t child = e.firstChild;; child = index_[child].next) {
        const std::size_t segmentEnd = child != 0 ? index_[child].start : e.contentEnd;
        AppendCharacterData(p, segmentEnd, out);
        if (child == 0) {
            break;
        }
        p = index_[child].end;
    }
    return out;
}

std::wstring XmlDocument::Attribute(const std::wstring& name) const {
    std::wstring value;
    if (current_ == 0) {
        return value;
    }
    const Element& e = index_[current_];
    const std::wstring_view tag = std::wstring_view(text_).substr(0, e.tagEnd);
    const std::wstring_view wanted(name);
    ScanTagBody(tag, e.start + 1 + e.nameLength,
                [&](std::size_t nameFrom, std::size_t nameTo, std::size_t from, std::size_t to) {
                    if (tag.substr(nameFrom, nameTo - nameFrom) != wanted) {
                        return false;
                    }
                    AppendDecoded(tag, from, to, value);
                    return true;
                });
    return value;
}

bool XmlDocument::AppendElement(const std::wstring& name, const std::wstring& text) {
    if (!IsValidName(name) || text_.size() >= std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    std::wstring element = L"<" + name;
    if (text.empty()) {
        element += L"/>";
    } else {
        element += L">";
        AppendEscaped(text, element);
        element += L"</" + name + L">";
    }

    const std::uint32_t parent = parent_;
    const Element& level = index_[parent];
    std::size_t at = 0;
    std::wstring updated;
    if (current_ != 0) {
        at = index_[current_].end;
    } else if (level.firstChild != 0) {
        at = index_[level.firstChild].start;
    } else if (parent != 0 && level.selfClosing) {
        // <parent .../> becomes <parent ...>element</parent>.
        at = level.tagEnd - 1;
        updated = text_.substr(0, level.tagEnd - 2) + L">" + element + L"</" + std::wstring(NameOf(parent)) + L">" +
                  text_.substr(level.tagEnd);
    } else {
        at = level.contentEnd;
    }
    if (updated.empty()) {
        updated = text_.substr(0, at) + element + text_.substr(at);
    }

    // Elements are indexed in document order, so the new one takes the number
    // after every element that starts before it; numbers of earlier elements,
    // the parent among them, do not change.
    const auto before =
        std::partition_point(index_.begin() + 1, index_.end(), [at](const Element& e) { return e.start < at; });
    const auto id = static_cast<std::uint32_t>(before - index_.begin());
    const std::uint32_t oldParent = parent_, oldCurrent = current_, oldChild = child_;

    std::wstring previous = std::move(text_);
    text_ = std::move(updated);
    BuildIndex();
    if (id < index_.size() && index_[id].start == at && index_[id].parent == parent && NameOf(id) == name &&
        index_[id].end == at + element.size()) {
        parent_ = parent;
        current_ = id;
        child_ = 0;
        return true;
    }
    // The surrounding text is broken in a way that swallowed or moved the new
    // element: put the document back as it was.
    text_ = std::move(previous);
    BuildIndex();
    parent_ = oldParent;
    current_ = oldCurrent;
    child_ = oldChild;
    return false;
}

bool XmlDocument::LoadFile(const std::string& path, std::wstring& text, std::wstring& status) {
    // The documents read from disk are a few KiB; the limit keeps a planted
    // or damaged file from taking the memory of a tree many times its size.
    constexpr std::size_t kMaxFileBytes = std::size_t(64) << 20;
    std::string bytes;
    int error = 0;
    if (!ReadFileBytes(path, bytes, kMaxFileBytes, error)) {
        status = SystemErrorText(error);
        return false;
    }
    text = Utf8ToWide(bytes);
    status = std::to_wstring(bytes.size()) + L" bytes to " + std::to_wstring(text.size()) + L" wide chars";
    return true;
}

bool XmlDocument::SaveFile(const std::string& path, const std::wstring& text, std::wstring& status) {
    const std::string bytes = WideToUtf8(text);
    errno = 0;
    if (!WriteFileAtomically(path, bytes, 0644)) {
        status = SystemErrorText(errno);
        return false;
    }
    status = std::to_wstring(text.size()) + L" wide chars to " + std::to_wstring(bytes.size()) + L" bytes";
    return true;
}

bool ReadChildText(XmlDocument& doc, const std::wstring& name, std::wstring& value) {
    doc.RewindChildren();
    if (!doc.FindChildElement(name) || !doc.Enter()) {
        return false;
    }
    value = doc.ElementText();
    doc.Leave();
    return true;
}
