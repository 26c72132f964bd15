// The message box's placement from its measured texts: icon by type, the
// plain type's wrapped title, growing text, stacked buttons and the height.
#include "ui/dialogs/message_box_layout.h"

#include <gtest/gtest.h>

#include "platform/text_convert.h"
#include "ui/main_window/main_window_view.h"

namespace {

// The shipped skin's positions.
MessageBoxInput SkinInput() {
    // Content is 100 high at 72, OK is 36 high and 8 below it at 180, and Cancel is 8 below OK at
    // 224; the other input fields keep their defaults until each row sets them.
    MessageBoxInput input;
    input.contentPos = UiRect{24, 72, 224, 172};
    input.okPos = UiRect{24, 180, 224, 216};
    input.cancelPos = UiRect{24, 224, 224, 260};
    return input;
}

// Each row gives the measured title and text heights and the buttons wanted, then the icon, the
// shown rects, the close button and the height Compute must produce; warning and error share one
// icon.
TEST(MessageBoxLayoutTest, PlacementFollowsTypeTextsAndButtons) {
    struct Case {
        const char* name;
        int type;
        bool showClose;
        int titleHeight;
        int contentHeight; // -1: no content
        bool ok;
        bool cancel;
        // Expected.
        std::wstring icon;
        UiRect content; // empty: hidden
        UiRect okPos;   // empty: hidden
        UiRect cancelPos;
        bool close;
        int height;
    };
    // The rows' heights follow the lowest shown control, 32 below its bottom but never under 248:
    // both buttons give 260 + 32 = 292, a 200 high text ends at 272 and gives 304, and a 130 high
    // text with no buttons ends at 202, so 248 holds.
    const Case cases[] = {
        {"warning with both buttons",
         kBoxWarning,
         false,
         0,
         40,
         true,
         true,
         L"warn.png",
         {24, 72, 224, 172},
         {24, 180, 224, 216},
         {24, 224, 224, 260},
         false,
         292},
        {"information, ok only, keeps 248",
         kBoxInformation,
         true,
         0,
         18,
         true,
         false,
         L"success.png",
         {24, 72, 224, 172},
         {24, 180, 224, 216},
         {},
         true,
         248},
        {"error with text taller than 100",
         kBoxError,
         false,
         0,
         150,
         true,
         true,
         L"warn.png",
         {24, 72, 224, 222},
         {24, 230, 224, 266},
         {24, 274, 224, 310},
         false,
         342},
        {"text taller than 100, no buttons",
         kBoxWarning,
         true,
         0,
         130,
         false,
         false,
         L"warn.png",
         {24, 72, 224, 202},
         {},
         {},
         true,
         248},
        {"text taller than 100 pushes 248",
         kBoxWarning,
         false,
         0,
         200,
         false,
         false,
         L"warn.png",
         {24, 72, 224, 272},
         {},
         {},
         false,
         304},
        // With the keep-mask flag and no buttons the close button is the only way out.
        {"no buttons, close offered",
         kBoxInformation,
         true,
         0,
         40,
         false,
         false,
         L"success.png",
         {24, 72, 224, 172},
         {},
         {},
         true,
         248},
        {"no text: buttons stay where the skin put them",
         kBoxWarning,
         false,
         0,
         -1,
         true,
         true,
         L"warn.png",
         {},
         {24, 180, 224, 216},
         {24, 224, 224, 260},
         false,
         292},
        {"cancel alone",
         kBoxError,
         false,
         0,
         40,
         false,
         true,
         L"warn.png",
         {24, 72, 224, 172},
         {},
         {24, 224, 224, 260},
         false,
         292},
        // Plain: no icon, never a close button, the title spans the box and
        // the text starts 60 below the title's height.
        {"plain with a three-line title",
         kBoxPlain,
         true,
         66,
         40,
         true,
         false,
         L"",
         {24, 126, 224, 226},
         {24, 254, 224, 290},
         {},
         false,
         322},
        {"plain with one line and both buttons",
         kBoxPlain,
         false,
         22,
         40,
         true,
         true,
         L"",
         {24, 82, 224, 182},
         {24, 210, 224, 246},
         {24, 254, 224, 290},
         false,
         322},
    };
    // Text taller than 100 shifts what follows by the excess: 150 high moves OK from 180 to 230
    // and Cancel from 224 to 274, while Cancel alone keeps its skin place at 224 instead of moving
    // up into OK's.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBoxInput input = SkinInput();
        input.type = c.type;
        input.showClose = c.showClose;
        input.titleHeight = c.titleHeight;
        input.hasContent = c.contentHeight >= 0;
        // A row's -1 becomes no content with zero height, so Compute is never given a negative
        // height.
        input.contentHeight = c.contentHeight < 0 ? 0 : c.contentHeight;
        input.hasOk = c.ok;
        input.hasCancel = c.cancel;
        const MessageBoxPlacement out = CMessageBoxLayout::Compute(input);
        // Both icons are turned to UTF-8 so that a mismatch prints readable names.
        EXPECT_EQ(WideToUtf8(out.icon), WideToUtf8(c.icon));
        // An empty expected rect stands for hidden: visibility must match it, and the position is
        // checked only for a shown control.
        EXPECT_EQ(out.contentVisible, !c.content.IsEmpty());
        if (!c.content.IsEmpty()) {
            EXPECT_EQ(out.contentPos, c.content);
        }
        EXPECT_EQ(out.okVisible, !c.okPos.IsEmpty());
        if (!c.okPos.IsEmpty()) {
            EXPECT_EQ(out.okPos, c.okPos);
        }
        EXPECT_EQ(out.cancelVisible, !c.cancelPos.IsEmpty());
        if (!c.cancelPos.IsEmpty()) {
            EXPECT_EQ(out.cancelPos, c.cancelPos);
        }
        EXPECT_EQ(out.closeVisible, c.close);
        // Every row expects the width of 248, whatever the texts.
        EXPECT_EQ(out.size, (UiSize{248, c.height}));
        EXPECT_EQ(out.plainTitle, c.type == kBoxPlain);
        if (c.type == kBoxPlain) {
            // The plain title runs the box's full width from 40 down by its height, so 66 gives
            // {0, 40, 248, 106}; the text then starts 20 below at 126, and OK follows 28 below the
            // text's bottom instead of 8.
            EXPECT_EQ(out.titlePos, (UiRect{0, 40, 248, c.titleHeight + 40}));
        }
    }
}

} // namespace
