// What the main window's actions and its install supervision ask of the
// window: pages, heights, boxes, controls and its messages. ZelWnd implements
// it; the actions and the observer of the install run only talk to it, on the
// window's thread (PostToWindow excepted: any thread may post).
#pragma once

#include <string>

#include "platform/message_types.h"

class CControl;
class CInstallFlow;
class CPaintManager;
class LanguageTable;
class ZelMgr;

// The pages of the main window.
enum class MainPage {
    Before,
    Download,
    Finished,
    Failed,
};

// The heights of the client area.
constexpr int kHeightCollapsed = 400;
constexpr int kHeightSettings = 440;
constexpr int kHeightSettingsWithOffer = 472;
constexpr int kHeightLicence = 536;

// Message box types.
constexpr int kBoxInformation = 0;
constexpr int kBoxWarning = 1;
constexpr int kBoxError = 2;
constexpr int kBoxPlain = 3; // no icon, no type title

// Modal box results.
constexpr int kBoxResultOutside = 0; // closed from outside (the window is going away)
constexpr int kBoxResultOk = 1;
constexpr int kBoxResultCancel = 2;
constexpr int kBoxResultClose = 8;

class IMainWindowView {
public:
    virtual ~IMainWindowView() = default;

    virtual HWND Handle() const = 0;
    virtual ZelMgr& Manager() = 0;
    virtual LanguageTable& Languages() = 0;
    virtual CInstallFlow& Flow() = 0;
    // A text of the language table; the key itself when it is missing.
    virtual std::wstring Text(const std::wstring& key) const = 0;
    // A control of the skin by name; null when the skin lacks it.
    virtual CControl* Find(const std::wstring& name) = 0;

    virtual bool IsPageVisible(MainPage page) const = 0;
    virtual void ShowBeforePage() = 0;
    virtual void ShowDownloadPage() = 0;
    virtual void ShowFinishPage() = 0;
    virtual void ShowFailedPage() = 0;
    // 0 collapse, 1 settings, 2 licence, 3 privacy policy.
    virtual void ShowExtendAera(int kind) = 0;
    virtual int ClientHeight() const = 0;
    virtual int ExtendKind() const = 0;
    // The companion offer's text (empty when there is none to show).
    virtual std::wstring CompanionText() const = 0;
    virtual void setEditInstallFolder(const std::wstring& base) = 0;
    // The language table's current language has changed: every text of the
    // window (controls, consent line, tray texts, title, direction) again.
    virtual void OnLanguageChanged() = 0;
    // The folder chooser owned by the window (title: a text, already looked
    // up); the chosen folder, or empty when the user cancelled.
    virtual std::wstring ChooseFolder(const std::wstring& title, const std::wstring& initialFolder) = 0;

    // Modal boxes on the window's thread; see kBox*. Titles and button texts
    // are texts, already looked up (empty: none).
    virtual int ShowMessageBox(int type, const std::wstring& title, const std::wstring& content,
                               const std::wstring& okText, const std::wstring& cancelText, bool keepMask) = 0;
    virtual int ShowPrivacyBox() = 0;
    virtual int ShowRedeemBox(const std::wstring& content) = 0;

    // Hides or shows the window (and the mask with it).
    virtual void HideWindow() = 0;
    virtual void ShowAndCentre() = 0;
    virtual void RemoveTrayIcon() = 0;
    // The notification-area icon with its balloon, the window hidden while it shows.
    virtual void HideToTray() = 0;
    // The icon's tool tip, while the icon shows.
    virtual void UpdateTrayTip(const std::wstring& text) = 0;
    // Normal progress with value (0..100), or the error state.
    virtual void SetTaskbarProgress(bool normal, int value) = 0;
    virtual void KillBlinkTimer() = 0;
    virtual void StartProgressTimer() = 0;
    virtual void KillProgressTimer() = 0;
    // Thread-safe.
    virtual bool PostToWindow(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) = 0;
    // The exit sequence: posts WM_EXIT_INSTALLER.
    virtual void PostExit() = 0;
    virtual bool ExitRequested() const = 0;
    virtual bool TrayExitRequested() const = 0;
};
