// libFuzzer target for the inline text markup: parses arbitrary text and
// checks that the runs are well formed and never invent text.
#include "platform/text_convert.h"
#include "ui/toolkit/rich_text.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::wstring markup = Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
    const RichText text = ParseRichText(markup);
    const std::wstring plain = PlainText(text);
    Check(plain.size() <= markup.size());
    for (std::size_t i = 0; i < text.runs.size(); ++i) {
        const RichTextRun& run = text.runs[i];
        Check(!run.text.empty());
        Check(run.fontId >= -1);
        if (i > 0) {
            const RichTextRun& previous = text.runs[i - 1];
            Check(previous.fontId != run.fontId || previous.colour != run.colour ||
                  previous.underline != run.underline);
        }
    }
    if (markup.find(L'{') == std::wstring::npos) {
        Check(plain == markup);
        Check(text.fault.empty());
    }
    // The plain text is a subsequence of the markup: the parser only removes tags.
    std::size_t at = 0;
    for (const wchar_t c : plain) {
        at = markup.find(c, at);
        Check(at != std::wstring::npos);
        ++at;
    }
    return 0;
}
