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
#include "ui/main_window/main_window_view.h"
#include "ui/main_window/page_switcher.h"
#include "ui/main_window/taskbar_blink.h"
#include "ui/main_window/tray_presence.h"
#include "ui/toolkit/window_base.h"

class LanguageTable;
class ZelMgr;

class ZelWnd : public CWindowBase, public IMainWindowView {
public:
    static constexpr UINT kTimerProgress = 1982;
    static constexpr UINT kTimerLicenseLoad = 1988;
    static constexpr UINT kTimerBlink = CTaskbarBlink::kTimerId;
    // A window timer of ours: looks every 100 ms whether the preparation has ended.
    static constexpr UINT_PTR kTimerPreparationWatch = 1991;
    static constexpr int kIconResource = 101;
    static constexpr int kWindowStyle = 0x80B;

    // trayShell: the desktop's notification area (null: the real one).
    ZelWnd(ZelMgr& manager, LanguageTable& languages, std::unique_ptr<ITrayShell> trayShell = nullptr);
    ~ZelWnd() override;

    // Builds the window (class "ZEL", the product name as title), sets its
    // icons and centres it on the screen, hidden; 0 on failure.
    HWND CreateMain(const std::wstring& title);
    // After the message loop: joins the run's workers and sends the end-of-run
    // report. The loop must have ended: a worker waiting for the window is
    // answered "not delivered" only once the loop has quit.
    void Finish();

    // --- CWindowBase ---------------------------------------------------------
    std::wstring GetWindowClassName() const override;
    std::wstring GetSkinFile() override;
    int GetResourceId() const override { return 133; }
    void InitWindow() override;
    void Notify(TNotify& notify) override;
    void OnClick(TNotify& notify) override;
    LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    LRESULT OnNcHitTest(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    LRESULT OnSysCommand(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    std::unique_ptr<CControl> CreateControl(const std::wstring& elementName) override;

    // --- IMainWindowView -----------------------------------------------------
    HWND Handle() const override { return GetHWND(); }
    ZelMgr& Manager() override { return manager_; }
    LanguageTable& Languages() override { return languages_; }
    CInstallFlow& Flow() override { return *flow_; }
    std::wstring Text(const std::wstring& key) const override;
    CControl* Find(const std::wstring& name) override;
    bool IsPageVisible(MainPage page) const override;
    void ShowBeforePage() override;
    void ShowDownloadPage() override;
    void ShowFinishPage() override;
    void ShowFailedPage() override;
    void ShowExtendAera(int kind) override;
    int ClientHeight() const override { return pages_.Height(); }
    int ExtendKind() const override { return pages_.Kind(); }
    std::wstring CompanionText() const override { return companionText_; }
    void setEditInstallFolder(const std::wstring& base) override;
    int ShowMessageBox(int type, const std::wstring& title, const std::wstring& content, const std::wstring& okText,
                       const std::wstring& cancelText, bool keepMask) override;
    int ShowPrivacyBox() override;
    int ShowRedeemBox(const std::wstring& content) override;
    void HideWindow() override;
    void ShowAndCentre() override;
    void RemoveTrayIcon() override;
    void SetTaskbarProgress(bool normal, int value) override;
    void KillBlinkTimer() override;
    void StartProgressTimer() override;
    void KillProgressTimer() override;
    bool PostToWindow(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) override;
    void PostExit() override;
    bool ExitRequested() const override { return exitRequested_.load(); }
    bool TrayExitRequested() const override { return trayExit_.load(); }

    // --- the window's own operations -----------------------------------------
    void ApplyTexts();
    void LayoutConsentLine();
    // languages: the product's comma-separated language names.
    void FilterLanglist(const std::wstring& languages);
    // The user chose a language: every text again, the direction of the texts,
    // and the choice stored for the download.
    void ChangeLanguage(const std::wstring& name);
    void HideToTray();
    // The finished page's start: the flow has started the product already when
    // the run succeeded; startProduct asks for it again (a click on btn_run).
    void ExecuteRunProduct(bool startProduct);
    void ShowTrayMenu(int x, int y);
    void SetTaskbarBlink(bool full);

    // For tests and the actions: the state behind the pages.
    const CTrayPresence& Tray() const { return *tray_; }
    const CTaskbarBlink& Blink() const { return blink_; }
    const std::wstring& InitialLanguage() const { return initialLanguage_; }
    bool RightToLeft() const { return rightToLeft_; }
    int LastInstallerPercent() const { return installerPercent_; }
    bool ModalBoxOpen() const { return modalOpen_; }
    // The last redeem result tip shown over the download page.
    const std::wstring& LastRedeemTip() const { return lastRedeemTip_; }
    // The controls of the skin that InitWindow looks for, and whether each was found.
    const std::map<std::wstring, CControl*>& Controls() const { return controls_; }

private:
    // The flow with the window's observer, and the actions of the clicks.
    void CreateRun();
    void RunAction(TNotify& notify);
    bool PreparationEnded() const;
    void ShowProgress(const ProgressView& view);
    void ShowMask(bool visible);
    void PopRedeemTip(const std::wstring& text);
    void BringToFront();
    void FindControls();
    // The window side of the preparation, once the flow's preparation has ended.
    void OnPreparationEnded();
    void OnTimer(TNotify& notify);
    void OnBlinkTick();
    void OnTrayNotify(WPARAM id, LPARAM event);
    void OnTrayExit();
    void OnInstallSuccess();
    void OnApplyFinish(WPARAM wParam);
    void OnExitInstaller();
    // The exit's clean-up on the window's thread: the desktop launcher and the
    // end of the workers' waits. The workers are joined by Finish.
    void CloseZEL();
    void SetDirection(bool rightToLeft);
    void RestoreFromTray();

    ZelMgr& manager_;
    LanguageTable& languages_;
    std::unique_ptr<IInstallObserver> observer_;
    std::unique_ptr<CInstallFlow> flow_;
    std::unique_ptr<CTrayPresence> tray_;
    CTaskbarBlink blink_;
    CPageSwitcher pages_;
    std::map<std::wstring, CControl*> controls_;

    std::wstring productBrand_;
    int productId_ = 0;
    std::wstring productName_;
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
    std::atomic<bool> trayExit_{false};
};
