// The message box's texts, layout and buttons.
#include "ui/dialogs/message_box_wnd.h"

#include <string>

#include "common/simple_log.h"
#include "ui/dialogs/message_box_layout.h"
#include "ui/main_window/main_window_view.h"

namespace {

// Formats the rectangle as "left,top,right,bottom", the form of the layout's pos attribute.
std::wstring RectValue(const UiRect& rect) {
    return std::to_wstring(rect.left) + L"," + std::to_wstring(rect.top) + L"," + std::to_wstring(rect.right) + L"," +
           std::to_wstring(rect.bottom);
}

void Place(CControl* control, const UiRect& rect) {
    if (control) {
        control->SetAttribute(L"pos", RectValue(rect));
    }
}

} // namespace

CMessageBoxWnd::CMessageBoxWnd(const std::wstring& title, const std::wstring& content, const std::wstring& okText,
                               const std::wstring& cancelText, int type, bool showClose)
    : title_(title), content_(content), okText_(okText), cancelText_(cancelText), type_(type), showClose_(showClose) {}

void CMessageBoxWnd::InitWindow() {
    CControl* title = Find(L"lbl_title");
    CControl* icon = Find(L"lab_icon");
    CControl* content = Find(L"edit_content");
    CControl* close = Find(L"btn_close");
    CControl* ok = Find(L"btn_ok");
    CControl* cancel = Find(L"btn_cancel");
    // The warning is logged once; every step below checks its own control, so a skin without some
    // controls still shows the ones it has.
    if (!title || !icon || !content || !close || !ok || !cancel) {
        Log(2, "[WARN] message box: the skin lacks one of its controls; the box shows what it has");
    }

    MessageBoxInput input;
    input.type = type_;
    input.showClose = showClose_;
    input.hasContent = !content_.empty();
    input.hasOk = !okText_.empty();
    input.hasCancel = !cancelText_.empty();
    // A missing control gives an empty rectangle, and Compute still places it, but nothing is
    // drawn.
    input.contentPos = content ? content->GetFixedPos() : UiRect{};
    input.okPos = ok ? ok->GetFixedPos() : UiRect{};
    input.cancelPos = cancel ? cancel->GetFixedPos() : UiRect{};
    if (type_ == kBoxPlain) {
        // The title is measured only for the plain box, because only that layout uses titleHeight.
        input.titleHeight = WrappedHeight(title_, CMessageBoxLayout::kPlainTitleFont, CMessageBoxLayout::kTextWidth);
    }
    // An empty text measures 0; Compute ignores it anyway, since hasContent is then false.
    input.contentHeight = WrappedHeight(content_, -1, CMessageBoxLayout::kTextWidth);
    const MessageBoxPlacement placement = CMessageBoxLayout::Compute(input);

    // The skin's sample texts never show: an empty title or text stays empty.
    if (title) {
        title->SetText(title_);
        if (placement.plainTitle) {
            title->SetAttribute(L"font", std::to_wstring(CMessageBoxLayout::kPlainTitleFont));
            Place(title, placement.titlePos);
            title->SetAttribute(L"align", L"center");
            // Measured wrapped, so drawn wrapped: a long title keeps every line.
            title->SetAttribute(L"wordbreak", L"true");
        }
    }
    if (icon) {
        // The icon goes in through the background-image attribute as file='name', and is hidden
        // with no image when Compute chose none.
        icon->SetBkImage(placement.icon.empty() ? std::wstring() : L"file='" + placement.icon + L"'");
        icon->SetVisible(!placement.icon.empty());
    }
    if (content) {
        Place(content, placement.contentPos);
        content->SetText(content_);
        content->SetEnabled(false); // read-only look
        content->SetVisible(placement.contentVisible);
    }
    if (ok) {
        Place(ok, placement.okPos);
        ok->SetText(okText_);
        ok->SetVisible(placement.okVisible);
    }
    if (cancel) {
        Place(cancel, placement.cancelPos);
        cancel->SetText(cancelText_);
        cancel->SetVisible(placement.cancelVisible);
    }
    if (close) {
        close->SetVisible(placement.closeVisible);
    }
    // The client area takes the computed size: the width is always 248 pixels and the height grows
    // with the content.
    ResizeClient(placement.size.cx, placement.size.cy);
}

void CMessageBoxWnd::OnClick(TNotify& notify) {
    const std::wstring name = notify.sender ? notify.sender->GetName() : std::wstring();
    // The close button answers kBoxResultClose. That is different from kBoxResultOutside, which
    // RunModal gives when the desktop or the owner closed the box.
    if (name == L"btn_ok") {
        EndWith(kBoxResultOk);
    } else if (name == L"btn_cancel") {
        EndWith(kBoxResultCancel);
    } else if (name == L"btn_close") {
        EndWith(kBoxResultClose);
    }
}
