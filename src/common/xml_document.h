// The in-memory XML document that every configuration reader and writer uses:
// the whole text, an element index built by one linear pass, and a cursor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Navigation keeps three positions: the parent level, the current element at
// that level and the current child of the current element (0 = none / before
// the first). The top level has the parent 0, a node that stands for the text
// itself. Parsing never stops at an error: messages are collected in Error()
// and only a well-formed document makes Parse return true.
class XmlDocument {
public:
    XmlDocument();

    // Replaces the document and builds the index; the position is reset to the
    // top level before the root. Returns IsWellFormed().
    bool Parse(std::wstring text);

    // One root element, no sibling beside it and no error that damaged the
    // element structure.
    bool IsWellFormed() const { return wellFormed_; }
    // The parse messages of the last Parse, joined with ", "; empty when there were none.
    const std::wstring& Error() const { return error_; }
    // The current document text.
    const std::wstring& Text() const { return text_; }

    // Searches the current level forward from the current element for the next
    // element named name (case-sensitive; empty matches any) and makes it current.
    bool FindElement(const std::wstring& name = std::wstring());
    // The same among the children of the current element, forward from the current child.
    bool FindChildElement(const std::wstring& name = std::wstring());
    // Puts the child position back before the first child of the current element.
    void RewindChildren() { child_ = 0; }
    // Makes the current element the parent level and its current child the current element.
    bool Enter();
    // Makes the parent element current again, with the element left as its current child.
    bool Leave();

    // The tag name of the current element; empty when there is none.
    std::wstring TagName() const;
    // The character data directly inside the current element: references
    // decoded, CDATA sections raw; comments, processing instructions and child
    // elements left out.
    std::wstring ElementText() const;
    // The entity-decoded value of the current element's attribute; empty when absent.
    std::wstring Attribute(const std::wstring& name) const;

    // Inserts <name>escaped text</name> (or <name/> for an empty text) at the
    // current level, right after the current element or, without one, before
    // the first element of the level (at the end of the level when it has
    // none), and makes it current. No white space is added around it. Fails,
    // leaving the document as it was, when name is not an XML name or the
    // element cannot sit at that place (inside a broken document).
    bool AppendElement(const std::wstring& name, const std::wstring& text = std::wstring());

    // Reads a whole UTF-8 file into wide text (invalid bytes become U+FFFD; no
    // byte-order-mark handling). On success status holds "N bytes to M wide
    // chars"; on failure the system's error text.
    static bool LoadFile(const std::string& path, std::wstring& text, std::wstring& status);
    // Writes the text as UTF-8 without a byte-order mark. The file is replaced
    // whole through a temporary name, so a failed or interrupted save never
    // leaves a partial file behind. Status "M wide chars to N bytes" or the
    // system's error text.
    static bool SaveFile(const std::string& path, const std::wstring& text, std::wstring& status);

private:
    struct Element {
        std::uint32_t start = 0;      // offset of '<'
        std::uint32_t tagEnd = 0;     // one past the start tag's '>'
        std::uint32_t contentEnd = 0; // offset of the end tag, or where an unended element stops
        std::uint32_t end = 0;        // one past the end tag
        std::uint32_t nameLength = 0;
        std::uint32_t parent = 0;
        std::uint32_t firstChild = 0;
        std::uint32_t lastChild = 0;
        std::uint32_t next = 0;
        bool selfClosing = false;
    };

    void BuildIndex();
    // makeMessage() is called only while the error text still takes messages.
    template <class MakeMessage> void AddError(bool structural, MakeMessage&& makeMessage);
    std::wstring_view NameOf(std::uint32_t element) const;
    std::uint32_t FindFrom(std::uint32_t first, const std::wstring& name) const;
    void AppendCharacterData(std::size_t from, std::size_t to, std::wstring& out) const;

    std::wstring text_;
    std::vector<Element> index_; // [0] is the top level; elements follow in document order
    std::wstring error_;
    std::size_t errorCount_ = 0;
    bool structuralError_ = false;
    bool wellFormed_ = false;
    std::uint32_t parent_ = 0;
    std::uint32_t current_ = 0;
    std::uint32_t child_ = 0;
};

// Rewinds the children of the current element, finds the child name, enters it,
// copies its text into value and leaves. value is untouched when the child is missing.
bool ReadChildText(XmlDocument& doc, const std::wstring& name, std::wstring& value);
