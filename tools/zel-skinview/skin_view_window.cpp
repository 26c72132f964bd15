// The skin viewer's window.
#include "skin_view_window.h"

namespace {

// Where a web page would be shown; the viewer has no browser.
class CWebPagePlaceholder : public CControl {
public:
    using CControl::CControl;
    ControlKind Kind() const override { return ControlKind::Custom; }
};

} // namespace

CSkinViewWindow::CSkinViewWindow(std::wstring skinFile) : skinFile_(std::move(skinFile)) {}

std::unique_ptr<CControl> CSkinViewWindow::CreateControl(const std::wstring& elementName) {
    if (elementName != L"WebBrowserEx") {
        return nullptr;
    }
    auto control = std::make_unique<CWebPagePlaceholder>(elementName);
    control->SetAttribute(L"bkcolor", L"#FFF1F3F4");
    return control;
}
