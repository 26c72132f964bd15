// The consent box's texts, layout, links and buttons.
#include "ui/dialogs/privacy_box_wnd.h"

#include "analytics/events/event_names.h"
#include "analytics/events/event_reporter.h"
#include "common/simple_log.h"
#include "i18n/language_table.h"
#include "install/product_launcher.h"
#include "install/zel_mgr.h"
#include "platform/text_convert.h"
#include "ui/dialogs/privacy_box_layout.h"
#include "ui/main_window/main_window_view.h"

namespace {

// An opaque grey in ARGB, used for the content text and the link texts but not for the title.
constexpr ArgbColour kTextGrey = 0xFF3C3C3C;

// Does nothing for a null control, so a part missing from the skin is simply left out of the
// layout.
void PlaceAt(CControl* control, const UiRect& rect) {
    if (!control) {
        return;
    }
    control->SetFixedXY(UiPoint{rect.left, rect.top});
    control->SetFixedWidth(rect.Width());
    control->SetFixedHeight(rect.Height());
}

} // namespace

CPrivacyBoxWnd::CPrivacyBoxWnd(ZelMgr& manager, const LanguageTable& languages, const std::wstring& title,
                               const std::wstring& tip, const std::wstring& agreeText, const std::wstring& notAgreeText)
    : manager_(manager), languages_(languages), title_(title), tip_(tip), agreeText_(agreeText),
      notAgreeText_(notAgreeText) {}

// Measures the text as a single unwrapped line. A result of 0 still counts as one line in the
// layout.
int CPrivacyBoxWnd::TextWidth(const CControl* control) const {
    if (!control || control->GetText().empty()) {
        return 0;
    }
    return paintManager_.MeasureText(control->GetText(), control->Look().fontId).cx;
}

void CPrivacyBoxWnd::InitWindow() {
    // Reported each time the box's window is set up.
    GetEventReporter().ReportEvent(zel_events::kEventPopView, "page", zel_events::kPagePrivacyPolicy);
    CControl* title = Find(L"lbl_title");
    CControl* content = Find(L"lbl_content");
    CControl* agree = Find(L"btn_agree_install");
    CControl* notAgree = Find(L"btn_not_agree");
    CControl* privacy = Find(L"box_btn_privacy");
    CControl* conjunction = Find(L"box_lbl_and");
    CControl* eula = Find(L"box_btn_eula");
    CControl* tail = Find(L"box_lbl_tail");
    // The tail is optional, so it is not checked. A missing part is only logged: each step below
    // skips null controls.
    if (!title || !content || !agree || !notAgree || !privacy || !conjunction || !eula) {
        Log(2, "[WARN] privacy box: the skin lacks one of its controls; the box shows what it has");
    }

    // The title is left out, so it keeps the skin's colour.
    for (CControl* control : {content, privacy, conjunction, eula, tail}) {
        if (control) {
            control->SetTextColour(kTextGrey);
        }
    }
    for (CControl* button : {agree, notAgree}) {
        if (button) {
            button->SetAttribute(L"font", L"3");
        }
    }
    // Sets the text only when the control exists.
    const auto setText = [](CControl* control, const std::wstring& text) {
        if (control) {
            control->SetText(text);
        }
    };
    setText(title, title_);
    setText(content, tip_);
    setText(agree, agreeText_);
    setText(notAgree, notAgreeText_);
    // All texts must be set before the measuring below, because the widths are read from each
    // control's current text.
    setText(privacy, languages_.GetText(L"privacy_wnd_privacy"));
    setText(conjunction, languages_.GetText(L"privacy_wnd_and"));
    setText(eula, languages_.GetText(L"privacy_wnd_eula"));
    // An empty tail text measures 0, and the layout reads 0 as no tail.
    setText(tail, languages_.GetTextOrEmpty(L"privacy_wnd_tip_tail"));

    PrivacyBoxWidths widths;
    widths.title = TextWidth(title);
    widths.tip = TextWidth(content);
    widths.privacy = TextWidth(privacy);
    widths.conjunction = TextWidth(conjunction);
    widths.eula = TextWidth(eula);
    widths.tail = TextWidth(tail);
    // The 200×36 fallback only keeps the layout's inputs defined. PlaceAt skips the missing button
    // anyway.
    const UiSize agreeSize = agree ? UiSize{agree->GetFixedWidth(), agree->GetFixedHeight()} : UiSize{200, 36};
    const UiSize notAgreeSize =
        notAgree ? UiSize{notAgree->GetFixedWidth(), notAgree->GetFixedHeight()} : UiSize{200, 36};
    const PrivacyBoxPlacement placement = CPrivacyBoxLayout::Compute(widths, agreeSize, notAgreeSize);
    // The four labels print the title, tip, link and tail line counts, in that order.
    Log(3, "[INFO] TitleLineNum = %d, agreeLineNum = %d,otherLineNum = %d, TailLineNum = %d", placement.titleLines,
        placement.tipLines, placement.linkLines, placement.tailLines);

    PlaceAt(title, placement.title);
    PlaceAt(content, placement.tip);
    PlaceAt(privacy, placement.privacy);
    PlaceAt(conjunction, placement.conjunction);
    PlaceAt(eula, placement.eula);
    // Visibility is set both ways. Word breaking lets a tail longer than one line wrap within its
    // fixed width.
    if (tail) {
        tail->SetVisible(placement.tailVisible);
        if (placement.tailVisible) {
            PlaceAt(tail, placement.tail);
            tail->SetAttribute(L"wordbreak", L"true");
        }
    }
    PlaceAt(agree, placement.agree);
    PlaceAt(notAgree, placement.notAgree);
    // Resized last, after every control has its place, to the fixed width and the computed height.
    ResizeClient(placement.size.cx, placement.size.cy);
}

void CPrivacyBoxWnd::OnClick(TNotify& notify) {
    // A null sender gives an empty name, which matches no branch.
    const std::wstring name = notify.sender ? notify.sender->GetName() : std::wstring();
    if (name == L"btn_agree_install") {
        GetEventReporter().ReportClick(zel_events::kPopPrivacyPolicy, zel_events::kButtonAgree);
        EndWith(kBoxResultOk);
    } else if (name == L"btn_not_agree") {
        GetEventReporter().ReportClick(zel_events::kPopPrivacyPolicy, zel_events::kButtonDisagree);
        EndWith(kBoxResultCancel);
    } else if (name == L"box_btn_privacy") {
        GetEventReporter().ReportClick(zel_events::kPopPrivacyPolicy, zel_events::kButtonPrivacyPolicy);
        // The link clicks do not end the box, so it stays open after a page is opened.
        OpenAgreement(true);
    } else if (name == L"box_btn_eula") {
        GetEventReporter().ReportClick(zel_events::kPopPrivacyPolicy, zel_events::kButtonEula);
        OpenAgreement(false);
    }
}

// Picks the privacy or the user agreement URL from the manager. The URL is logged even when it is
// empty, but an empty URL opens nothing.
void CPrivacyBoxWnd::OpenAgreement(bool privacy) {
    const std::wstring url = privacy ? manager_.GetPrivacyAgreementUrl() : manager_.GetUserAgreementUrl();
    Log(3, privacy ? "[INFO] PrivacyAgreementUrl = %s" : "[INFO] UserAgreementUrl = %s", WideToUtf8(url).c_str());
    if (!url.empty()) {
        CProductLauncher(manager_).OpenUrlInBrowser(url, false);
    }
}
