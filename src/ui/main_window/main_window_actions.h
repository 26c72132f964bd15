// What the installer window does when the user clicks, types or chooses: the
// buttons of every page, the close decisions with the retention offer, the
// start of the installation with its checks, the folder choice, the links, the
// language list and the error report. Everything runs on the window's thread,
// through IMainWindowView.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/main_window/error_report_sender.h"
#include "ui/main_window/redeem_apply_worker.h"

class IMainWindowView;
struct TNotify;

struct MainWindowActionsOptions {
    // The support ticket's sender; empty: CSupportReporter.
    CErrorReportSender::Send sendTicket;
    // Milliseconds of a steady clock, for the ticket's duration; empty: the real one.
    std::function<std::int64_t()> clockMs;
    // The retention offer's application; empty: the manager's retention client.
    CRedeemApplyWorker::Apply applyRetention;
};

class CMainWindowActions {
public:
    // The waits for the preparation worker.
    static constexpr int kShortPreparationWaitMs = 500;
    static constexpr int kInstallPreparationWaitMs = 5000;

    explicit CMainWindowActions(IMainWindowView& view, MainWindowActionsOptions options = {});
    // Waits for the retention request, if one still runs.
    ~CMainWindowActions();
    CMainWindowActions(const CMainWindowActions&) = delete;
    CMainWindowActions& operator=(const CMainWindowActions&) = delete;

    // A "click" notification, by the sender's name.
    void OnClick(TNotify& notify);
    void OnClick(const std::wstring& controlName);
    // Any other notification: "itemselect" from cmb_language, "textchanged" from
    // edit_contact; false when it is not one of these.
    bool OnNotify(TNotify& notify);

    // btn_close: the close decision tree of the visible page.
    void OnClose();
    // The retention offer on close: -1 none shown, 1 the user goes on installing,
    // 2 the user gave the offer up.
    int ShowRedeem();
    // The checks of a click on "install" (on this thread, their questions as
    // boxes), then WM_DOWNLOAD_START.
    void StartInstall();
    bool CheckInstallPath();
    bool CheckAdminPath(const std::wstring& path);
    // The folder chooser; a folder the rules allow becomes the install folder.
    void SelectInstallFolder();
    void SendErrorReport();
    // A licence or privacy link: the address in the browser, or the licence
    // panel of kind (2 licence, 3 privacy) toggled when there is none.
    void LinkAction(const std::wstring& url, int kind);
    // cmb_language chose a language.
    void OnLanguageSelected();
    // edit_contact changed: btn_send_report only for a non-blank contact.
    void OnContactChanged();

    // WM_DOWNLOAD_START: the download page, the language of this moment for the
    // installers, the download worker and the progress timer.
    void OnDownloadStart();
    // The installed run: the finished page, then ExecuteRunProduct.
    void OnInstallSuccess();
    // The window's side of starting the product (the run started it already):
    // the window hidden and the program ended.
    void ExecuteRunProduct();

    // The language the window started with (after the product's list filtered
    // it); a different one at the download start is reported.
    void SetInitialLanguage(const std::wstring& name) { initialLanguage_ = name; }

private:
    bool IsConsentGiven();
    bool IsPrivacyMode();
    // The install folder shown again after a check or a choice changed it.
    void RefreshInstallFolder();
    std::wstring CurrentLanguageCode();

    IMainWindowView& view_;
    CRedeemApplyWorker::Apply applyRetention_;
    // Made on the first offer that needs it: the view's manager is not asked
    // for while the window is being built.
    std::unique_ptr<CRedeemApplyWorker> redeem_;
    CErrorReportSender report_;
    std::wstring initialLanguage_;
};
