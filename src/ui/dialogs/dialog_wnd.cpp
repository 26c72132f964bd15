// The skinned dialogs' shared hit test and result codes.
#include "ui/dialogs/dialog_wnd.h"

#include <cstdint>

#include "platform/message_loop.h"
#include "ui/main_window/main_window_view.h"
#include "ui/toolkit/rich_text.h"
#include "ui/toolkit/text_renderer.h"

// lParam carries screen x in its low 16 bits and y in the next 16. The int16 casts keep negative
// coordinates, e.g. 0xFFF60014 gives x 20 and y -10. Subtracting the client origin turns the point
// into client coordinates for the control lookup.
LRESULT CDialogWnd::OnNcHitTest(UINT, WPARAM, LPARAM lParam, bool& handled) {
    handled = true;
    const UiPoint screen{static_cast<std::int16_t>(lParam & 0xFFFF),
                         static_cast<std::int16_t>((lParam >> 16) & 0xFFFF)};
    const UiPoint origin = GetClientOrigin();
    const CControl* hit = paintManager_.FindControlAt(UiPoint{screen.x - origin.x, screen.y - origin.y});
    return hit && hit->GetName() == L"lay_main" ? HTCAPTION : HTCLIENT;
}

LRESULT CDialogWnd::OnSysCommand(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    // The low four bits of a system command's wParam are masked off before the comparison.
    if ((wParam & 0xFFF0) == SC_CLOSE) {
        handled = true;
        Close(kBoxResultOutside);
        return 0;
    }
    return CWindowBase::OnSysCommand(message, wParam, lParam, handled);
}

int CDialogWnd::RunModal() {
    // Cleared so that an answer from an earlier run of the same box cannot count for this one.
    chosen_.reset();
    const UINT code = ShowModal();
    const CMessageLoop* loop = CMessageLoop::Current();
    if (loop && loop->QuitRequested()) {
        return kBoxResultOutside;
    }
    // The answer stands only when the window closed with the code EndWith stored. A close with any
    // other code, or with no answer at all, gives kBoxResultOutside.
    return chosen_ && static_cast<UINT>(*chosen_) == code ? *chosen_ : kBoxResultOutside;
}

void CDialogWnd::EndWith(int code) {
    if (chosen_) {
        return; // the first answer stands (a second click before the close arrives)
    }
    chosen_ = code;
    Close(static_cast<UINT>(code));
}

CControl* CDialogWnd::Find(const wchar_t* name) const {
    return paintManager_.FindControl(name);
}

int CDialogWnd::WrappedHeight(const std::wstring& text, int fontId, int width) const {
    if (text.empty()) {
        return 0;
    }
    RichText rich;
    rich.runs.push_back(RichTextRun{text});
    return CTextRenderer::MeasureRich(paintManager_, rich, fontId, width, true).cy;
}
