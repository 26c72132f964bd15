// libFuzzer target for the XML document: parses arbitrary bytes, walks every
// element, reads texts and attributes, appends an element and checks that it reads back.
#include "common/xml_document.h"
#include "platform/text_convert.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// Visits every element depth-first with the cursor alone, as the configuration
// readers move: find, enter, leave.
void WalkAll(XmlDocument& doc, const std::wstring& attribute) {
    for (;;) {
        if (doc.FindElement()) {
            Check(!doc.TagName().empty());
            doc.ElementText();
            doc.Attribute(attribute);
            doc.Attribute(L"name");
            if (doc.FindChildElement()) {
                std::wstring value;
                Check(ReadChildText(doc, L"", value));
                doc.RewindChildren();
                Check(doc.Enter());
            }
            continue;
        }
        if (!doc.Leave()) {
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::wstring text = Utf8ToWide(bytes);

    XmlDocument doc;
    const bool wellFormed = doc.Parse(text);
    Check(doc.Text() == text);
    Check(wellFormed == doc.IsWellFormed());
    Check(wellFormed || !doc.Error().empty());
    Check(doc.Error().size() < 200000);

    // Names and values for the second half come from the input itself.
    const std::wstring attribute = text.substr(0, 8);
    const std::wstring value = text.substr(text.size() / 2);
    WalkAll(doc, attribute);

    // Append at a place chosen by the first byte: the n-th element of a
    // depth-first walk, then after it or as its first child.
    doc.Parse(text);
    std::size_t steps = size > 0 ? data[0] : 0;
    while (steps-- > 0) {
        if (doc.FindChildElement()) {
            doc.Enter();
        } else if (!doc.FindElement() && !doc.Leave()) {
            break;
        }
    }
    if (size > 1 && (data[1] & 1) != 0) {
        doc.Enter();
    }
    bool belowTop = false;
    if (doc.Leave()) {
        belowTop = doc.Enter();
    }
    const std::wstring before = doc.Text();
    const std::wstring name = (size > 2 && (data[2] & 1) != 0) ? L"n" : attribute;
    if (doc.AppendElement(name, value)) {
        Check(doc.TagName() == name);
        Check(doc.ElementText() == value);
        XmlDocument reread;
        // Inside a well-formed root a complete element keeps the document well formed.
        Check(!wellFormed || !belowTop || reread.Parse(doc.Text()));
        WalkAll(doc, name);
    } else {
        Check(doc.Text() == before);
    }
    return 0;
}
