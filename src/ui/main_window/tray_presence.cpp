// The notification-area icon, its texts and the balloon progress.
#include "ui/main_window/tray_presence.h"

#include "common/simple_log.h"
#include "i18n/language_table.h"
#include "platform/text_convert.h"

CTrayPresence::CTrayPresence(std::unique_ptr<ITrayShell> shell) : shell_(std::move(shell)) {}

void CTrayPresence::SetTexts(const LanguageTable& languages, const std::wstring& productName) {
    // The texts are copied once, so after a language change SetTexts must run again before
    // balloons and tips follow it.
    readyText_ = languages.GetText(L"TrayIconTip1");
    progressText_ = languages.GetText(L"TrayIconTip2");
    doneText_ = languages.GetText(L"TrayIconTip3");
    menuText_ = languages.GetText(L"TrayMenuTxt");
    productName_ = productName;
}

// Each '%' takes exactly the next character, with no flags or width, so "%02d" writes "2d"; a '%'
// at the very end is dropped.
std::wstring CTrayPresence::Format(const std::wstring& format, const std::vector<std::wstring>& args) {
    std::wstring out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != L'%') {
            out += format[i];
            continue;
        }
        if (i + 1 >= format.size()) {
            break;
        }
        const wchar_t conversion = format[++i];
        if (conversion == L'%') {
            out += L'%';
        } else if ((conversion == L's' || conversion == L'd') && next < args.size()) {
            out += args[next++];
        }
    }
    return out;
}

std::wstring CTrayPresence::BalloonText(MainPage page, int displayed, bool canInstall) {
    // The before and finished pages use only the product name; every other page uses the progress
    // text.
    if (page == MainPage::Before) {
        return Format(readyText_, {productName_});
    }
    if (page == MainPage::Finished) {
        return Format(doneText_, {productName_});
    }
    // The balloon progress only rises, and while installation is held it is capped at 90: 95 gives
    // 90, and a later 95 with installation allowed gives 95.
    if (displayed > balloonProgress_) {
        balloonProgress_ = static_cast<std::uint16_t>(displayed);
    }
    if (balloonProgress_ > 90 && !canInstall) {
        balloonProgress_ = 90;
    }
    return Format(progressText_, {productName_, std::to_wstring(balloonProgress_), L"%"});
}

// Unlike BalloonText, this leaves balloonProgress_ unchanged.
std::wstring CTrayPresence::ProgressTip(int percent) const {
    return Format(progressText_, {productName_, std::to_wstring(percent), L"%"});
}

bool CTrayPresence::Add(const std::wstring& text, const std::wstring& title) {
    // An icon already shown counts as success and shows no second balloon.
    if (shown_) {
        return true;
    }
    // A call from inside a nested loop of a pending addition is refused.
    if (adding_) {
        return false;
    }
    // The balloon is cut to 254 characters, and the icon's tip is cut to 127 from that.
    const std::wstring balloon = text.substr(0, kBalloonTextMax);
    adding_ = true;
    removedWhileAdding_ = false;
    // With no shell nothing is added and the call returns false.
    const bool added = shell_ && shell_->AddIcon(icon_, balloon.substr(0, kTipMax));
    adding_ = false;
    // Remove already called RemoveIcon during the addition; this call takes away the icon that the
    // shell added afterwards.
    if (added && removedWhileAdding_) {
        // The run moved on while the tray took the icon (a failure page came up):
        // the icon goes again and the window stays.
        shell_->RemoveIcon();
    }
    shown_ = added && !removedWhileAdding_;
    if (!shown_) {
        Log(2, "[WARN] tray icon refused; the window stays.");
        return false;
    }
    // The balloon is shown only once the icon is really in the tray.
    shell_->Notify(title.substr(0, kBalloonTitleMax), balloon);
    return true;
}

void CTrayPresence::UpdateTip(const std::wstring& text) {
    if (shown_) {
        shell_->SetTip(text.substr(0, kTipMax));
    }
}

void CTrayPresence::Remove() {
    // During an addition only the flag is set and the shell asked to remove; Add decides shown_.
    if (adding_) {
        removedWhileAdding_ = true;
        if (shell_) {
            shell_->RemoveIcon();
        }
        return;
    }
    if (shown_) {
        shown_ = false;
        shell_->RemoveIcon();
    }
}

void CTrayPresence::ShowMenu(int x, int y) {
    // Without a shell the menu request is ignored.
    if (shell_) {
        shell_->ShowMenu(x, y, menuText_);
    }
}
