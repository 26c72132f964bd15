// Consent line placement: one line when the parts fit, else the sentence on
// line one and the links on line two (the privacy link joins line one when
// line two would still be too wide).
#include "ui/main_window/consent_line_layout.h"

#include "common/simple_log.h"
#include "ui/toolkit/paint_manager.h"

namespace {

// Window width and the y of the single line, or of the first and second lines when there are two.
constexpr int kWindowWidth = 600;
constexpr int kOneLineY = 330;
constexpr int kFirstLineY = 320;
constexpr int kSecondLineY = 340;
constexpr ArgbColour kConsentGrey = 0xFF7A7B7F;

// Pads each measured text by 2 pixels in both directions.
UiRect At(int x, int y, UiSize text) {
    return UiRect{x, y, x + text.cx + 2, y + text.cy + 2};
}

} // namespace

// Worked one-line example: sentence 200, privacy 80, "and" 20, licence 90, no tail. The total is
// 426, so x = 87, the check box is at (87, 330) and the sentence at 108.
ConsentLinePlacement CConsentLineLayout::Compute(const ConsentTextSizes& s) {
    ConsentLinePlacement p;
    const int a = s.agree.cx;
    const int pw = s.privacy.cx;
    const int n = s.conjunction.cx;
    const int e = s.eula.cx;
    const int t = s.tail.cx;
    p.tailVisible = t >= 1;
    // The 36 is the 16-pixel check box, its 5-pixel gap to the sentence, and three 5-pixel gaps
    // between the sentence, the links and the "and". The tail adds its own width plus a 5-pixel
    // gap.
    p.totalWidth = e + a + pw + n + 36 + (p.tailVisible ? t + 5 : 0);
    if (p.totalWidth < 480) {
        p.firstLineWidth = p.totalWidth;
        p.secondLineWidth = 0;
    } else {
        // The second line holds the links and the "and" with two gaps, plus the tail.
        p.secondLineWidth = e + pw + n + 10 + (t > 0 ? t + 5 : 0);
        // Worked example: sentence 400, links 80 and 90, "and" 20. The total is 626, and the
        // second line is 200, which fits, so the first line is 421.
        if (p.secondLineWidth < 481) {
            // The first line is then the check box, its gap and the sentence.
            p.firstLineWidth = a + 21;
        } else {
            // The privacy link and its gap move up to the first line, and leave the second.
            p.firstLineWidth = pw + a + 26;
            p.secondLineWidth -= pw + 5;
            p.privacyOnFirstLine = true;
        }
    }

    // The single line sits at 330. Two lines start at 320, so they straddle it.
    const int y1 = p.secondLineWidth < 1 ? kOneLineY : kFirstLineY;
    const int x = (kWindowWidth - p.firstLineWidth) / 2;
    p.checkBox = UiRect{x, y1, x + 16, y1 + 16};
    p.agree = At(x + 21, y1, s.agree);

    // In the two-line example, x2 = (600 - 200) / 2 = 200, so privacy goes at (200, 340), the
    // "and" at 285 and the licence at 310.
    const int x2 = (kWindowWidth - p.secondLineWidth) / 2;
    int lineY = y1;
    if (p.privacyOnFirstLine || p.secondLineWidth < 1) {
        p.privacy = At(x + 21 + a + 5, y1, s.privacy);
    } else {
        p.privacy = At(x2, kSecondLineY, s.privacy);
        lineY = kSecondLineY;
    }
    // When the privacy link moved up, the second line begins with the "and" at x2, 20 pixels down.
    if (p.privacyOnFirstLine) {
        lineY = y1 + 20;
        p.conjunction = At(x2, lineY, s.conjunction);
    } else {
        // Otherwise the "and" follows the privacy link, 5 pixels after it, on the same line.
        p.conjunction = At(p.privacy.left + pw + 5, lineY, s.conjunction);
    }
    p.eula = At(p.conjunction.left + n + 5, lineY, s.eula);
    // The tail rect is computed even when the tail is hidden. It sits after the licence link with
    // a 5-pixel gap.
    p.tail = At(p.conjunction.left + n + e + 10, lineY, s.tail);
    return p;
}

bool CConsentLineLayout::Apply(CPaintManager& manager) {
    CControl* checkBox = manager.FindControl(L"cbx_agree");
    CControl* agree = manager.FindControl(L"lbl_agree");
    CControl* privacy = manager.FindControl(L"btn_privacy");
    CControl* conjunction = manager.FindControl(L"lbl_and");
    CControl* eula = manager.FindControl(L"btn_eula");
    CControl* tail = manager.FindControl(L"lbl_tail");
    // The tail is optional. The function returns before any control is touched, so a failure
    // changes nothing.
    if (!checkBox || !agree || !privacy || !conjunction || !eula) {
        return false;
    }
    // An empty text counts as size zero, so an empty tail is hidden.
    const auto measure = [&manager](CControl* control) {
        if (control == nullptr || control->GetText().empty()) {
            return UiSize{};
        }
        return manager.MeasureText(control->GetText(), control->Look().fontId);
    };
    for (CControl* control : {agree, privacy, conjunction, eula, tail}) {
        if (control) {
            control->SetTextColour(kConsentGrey);
        }
    }
    // The order follows ConsentTextSizes' fields: sentence, privacy, "and", licence, tail.
    const ConsentTextSizes sizes{measure(agree), measure(privacy), measure(conjunction), measure(eula), measure(tail)};
    const ConsentLinePlacement placement = Compute(sizes);
    Log(3, "[INFO] totalWidth = %d", placement.totalWidth);
    Log(3, "[INFO] firstLineWidth = %d", placement.firstLineWidth);
    Log(3, "[INFO] secondLineWidth = %d", placement.secondLineWidth);

    // No null check is needed here, because the required controls were checked above and the tail
    // is guarded on its own.
    const auto place = [](CControl* control, const UiRect& rect) {
        control->SetFixedXY(UiPoint{rect.left, rect.top});
        control->SetFixedWidth(rect.Width());
        control->SetFixedHeight(rect.Height());
    };
    // The check box's text is cleared, and it is given its 16×16 rect.
    checkBox->SetText(std::wstring());
    place(checkBox, placement.checkBox);
    place(agree, placement.agree);
    place(privacy, placement.privacy);
    place(conjunction, placement.conjunction);
    place(eula, placement.eula);
    if (tail) {
        // Shown again when a language with a tail replaces one without.
        tail->SetVisible(placement.tailVisible);
        if (placement.tailVisible) {
            place(tail, placement.tail);
        }
    }
    return true;
}
