// The privacy box's placement arithmetic.
#include "ui/dialogs/privacy_box_layout.h"

namespace {

// Builds a rect from its top-left corner and its size, so right and bottom are x + width and y +
// height.
UiRect At(int x, int y, int width, int height) {
    return UiRect{x, y, x + width, y + height};
}

// Always at least one line, even for width 0. Examples: 0 or 194 give 1 line, 195 gives 2, and 400
// gives 3.
int Lines(int width) {
    return width / CPrivacyBoxLayout::kLineWidth + 1;
}

} // namespace

// Lays the parts out top to bottom from a running top. Worked example: title and links on one line
// each, tip on two, no tail: the tip starts at 64 and is 40 high, the links sit at 104, the height
// is 104 + 20 + 128 = 252, and the buttons go at 148 and 188.
PrivacyBoxPlacement CPrivacyBoxLayout::Compute(const PrivacyBoxWidths& w, UiSize agreeSize, UiSize notAgreeSize) {
    constexpr int kLine = kLineHeight;
    PrivacyBoxPlacement out;
    out.titleLines = Lines(w.title);
    out.title = At(24, 36, 200, out.titleLines * kLine);
    // The title begins at 36, so this puts the tip 8 pixels below the title's bottom edge.
    int top = out.title.Height() + 44;

    out.tipLines = Lines(w.tip);
    out.tip = At(24, top, 200, out.tipLines * kLine);
    const int tipHeight = out.tip.Height();

    const int P = w.privacy;
    const int N = w.conjunction;
    const int E = w.eula;
    // The 10 covers the two 5-pixel gaps between the links and the "and". Example: 80 + 20 + 90 +
    // 10 = 200 gives 200 / 195 + 1 = 2 lines.
    out.linkLines = (E + N + P + 10) / kLineWidth + 1;
    // After each branch, top is the top of the last line that holds a link.
    if (out.linkLines == 1) {
        top += tipHeight;
        // Centres the three parts within 190 pixels, starting at 24. Example: 60, 20 and 60 give x
        // = (190 - 140) / 2 + 24 = 49, the "and" at 114 and the licence link at 139.
        const int x = (190 - P - N - E) / 2 + 24;
        out.privacy = At(x, top, P + 2, kLine);
        out.conjunction = At(x + P + 5, top, N + 2, kLine);
        out.eula = At(out.conjunction.left + N + 5, top, E + 2, kLine);
    } else if (out.linkLines == 2) {
        out.privacy = At((200 - P) / 2 + 24, top + tipHeight, P + 2, kLine);
        top += tipHeight + kLine;
        const int x = (195 - N - E) / 2 + 24;
        out.conjunction = At(x, top, N + 2, kLine);
        out.eula = At(x + N + 5, top, E + 2, kLine);
    } else {
        // Three lines: each part is centred on its own line.
        out.privacy = At((200 - P) / 2 + 24, top + tipHeight, P + 2, kLine);
        out.conjunction = At((200 - N) / 2 + 24, top + tipHeight + kLine, N + 2, kLine);
        out.eula = At((200 - E) / 2 + 24, top + tipHeight + 2 * kLine, E + 2, kLine);
        top += tipHeight + 2 * kLine;
    }

    out.tailLines = Lines(w.tail);
    // tailLines is still 1 when there is no tail, so the height below counts one line for it
    // either way.
    out.tailVisible = w.tail != 0;
    if (out.tailVisible) {
        // Puts the tail one line below the top of the last link line.
        top += kLine;
        out.tail = At(24, top, 200, out.tailLines * kLine);
    }
    const int height = top + out.tailLines * kLine + 128;
    out.size = UiSize{kWidth, height};
    // The buttons are fixed offsets up from the bottom of the box, so a taller text pushes them
    // down.
    out.agree = At(24, height - 104, agreeSize.cx, agreeSize.cy);
    out.notAgree = At(24, height - 64, notAgreeSize.cx, notAgreeSize.cy);
    return out;
}
