// The inline markup of texts shown with showhtml.
#include "ui/toolkit/rich_text.h"

#include <algorithm>

#include "ui/toolkit/attribute_values.h"

namespace {

enum class TagKind { Font, Colour, Underline, Link };
constexpr std::size_t kTagKinds = 4;

// Tags open at once: deeper opening tags are consumed without effect. Keeps
// each run's look and each closing tag's search bounded.
constexpr std::size_t kMaxOpenTags = 32;

// One entry of the open-tag stack; Flush reads fontId and colour only when hasEffect is set.
struct OpenTag {
    TagKind kind;
    bool hasEffect = false; // a tag with a bad argument is still matched by its closing tag
    int fontId = -1;
    ArgbColour colour = 0;
};

bool IsAsciiLetter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

// Names are case-sensitive whole words, so "F" or "font" are unknown and return false.
bool KindOf(std::wstring_view name, TagKind& kind) {
    if (name == L"f") {
        kind = TagKind::Font;
    } else if (name == L"c") {
        kind = TagKind::Colour;
    } else if (name == L"u") {
        kind = TagKind::Underline;
    } else if (name == L"l") {
        kind = TagKind::Link;
    } else {
        return false;
    }
    return true;
}

const wchar_t* NameOf(TagKind kind) {
    switch (kind) {
    case TagKind::Font:
        return L"f";
    case TagKind::Colour:
        return L"c";
    case TagKind::Underline:
        return L"u";
    case TagKind::Link:
        return L"l";
    }
    return L"";
}

// A single-use parser: result_, stack_ and dropped_ accumulate during Parse, so each call needs a
// fresh instance, as ParseRichText makes.
class CRichTextParser {
public:
    RichText Parse(std::wstring_view markup) {
        std::wstring pending;
        std::size_t at = 0;
        // Only the first kRichTextMarkupLimit characters are scanned, and FindTagEnd gets the
        // markup cut at that limit, so no tag can end past it.
        const std::size_t markupEnd = std::min(markup.size(), kRichTextMarkupLimit);
        while (at < markupEnd) {
            const wchar_t c = markup[at];
            std::size_t close = std::wstring_view::npos;
            if (c == L'{') {
                close = FindTagEnd(markup.substr(0, markupEnd), at);
            }
            // A brace that does not open a well-formed tag is collected as text, like every other
            // character.
            if (close == std::wstring_view::npos) {
                pending += c;
                ++at;
                continue;
            }
            // Text before the tag is flushed first, so it takes the look in force before the tag
            // changes the stack. For example, "a{u}b{/u}" gives a plain run "a", then an
            // underlined run "b".
            Flush(pending);
            Tag(markup.substr(at + 1, close - at - 1));
            at = close + 1;
        }
        // Example: a 70000-character text stops being scanned at 65536, and the last 4464
        // characters, braces included, are flushed in the current look.
        if (at < markup.size()) {
            // Past the limit the characters are text, in the look reached there.
            pending.append(markup.substr(at));
            Fault(L"markup longer than " + std::to_wstring(kRichTextMarkupLimit) +
                  L" characters; the rest is plain text");
        }
        Flush(pending);
        // Names only the innermost unclosed tag, and only when no earlier fault was kept.
        if (!stack_.empty()) {
            Fault(L"unclosed {" + std::wstring(NameOf(stack_.back().kind)) + L"}");
        }
        return std::move(result_);
    }

private:
    // The '}' ending a tag that starts at open, or npos when the brace is text:
    // a tag is '{', an optional '/', an ASCII letter, then anything but braces.
    static std::size_t FindTagEnd(std::wstring_view markup, std::size_t open) {
        std::size_t at = open + 1;
        if (at < markup.size() && markup[at] == L'/') {
            ++at;
        }
        // The first character after the brace and optional slash must be an ASCII letter, so "{
        // }", "{1}" and "{/}" stay text.
        if (at >= markup.size() || !IsAsciiLetter(markup[at])) {
            return std::wstring_view::npos;
        }
        for (; at < markup.size(); ++at) {
            if (markup[at] == L'}') {
                return at;
            }
            // A second '{' before any '}' makes the first brace text; Parse then resumes at the
            // next character and may find a tag at the inner brace.
            if (markup[at] == L'{') {
                return std::wstring_view::npos;
            }
        }
        return std::wstring_view::npos;
    }

    void Tag(std::wstring_view body) {
        // FindTagEnd guarantees that the body holds a letter, possibly after a slash, so front()
        // always has a character to read.
        const bool closing = body.front() == L'/';
        if (closing) {
            body.remove_prefix(1);
        }
        std::size_t nameEnd = 0;
        // The name is the run of letters, and the rest, after leading spaces, is the argument. For
        // example, "{c #ff0000}" gives name "c" and argument "#ff0000", while "{ufoo}" gives name
        // "ufoo", which is unknown.
        while (nameEnd < body.size() && IsAsciiLetter(body[nameEnd])) {
            ++nameEnd;
        }
        const std::wstring_view name = body.substr(0, nameEnd);
        std::wstring_view argument = body.substr(nameEnd);
        while (!argument.empty() && argument.front() == L' ') {
            argument.remove_prefix(1);
        }
        TagKind kind;
        if (!KindOf(name, kind)) {
            return; // unknown tags are consumed without effect
        }
        std::size_t& dropped = dropped_[static_cast<std::size_t>(kind)];
        if (closing) {
            // Closings of a kind first pair off with openings of that kind dropped for depth, so
            // they never close a tag on the stack.
            if (dropped > 0) {
                --dropped; // pairs with an opening tag dropped for depth
                return;
            }
            Close(kind);
            return;
        }
        // Once 32 tags are open, the opening tag is only counted, and its closing tag will be
        // consumed by that count.
        if (stack_.size() >= kMaxOpenTags) {
            ++dropped;
            Fault(L"more than " + std::to_wstring(kMaxOpenTags) + L" tags open at once");
            return;
        }
        // A tag with a bad argument is still pushed, with hasEffect false, so its closing tag
        // removes it and not an outer tag of the same kind.
        OpenTag tag{kind};
        if (kind == TagKind::Font) {
            int id = 0;
            // Negative ids are refused, as are non-numbers; -1 in a run means the control's font.
            if (ParseIntValue(argument, id) && id >= 0) {
                tag.hasEffect = true;
                tag.fontId = id;
            } else {
                Fault(L"bad font id in {f " + std::wstring(argument.substr(0, 32)) + L"}");
            }
        } else if (kind == TagKind::Colour) {
            ArgbColour colour = 0;
            if (ParseColour(argument, colour)) {
                tag.hasEffect = true;
                tag.colour = colour;
            } else {
                Fault(L"bad colour in {c " + std::wstring(argument.substr(0, 32)) + L"}");
            }
        } else {
            // Underline and link take no argument; a link gets hasEffect, but Flush gives it no
            // look.
            tag.hasEffect = true;
        }
        stack_.push_back(tag);
    }

    // Closes the innermost open tag of the kind; tags opened inside it stay open.
    void Close(TagKind kind) {
        // Searches from the top of the stack. For example, with the stack f, c, f, a {/f} removes
        // the upper f and leaves f and c open.
        for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
            if (it->kind == kind) {
                stack_.erase(std::next(it).base());
                return;
            }
        }
        Fault(L"stray {/" + std::wstring(NameOf(kind)) + L"}");
    }

    // Builds the run's look by walking the stack bottom to top, so an inner tag overrides an outer
    // one of the same kind.
    void Flush(std::wstring& pending) {
        if (pending.empty()) {
            return;
        }
        RichTextRun run;
        for (const OpenTag& tag : stack_) {
            if (!tag.hasEffect) {
                continue;
            }
            if (tag.kind == TagKind::Font) {
                run.fontId = tag.fontId;
            } else if (tag.kind == TagKind::Colour) {
                run.colour = tag.colour;
            } else if (tag.kind == TagKind::Underline) {
                run.underline = true;
            }
        }
        auto& runs = result_.runs;
        // Runs with the same font, colour and underline are merged, so a tag without a visible
        // effect, such as {l} or a bad {f}, does not split the text.
        if (!runs.empty() && runs.back().fontId == run.fontId && runs.back().colour == run.colour &&
            runs.back().underline == run.underline) {
            runs.back().text += pending;
        } else {
            run.text = std::move(pending);
            runs.push_back(std::move(run));
        }
        pending.clear();
    }

    // Keeps the first fault only; later ones are dropped.
    void Fault(const std::wstring& what) {
        if (result_.fault.empty()) {
            result_.fault = what;
        }
    }

    RichText result_;
    std::vector<OpenTag> stack_;
    std::size_t dropped_[kTagKinds] = {}; // opening tags dropped for depth, by kind
};

} // namespace

RichText ParseRichText(std::wstring_view markup) {
    return CRichTextParser().Parse(markup);
}

// Joins the runs' text in order; tag text never appears here, because Parse puts only text into
// runs.
std::wstring PlainText(const RichText& text) {
    std::wstring plain;
    for (const RichTextRun& run : text.runs) {
        plain += run.text;
    }
    return plain;
}
