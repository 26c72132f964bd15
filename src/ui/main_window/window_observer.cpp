// The install run's questions, progress and end, shown by the installer window.
#include "ui/main_window/window_observer.h"

#include "analytics/track/track_report.h"
#include "common/path_utils.h"
#include "common/simple_log.h"
#include "install/zel_mgr.h"
#include "platform/text_convert.h"
#include "ui/main_window/main_window_messages.h"
#include "ui/main_window/main_window_view.h"
#include "ui/main_window/progress_display.h"
#include "ui/main_window/text_template.h"
#include "ui/main_window/ui_thread_call.h"

CWindowObserver::CWindowObserver(IMainWindowView& view, CUiThreadCall& ui, CProgressDisplay& progress,
                                 CMainWindowActions&)
    : view_(view), ui_(ui), progress_(progress) {}

// Every box starts as a warning that keeps the mask, and each case sets only the texts its
// question uses, so a title or button text a case leaves unset stays empty. NotEnoughSpace joins
// its two texts with one space. ProductRunning fills the running tip with the file name of
// question.path, passing kRunningTipMax (255) as the limit.
MessageBoxRequest CWindowObserver::BoxFor(const QuestionInfo& question,
                                          const std::function<std::wstring(const std::wstring&)>& text,
                                          bool privacyMode) {
    MessageBoxRequest box;
    box.type = kBoxWarning;
    switch (question.question) {
    case Question::NotSupported32Bit:
        box.title = text(L"install_error");
        box.content = text(L"not_support_x86");
        break;
    case Question::AdminPathRefused:
        box.content = text(L"tipmsg_adminpath");
        box.okText = text(L"ok");
        box.cancelText = text(L"cancel");
        break;
    case Question::FolderNotWritable:
        box.title = text(L"install_error");
        box.content = text(L"unavailable_dir_tip");
        box.okText = text(L"change_install_location");
        box.keepMask = false;
        break;
    case Question::NotEnoughSpace:
        box.title = text(L"install_error");
        box.content = text(L"not_enough_disk_space") + L" " + text(L"change_dir_or_clean_disk");
        box.okText = text(L"change_install_location");
        box.cancelText = text(L"clean_disk");
        box.keepMask = false;
        break;
    case Question::DiskFullDuringDownload:
        box.title = text(L"install_error");
        box.content = text(L"not_enough_disk_space");
        box.okText = text(L"clean_disk");
        break;
    case Question::ProductRunning:
        box.content =
            CTextTemplate::Fill(text(L"product_is_running_tip"), {GetFileName(question.path)}, kRunningTipMax);
        box.okText = text(L"ok");
        break;
    case Question::AlreadyInstalled:
        box.content = text(L"tipmsg_installed");
        box.okText = text(L"ok");
        box.cancelText = text(L"cancel");
        // In privacy mode the already-installed box drops the mask; otherwise it keeps it like the
        // other boxes.
        box.keepMask = !privacyMode;
        break;
    case Question::InstallFolderMissing:
        box.type = kBoxError;
        box.content = text(L"errmsg_pathnoexist");
        box.okText = text(L"ok");
        break;
    }
    return box;
}

Answer CWindowObserver::AnswerFor(Question question, int boxResult) {
    // kBoxResultOutside reaches here when Ask's call did not run, or when the box itself returned
    // it. It is checked before any question, so it always gives Stop.
    if (boxResult == kBoxResultOutside) {
        // The window is going away: nothing may go on to create folders or install.
        return Answer::Stop;
    }
    switch (question) {
    case Question::FolderNotWritable:
        // The ok button is labelled change_install_location, so ok gives ChangeLocation. Any other
        // result, such as the box's close, gives Close.
        return boxResult == kBoxResultOk ? Answer::ChangeLocation : Answer::Close;
    case Question::NotEnoughSpace:
        if (boxResult == kBoxResultOk) {
            return Answer::ChangeLocation;
        }
        // The cancel button carries the clean_disk text, so cancel gives CleanDisk. For example,
        // ok gives ChangeLocation, cancel gives CleanDisk, and anything else gives Close.
        return boxResult == kBoxResultCancel ? Answer::CleanDisk : Answer::Close;
    case Question::DiskFullDuringDownload:
        return boxResult == kBoxResultOk ? Answer::CleanDisk : Answer::Close;
    case Question::AlreadyInstalled:
        return boxResult == kBoxResultOk ? Answer::Ok : Answer::Cancel;
    case Question::ProductRunning:
        return boxResult == kBoxResultOk ? Answer::Ok : Answer::Close;
    // These three give Close whatever the box returned, even AdminPathRefused, whose box shows a
    // cancel button.
    case Question::NotSupported32Bit:
    case Question::AdminPathRefused:
    case Question::InstallFolderMissing:
        return Answer::Close;
    }
    // Reached only for a Question value that none of the cases above names.
    return Answer::Close;
}

Answer CWindowObserver::Ask(const QuestionInfo& question) {
    // It starts at Outside, so a box that never came up maps through AnswerFor to Stop.
    int result = kBoxResultOutside;
    // The call captures question and result by reference. This holds because Run returns only once
    // the call has run on the window's thread or was not delivered; it never leaves the call
    // queued.
    const bool ran = ui_.Run([&] {
        const bool privacy = view_.Manager().Product().PrivacyPost == L"1";
        const MessageBoxRequest box = BoxFor(
            question, [this](const std::wstring& key) { return view_.Text(key); }, privacy);
        result = view_.ShowMessageBox(box.type, box.title, box.content, box.okText, box.cancelText, box.keepMask);
    });
    // When the call did not run, result is set back to Outside, so a refused or undelivered call
    // always answers Stop.
    if (!ran) {
        result = kBoxResultOutside;
    }
    const Answer answer = AnswerFor(question.question, result);
    Log(3, "[INFO] window question=[%s], box ret=[%d], answer=[%s].", QuestionName(question.question), result,
        AnswerName(answer));
    return answer;
}

std::wstring CWindowObserver::ChooseInstallFolder(const std::wstring& current) {
    std::wstring chosen;
    // Run's result is ignored. A call that did not run leaves chosen empty, and the caller gets
    // that empty path.
    ui_.Run([&] { chosen = view_.ChooseFolder(view_.Text(L"SelectFolderTip"), current); });
    return chosen;
}

void CWindowObserver::OnPhase(InstallPhase phase) {
    Log(3, "[INFO] window, run phase=[%s].", InstallPhaseName(phase));
}

// The view is handed on on the caller's thread, with no hop through ui_.
void CWindowObserver::OnProgressView(const ProgressView& view) {
    progress_.Show(view);
}

void CWindowObserver::OnOutcome(const InstallOutcome& outcome) {
    // The outcome is captured by value, so the post does not depend on the caller's reference.
    // Once ui_ refuses, the post is not queued, or it is dropped unrun when it comes up.
    if (!ui_.Post([this, outcome] { ShowOutcome(outcome); })) {
        Log(2, "[WARN] window, run outcome=[%d] not shown: the window is closing.", static_cast<int>(outcome.kind));
    }
}

void CWindowObserver::OnResumeRefused() {
    // Post's result is ignored. A refused post leaves the window on whatever page it shows.
    ui_.Post([this] {
        Log(3, "[INFO] window, resumed download refused: back to the before page.");
        view_.KillProgressTimer();
        view_.ShowBeforePage();
        view_.setEditInstallFolder(view_.Manager().GetRunConfig().InstallPath);
    });
}

void CWindowObserver::ShowOutcome(const InstallOutcome& outcome) {
    switch (outcome.kind) {
    case InstallOutcomeKind::Installed:
        // The window's install-success path: the finished page and the window's
        // side of starting the product (CMainWindowActions::OnInstallSuccess),
        // or its privacy-postpone variant.
        view_.PostToWindow(WM_INSTALL_SUCCESS);
        return;
    case InstallOutcomeKind::DownloadFailed:
    case InstallOutcomeKind::InstallFailed:
        // When the user chose exit from the tray menu, a failed run ends the program with
        // closetype 1 instead of showing the failed page.
        if (view_.TrayExitRequested()) {
            Log(3, "[INFO] ZelWnd OnFinished, tray exit.");
            SetReportField("closetype", 1);
            view_.PostExit();
            return;
        }
        // Otherwise the window leaves the notification area, is centred, and shows the failed page
        // with the taskbar progress cleared (normal false, value 0).
        view_.RemoveTrayIcon();
        view_.ShowAndCentre();
        view_.ShowFailedPage();
        view_.SetTaskbarProgress(false, 0);
        return;
    case InstallOutcomeKind::Cancelled:
    case InstallOutcomeKind::Stopped:
        // The run set the close type (11 cancelled, 12 or 3 stopped).
        view_.PostExit();
        return;
    // These kinds change nothing in the window.
    case InstallOutcomeKind::Interrupted:
    case InstallOutcomeKind::None:
        return;
    }
}
