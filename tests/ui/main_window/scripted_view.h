// A main window without a screen for the actions' tests: real controls by name,
// the pages and heights as plain values, every box recorded and answered from a
// script, and a real install flow (no download engine) with the window's
// observer, so questions travel the same way as in the window.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "i18n/language_table.h"
#include "install/install_flow.h"
#include "install/zel_mgr.h"
#include "ui/main_window/main_window_actions.h"
#include "ui/main_window/main_window_messages.h"
#include "ui/main_window/main_window_view.h"
#include "ui/main_window/progress_display.h"
#include "ui/main_window/ui_thread_call.h"
#include "ui/main_window/window_observer.h"
#include "ui/toolkit/control.h"

// Holds the arguments of one ShowMessageBox call, in parameter order; BoxContents reads only
// content.
struct RecordedBox {
    int type = 0;
    std::wstring title;
    std::wstring content;
    std::wstring okText;
    std::wstring cancelText;
    bool keepMask = false;
};

// Public members are either script fields, set before the actions run, or record fields, read
// after. The IMainWindowView overrides read and write these fields in place of a screen.
class CScriptedView : public IMainWindowView {
public:
    // installBase: an existing folder the installation may use.
    CScriptedView(const std::wstring& installBase, MainWindowActionsOptions options = {}, int productId = 4711);
    ~CScriptedView() override;

    // ---- script ----
    std::deque<int> boxAnswers; // answers in order; none left: kBoxResultOutside
    // The privacy and redeem boxes default to cancel, so a test that sets nothing sees both
    // refused.
    int privacyAnswer = kBoxResultCancel;
    int redeemAnswer = kBoxResultCancel;
    std::wstring chosenFolder;
    // The view starts on the before page with the collapsed height, the same starting state the
    // skin tests check for the real window.
    MainPage page = MainPage::Before;
    int height = kHeightCollapsed;
    int extendKind = 0;
    std::wstring companionText;
    // Handle returns this value; tests that need a real message target give ui_ a window through
    // Ui().SetWindow instead.
    HWND handle = 0;
    bool exitRequested = false;
    bool trayExitRequested = false;
    // Read by Text(); a key missing here is returned unchanged.
    std::map<std::wstring, std::wstring> texts;

    // ---- record ----
    std::vector<RecordedBox> boxes;
    // Entries that carry an argument are recorded as the name, a colon and the argument, for
    // example "ChooseFolder:" followed by the title.
    std::vector<std::wstring> calls; // "ShowBeforePage", "HideWindow", "PostExit", "privacy", "redeem" ...
    // Message ids passed to PostToWindow, in order of posting.
    std::vector<UINT> posted;
    // Every kind passed to ShowExtendAera, kept even when extendKind stores it differently (1
    // becomes 0).
    std::vector<int> extendCalls;
    std::wstring trayTip;
    // Stays -1 until SetTaskbarProgress is first called.
    int taskbarValue = -1;
    bool taskbarNormal = true;
    bool Called(const std::wstring& name) const;
    std::vector<std::wstring> BoxContents() const;

    // ---- parts ----
    CControl* Add(std::unique_ptr<CControl> control);
    void SetAgreed(bool agreed);
    // These dereference pointers set in the constructor, so they are valid for the view's whole
    // lifetime.
    CMainWindowActions& Actions() { return *actions_; }
    CWindowObserver& Observer() { return *observer_; }
    // ui_ has no window until a test calls SetWindow; until then a call from another thread cannot
    // be carried.
    CUiThreadCall& Ui() { return ui_; }

    // ---- IMainWindowView ----
    HWND Handle() const override { return handle; }
    ZelMgr& Manager() override { return manager_; }
    LanguageTable& Languages() override { return languages_; }
    CInstallFlow& Flow() override { return *flow_; }
    // A language text: texts[key], else the key itself.
    std::wstring Text(const std::wstring& key) const override;
    CControl* Find(const std::wstring& name) override;
    bool IsPageVisible(MainPage shown) const override { return page == shown; }
    void ShowBeforePage() override;
    void ShowDownloadPage() override;
    void ShowFinishPage() override;
    void ShowFailedPage() override;
    void ShowExtendAera(int kind) override;
    int ClientHeight() const override { return height; }
    int ExtendKind() const override { return extendKind; }
    std::wstring CompanionText() const override { return companionText; }
    void setEditInstallFolder(const std::wstring& base) override;
    void OnLanguageChanged() override { calls.push_back(L"OnLanguageChanged"); }
    std::wstring ChooseFolder(const std::wstring& title, const std::wstring& initialFolder) override;
    int ShowMessageBox(int type, const std::wstring& title, const std::wstring& content, const std::wstring& okText,
                       const std::wstring& cancelText, bool keepMask) override;
    int ShowPrivacyBox() override;
    int ShowRedeemBox(const std::wstring& content) override;
    void HideWindow() override { calls.push_back(L"HideWindow"); }
    void ShowAndCentre() override { calls.push_back(L"ShowAndCentre"); }
    void RemoveTrayIcon() override { calls.push_back(L"RemoveTrayIcon"); }
    void HideToTray() override { calls.push_back(L"HideToTray"); }
    void UpdateTrayTip(const std::wstring& text) override { trayTip = text; }
    void SetTaskbarProgress(bool normal, int value) override;
    void KillBlinkTimer() override { calls.push_back(L"KillBlinkTimer"); }
    void StartProgressTimer() override { calls.push_back(L"StartProgressTimer"); }
    void KillProgressTimer() override { calls.push_back(L"KillProgressTimer"); }
    // Always returns true and only records the message id.
    bool PostToWindow(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) override;
    void PostExit() override { calls.push_back(L"PostExit"); }
    bool ExitRequested() const override { return exitRequested; }
    bool TrayExitRequested() const override { return trayExitRequested; }

private:
    // Declared first, so it is destroyed last, after flow_, which was built with a reference to
    // it.
    ZelMgr manager_{nullptr};
    LanguageTable languages_;
    CUiThreadCall ui_;
    // Keyed by insertion number, not by name; names are looked up by scanning.
    std::map<std::wstring, std::unique_ptr<CControl>> controls_;
    std::unique_ptr<CProgressDisplay> progress_;
    std::unique_ptr<CMainWindowActions> actions_;
    std::unique_ptr<CWindowObserver> observer_;
    // Declared last, so it is destroyed first among the built parts.
    std::unique_ptr<CInstallFlow> flow_;
};
