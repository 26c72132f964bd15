// Filling the maker server placeholder of a test build's product document.
#include "config/maker_placeholder.h"

#include <cstring>

#include "platform/test_seams.h"

bool IsLoopbackMakerBase(const std::string& base) {
    static constexpr char kPrefix[] = "http://127.0.0.1:";
    const std::size_t prefixLength = std::strlen(kPrefix);
    // With this prefix, port text "8080" passes, while "08080", "", "80x" and "70000" fail.
    if (base.compare(0, prefixLength, kPrefix) != 0) {
        return false;
    }
    const std::string port = base.substr(prefixLength);
    if (port.empty() || port.size() > 5 || port[0] == '0' ||
        port.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    // At most five digits with no sign reach here, so stoi cannot overflow.
    return std::stoi(port) <= 65535;
}

// Replaces placeholders left to right without overlap and copies the text between them unchanged.
// A document with no placeholder comes back identical.
std::string FillMakerPlaceholder(const std::string& document, const std::string& base) {
    if (!IsLoopbackMakerBase(base)) {
        return document;
    }
    std::string filled;
    filled.reserve(document.size());
    const std::size_t length = std::strlen(kMakerPlaceholder);
    std::size_t from = 0;
    for (std::size_t at = document.find(kMakerPlaceholder); at != std::string::npos;
         at = document.find(kMakerPlaceholder, from)) {
        filled.append(document, from, at - from);
        filled += base;
        from = at + length;
    }
    filled.append(document, from, std::string::npos);
    return filled;
}

std::string FillMakerPlaceholderFromTestSeam(const std::string& document) {
    // Without a placeholder, the test seam variable is never read.
    if (document.find(kMakerPlaceholder) == std::string::npos) {
        return document;
    }
    return FillMakerPlaceholder(document, TestSeamVariable("ZEL_E2E_MAKER"));
}
