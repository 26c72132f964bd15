// Elements by regular expression: the skin files are plain, attributes in
// double quotes. A floating control's pos is relative to its parent's, so the
// offsets of the enclosing elements with a pos are added up.
#include "tests/e2e/skin_layout.h"

#include <gtest/gtest.h>
#include <regex>
#include <vector>

#include "tests/support/sandbox.h"

// Strips comments, then walks the tags in order, keeping a stack of origins: each element that is
// opened and not self-closed pushes the origin its children use, and each closing tag pops one.
bool CSkinLayout::Load(const std::string& path) {
    path_ = path;
    rects_.clear();
    static const std::regex comment(R"(<!--[\s\S]*?-->)");
    const std::string text = std::regex_replace(ReadFileText(path), comment, "");
    static const std::regex tag(R"(<(/?)([A-Za-z]+)((?:\s[^>]*?)?)(/?)>)");
    static const std::regex name(R"((?:^|\s)name="([^"]*)\")");
    static const std::regex pos(R"((?:^|\s)pos="(-?\d+),(-?\d+),(-?\d+),(-?\d+)\")");
    // The origin of each open element's children.
    std::vector<std::pair<int, int>> origins = {{0, 0}};
    for (auto it = std::sregex_iterator(text.begin(), text.end(), tag); it != std::sregex_iterator(); ++it) {
        const bool closing = !(*it)[1].str().empty();
        const bool selfClosing = !(*it)[4].str().empty();
        if (closing) {
            // The base origin is never popped, so a stray closing tag cannot empty the stack that
            // back() reads.
            if (origins.size() > 1) {
                origins.pop_back();
            }
            continue;
        }
        const std::string attributes = (*it)[3].str();
        std::pair<int, int> origin = origins.back();
        std::smatch posMatch;
        if (std::regex_search(attributes, posMatch, pos)) {
            // Example: under a parent at (10,20), pos="5,6,45,26" gives left 15, top 26, width 40,
            // height 20.
            const int left = origin.first + std::stoi(posMatch[1].str());
            const int top = origin.second + std::stoi(posMatch[2].str());
            const int width = std::stoi(posMatch[3].str()) - std::stoi(posMatch[1].str());
            const int height = std::stoi(posMatch[4].str()) - std::stoi(posMatch[2].str());
            std::smatch nameMatch;
            if (std::regex_search(attributes, nameMatch, name)) {
                // A later element with the same name overwrites the earlier rectangle.
                rects_[nameMatch[1].str()] = {left, top, width, height};
            }
            // An element with a pos but no name still shifts its children.
            origin = {left, top};
        }
        // An element without a pos is pushed too, with its parent's origin, so its closing tag
        // pops the right entry.
        if (!selfClosing) {
            origins.push_back(origin);
        }
    }
    return !rects_.empty();
}

MaskRect CSkinLayout::Rect(const std::string& name) const {
    const auto found = rects_.find(name);
    if (found == rects_.end()) {
        ADD_FAILURE() << path_ << " has no control " << name;
        // Returns an empty MaskRect after a nonfatal failure, so the test keeps running.
        return {};
    }
    return found->second;
}
