// The window in the notification area: the icon with its tip, the balloon
// shown when the window hides there, the one-item menu, and the texts of the
// three states (ready, installing with a percentage, installed).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/main_window/main_window_view.h"
#include "ui/main_window/tray_shell.h"

class LanguageTable;

class CTrayPresence {
public:
    static constexpr UINT kIconId = 101;
    static constexpr UINT kExitCommand = 520;
    static constexpr std::size_t kBalloonTextMax = 254;
    static constexpr std::size_t kBalloonTitleMax = 62;
    static constexpr std::size_t kTipMax = 127;

    explicit CTrayPresence(std::unique_ptr<ITrayShell> shell);
    // The desktop's side, when it could not be given at construction.
    void SetShell(std::unique_ptr<ITrayShell> shell) { shell_ = std::move(shell); }
    bool HasShell() const { return shell_ != nullptr; }

    // The icon's picture (PNG).
    void SetIcon(std::vector<std::uint8_t> png) { icon_ = std::move(png); }
    // The tray texts of the current language and the product's name.
    void SetTexts(const LanguageTable& languages, const std::wstring& productName);

    // The balloon text of a hide on this page. On the download page the balloon
    // progress follows the displayed progress up, and stays at 90 at most while
    // the installation is held.
    std::wstring BalloonText(MainPage page, int displayed, bool canInstall);
    // The tick's tip: installing, with the shown progress.
    std::wstring ProgressTip(int percent) const;

    // Shows the icon with a balloon unless it is shown already; whether it is shown.
    bool Add(const std::wstring& text, const std::wstring& title);
    // Only while shown.
    void UpdateTip(const std::wstring& text);
    void Remove();
    bool Shown() const { return shown_; }
    void ShowMenu(int x, int y);
    int BalloonProgress() const { return balloonProgress_; }
    const std::wstring& MenuText() const { return menuText_; }

    // A language text with its %s and %d conversions filled in order from args
    // (each an already formatted text); "%%" is a percent sign, any other
    // conversion or a missing argument leaves nothing. The texts come from a
    // resource, but are never handed to printf.
    static std::wstring Format(const std::wstring& format, const std::vector<std::wstring>& args);

private:
    std::unique_ptr<ITrayShell> shell_;
    std::vector<std::uint8_t> icon_;
    std::wstring readyText_;
    std::wstring progressText_;
    std::wstring doneText_;
    std::wstring menuText_;
    std::wstring productName_;
    std::uint16_t balloonProgress_ = 0;
    bool shown_ = false;
    // The icon is being added (the shell may run a nested loop while it waits
    // for the tray); a removal meanwhile cancels the addition.
    bool adding_ = false;
    bool removedWhileAdding_ = false;
};
