// The window zel-skinview renders: any layout of the skin, with a stand-in
// for the web browser elements so that their place shows.
#pragma once

#include <memory>
#include <string>

#include "ui/toolkit/window_base.h"

class CSkinViewWindow : public CWindowBase {
public:
    explicit CSkinViewWindow(std::wstring skinFile);

    std::wstring GetWindowClassName() const override { return L"zel_skinview"; }
    std::wstring GetSkinFile() override { return skinFile_; }
    // WebBrowserEx: an empty custom control in a light grey, where the page would be.
    std::unique_ptr<CControl> CreateControl(const std::wstring& elementName) override;

private:
    std::wstring skinFile_;
};
