// The installer window as the install run's view: the run's questions become
// the window's message boxes (asked on the window's thread, whatever thread
// asks), its progress goes to the download page, and its end becomes a page
// or the end of the program.
#pragma once

#include <functional>
#include <string>

#include "install/install_observer.h"

class CMainWindowActions;
class CProgressDisplay;
class CUiThreadCall;
class IMainWindowView;

// One message box: its type (kBox*), texts already looked up, and whether it
// keeps the download page's mask (and so offers its close button).
struct MessageBoxRequest {
    int type = 0;
    std::wstring title;
    std::wstring content;
    std::wstring okText;
    std::wstring cancelText;
    bool keepMask = true;
};

class CWindowObserver : public IInstallObserver {
public:
    static constexpr std::size_t kRunningTipMax = 255;

    // The actions are not called from here: an installed run goes through the
    // window's WM_INSTALL_SUCCESS, which hands it to them.
    CWindowObserver(IMainWindowView& view, CUiThreadCall& ui, CProgressDisplay& progress, CMainWindowActions&);

    void OnPhase(InstallPhase phase) override;
    // On the window's thread (the progress timer ticks the run).
    void OnProgressView(const ProgressView& view) override;
    // Any thread: the window's side runs later on the window's thread.
    void OnOutcome(const InstallOutcome& outcome) override;
    // Any thread: back to the before page, where the user may try again.
    void OnResumeRefused() override;
    // Any thread; blocks until answered. A box the window could not show (it is
    // closing) answers Close.
    Answer Ask(const QuestionInfo& question) override;
    std::wstring ChooseInstallFolder(const std::wstring& current) override;

    // The box a question is asked with. text looks a language key up.
    static MessageBoxRequest BoxFor(const QuestionInfo& question,
                                    const std::function<std::wstring(const std::wstring&)>& text, bool privacyMode);
    // What a box's result (kBoxResult*) answers to the question.
    static Answer AnswerFor(Question question, int boxResult);

    // The window's side of an ended run, on the window's thread.
    void ShowOutcome(const InstallOutcome& outcome);

private:
    IMainWindowView& view_;
    CUiThreadCall& ui_;
    CProgressDisplay& progress_;
};
