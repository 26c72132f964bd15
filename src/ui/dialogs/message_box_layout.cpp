// The message box's placement arithmetic.
#include "ui/dialogs/message_box_layout.h"

#include <algorithm>

#include "ui/main_window/main_window_view.h"

MessageBoxPlacement CMessageBoxLayout::Compute(const MessageBoxInput& input) {
    MessageBoxPlacement out;
    // Information gets the success icon, warning and error share the warning icon, and kBoxPlain
    // or any other type gets none.
    out.icon = input.type == kBoxInformation                          ? L"success.png"
               : input.type == kBoxWarning || input.type == kBoxError ? L"warn.png"
                                                                      : L"";
    out.contentPos = input.contentPos;
    out.okPos = input.okPos;
    out.cancelPos = input.cancelPos;

    // The gap is the space between the text and the ok button: 8 pixels normally and 28 for the
    // plain box.
    int gap = 8;
    if (input.type == kBoxPlain) {
        // No icon: the title spans the box and the text starts below it.
        out.plainTitle = true;
        // Example: with titleHeight 30, the title covers y 40 to 70 across all 248 pixels. The
        // text then starts at 90, 20 below the title, and keeps the skin's height.
        out.titlePos = UiRect{0, 40, kWidth, input.titleHeight + 40};
        const int height = input.contentPos.Height();
        out.contentPos.top = input.titleHeight + 60;
        out.contentPos.bottom = out.contentPos.top + height;
        gap = 28;
    }
    out.closeVisible = input.showClose && input.type != kBoxPlain;

    // With no text, y stays 0, so the buttons keep their skin positions unless the spacing pushes
    // them lower.
    int y = 0;
    if (input.hasContent) {
        // The text area never shrinks below the skin's height, and grows when the wrapped text is
        // taller.
        const int height = std::max(out.contentPos.Height(), input.contentHeight);
        out.contentPos.right = out.contentPos.left + kTextWidth;
        out.contentPos.bottom = out.contentPos.top + height;
        out.contentVisible = true;
        y = out.contentPos.bottom;
    }
    // A button moves down below what is above it, never up.
    const auto place = [&y](UiRect& pos, int spacing) {
        // Example: y is 120 and the ok button has skin top 100 and height 30. With gap 8 it moves
        // to 128 to 158, and cancel, at spacing 8, then starts no higher than 166.
        const int height = pos.Height();
        if (pos.top < y + spacing) {
            pos.top = y + spacing;
        }
        pos.bottom = pos.top + height;
        pos.right = pos.left + kTextWidth;
        y = pos.bottom;
    };
    if (input.hasOk) {
        place(out.okPos, gap);
        out.okVisible = true;
    }
    if (input.hasCancel) {
        place(out.cancelPos, 8);
        out.cancelVisible = true;
    }
    // The height is 32 below the last item but never less than the width, e.g. y 196 gives 228,
    // which becomes 248.
    out.size = UiSize{kWidth, std::max(kWidth, y + 32)};
    return out;
}
