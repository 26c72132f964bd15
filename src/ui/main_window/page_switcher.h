// The main window's pages and the area below them: which page containers are
// shown for each page, and the settings, licence and collapsed states of the
// lower area with the client height each one takes.
#pragma once

#include <functional>

#include "ui/main_window/main_window_view.h"

class CPaintManager;

class CPageSwitcher {
public:
    // resize: sets the window's client height (the width stays).
    CPageSwitcher(CPaintManager& manager, std::function<void(int)> resize);

    bool IsVisible(MainPage page) const;
    // The page containers of a page; the height becomes 400 except for the
    // failed page, which keeps it. The lower area folds first when it is open.
    void Show(MainPage page);
    // 0 collapse, 1 settings (settingsHeight: 440, or 472 with the companion
    // offer), 2 licence, 3 privacy policy; other kinds change nothing.
    void Extend(int kind, int settingsHeight);

    int Height() const { return height_; }
    void SetHeight(int height) { height_ = height; }
    int Kind() const { return kind_; }

private:
    void SetVisible(const wchar_t* name, bool visible);
    void Resize(int height);

    CPaintManager& manager_;
    std::function<void(int)> resize_;
    int height_ = 0;
    int kind_ = 0;
};
