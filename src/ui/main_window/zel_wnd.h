// The installer's main window: the skin "skin.xml" with its four pages and the
// licence panel, the texts of the current language, the notification-area
// icon and the taskbar signals, and the end of the run. The install run itself
// is the flow's: the window starts it, shows what its observer reports and
// answers its questions with boxes; the clicks go to the window's actions.
// UI thread only, except where a member says otherwise.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "install/install_flow.h"
#include "ui/dialogs/box_owner.h"
#include "ui/dialogs/box_presenter.h"
#include "ui/main_window/desktop_presence.h"
#include "ui/main_window/main_window_actions.h"
#include "ui/main_window/main_window_view.h"
#include "ui/main_window/page_switcher.h"
#include "ui/main_window/progress_display.h"
#include "ui/main_window/run_course.h"
#include "ui/main_window/ui_thread_call.h"
#include "ui/main_window/window_observer.h"
#include "ui/main_window/window_texts.h"
#include "ui/toolkit/folder_chooser.h"
#include "ui/toolkit/window_base.h"

class CMaskWnd;
class LanguageTable;
class ZelMgr;

// What a test replaces; the defaults are the desktop's.
struct ZelWndOptions {
    // The notification area (null: the desktop's status icon and notifications).
    std::unique_ptr<ITrayShell> trayShell;
    // The actions' senders and clocks.
    MainWindowActionsOptions actions;
};

class ZelWnd : public CWindowBase, public IMainWindowView, public IBoxOwner {
public:
    static constexpr UINT kTimerProgress = 1982;
    static constexpr UINT kTimerLicenseLoad = 1988;
    static constexpr UINT kTimerBlink = CTaskbarBlink::kTimerId;
    // A window timer of ours: looks every 100 ms whether the preparation has ended.
    static constexpr UINT_PTR kTimerPreparationWatch = 1991;
    static constexpr int kIconResource = 101;
    static constexpr int kWindowStyle = 0x80B;

    // On the thread that runs the window's loop.
    ZelWnd(ZelMgr& manager, LanguageTable& languages, ZelWndOptions options = {});
    ~ZelWnd() override;

    // Builds the window (class "ZEL", the product name as title), sets its
    // icons and centres it on the screen, hidden; 0 on failure.
    HWND CreateMain(const std::wstring& title);
    // After the message loop: joins the run's workers and sends the end-of-run
    // report. A worker waiting for the window has been answered "not
    // delivered" once the exit began, so none holds the join up.
    void Finish();

    // --- CWindowBase ---------------------------------------------------------
    std::wstring GetWindowClassName() const override;
    std::wstring GetSkinFile() override;
    int GetResourceId() const override { return 133; }
    void InitWindow() override;
    void Notify(TNotify& notify) override;
    void OnClick(TNotify& notify) override;
    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    LRESULT OnNcHitTest(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    LRESULT OnSysCommand(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    void OnMoved(UiPoint clientOrigin, bool byMoveTo) override;
    std::unique_ptr<CControl> CreateControl(const std::wstring& elementName) override;

    // --- IMainWindowView and IBoxOwner --------------------------------------
    HWND Handle() const override { return GetHWND(); }
    ZelMgr& Manager() override { return manager_; }
    LanguageTable& Languages() override { return languages_; }
    CInstallFlow& Flow() override { return *flow_; }
    std::wstring Text(const std::wstring& key) const override;
    CControl* Find(const std::wstring& name) override;
    bool IsPageVisible(MainPage page) const override { return pages_.IsVisible(page); }
    void ShowBeforePage() override;
    void ShowDownloadPage() override;
    void ShowFinishPage() override;
    void ShowFailedPage() override;
    void ShowExtendAera(int kind) override;
    int ClientHeight() const override { return pages_.Height(); }
    int ExtendKind() const override { return pages_.Kind(); }
    std::wstring CompanionText() const override { return companionText_; }
    void setEditInstallFolder(const std::wstring& base) override;
    void OnLanguageChanged() override;
    std::wstring ChooseFolder(const std::wstring& title, const std::wstring& initialFolder) override;
    int ShowMessageBox(int type, const std::wstring& title, const std::wstring& content, const std::wstring& okText,
                       const std::wstring& cancelText, bool keepMask) override;
    int ShowPrivacyBox() override;
    int ShowRedeemBox(const std::wstring& content) override;
    void HideWindow() override;
    void ShowAndCentre() override;
    void RemoveTrayIcon() override;
    void HideToTray() override;
    void UpdateTrayTip(const std::wstring& text) override;
    void SetTaskbarProgress(bool normal, int value) override;
    void KillBlinkTimer() override;
    void StartProgressTimer() override;
    void KillProgressTimer() override;
    bool PostToWindow(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) override;
    void PostExit() override;
    bool ExitRequested() const override { return exitRequested_.load(); }
    bool TrayExitRequested() const override { return course_.TrayExitRequested(); }
    bool IsDownloadPageVisible() const override { return pages_.IsVisible(MainPage::Download); }
    void SetModalBoxOpen(bool open) override { modalOpen_ = open; }
    CMaskWnd* Mask() override { return desktop_.Mask(); }
    bool IsAgreeSelected() const override;
    bool IsPrivacyPostponeMode() const override;
    void RememberBox(HWND) override {}

    // --- the window's own operations -----------------------------------------
    void ApplyTexts();
    void LayoutConsentLine();
    // languages: the product's comma-separated language names.
    void FilterLanglist(const std::wstring& languages);
    void ShowTrayMenu(int x, int y);
    void SetTaskbarBlink(bool full);

    // The state behind the pages, for tests.
    const CTrayPresence& Tray() const { return desktop_.Tray(); }
    const CTaskbarBlink& Blink() const { return desktop_.Blink(); }
    const std::wstring& InitialLanguage() const { return initialLanguage_; }
    bool RightToLeft() const { return rightToLeft_; }
    int LastInstallerPercent() const { return installerPercent_; }
    bool ModalBoxOpen() const { return modalOpen_; }
    const std::wstring& LastRedeemTip() const { return lastRedeemTip_; }
    CMainWindowActions& Actions() { return *actions_; }
    // The controls of the skin that InitWindow looks for (null: the skin lacks it).
    const std::map<std::wstring, CControl*>& Controls() const { return controls_; }

private:
    // The caption band's close button (hidden on the download page when the caption stands in for the mask).
    void ShowCaptionClose(bool visible);
    void FindControls();
    // The window side of the preparation, once the flow's preparation has ended.
    void OnPreparationEnded();
    void OnTimer(TNotify& notify);
    void OnApplyFinish();
    void OnExitInstaller();
    // The exit's clean-up on the window's thread: the desktop launcher, and
    // every wait of the workers ended. The workers are joined by Finish.
    void CloseZEL();
    void SetDirection(bool rightToLeft);

    ZelMgr& manager_;
    LanguageTable& languages_;
    CUiThreadCall ui_;
    CProgressDisplay progress_{*this};
    std::unique_ptr<CMainWindowActions> actions_;
    std::unique_ptr<CWindowObserver> observer_;
    std::unique_ptr<CInstallFlow> flow_;
    CBoxPresenter boxes_{*this};
    CFolderChooser folderChooser_{this};
    CRunCourse course_{*this};
    CPageSwitcher pages_;
    CWindowTexts texts_;
    std::wstring productName_;
    CDesktopPresence desktop_;
    std::map<std::wstring, CControl*> controls_;

    std::wstring initialLanguage_;
    std::wstring companionText_;
    std::wstring lastRedeemTip_;

    int width_ = 600;
    int installerPercent_ = 0;
    bool modalOpen_ = false;
    bool rightToLeft_ = false;
    bool preparationStarted_ = false;
    bool preparationHandled_ = false;
    std::atomic<bool> exitRequested_{false};
};
