// The folder chooser: a modal dialog over a window in which the user picks a
// local folder or types its path. UI thread only.
//
// The dialog runs in a child process (as the desktop user when this process is
// root), never in this process; Choose waits for it on the thread's message
// loop, which keeps running meanwhile.
#pragma once

#include <memory>
#include <string>

class CWindowBase;

class CFolderChooser {
public:
    // owner: the window the dialog stays above (null: none).
    explicit CFolderChooser(CWindowBase* owner);
    ~CFolderChooser(); // an open dialog ends as cancelled
    CFolderChooser(const CFolderChooser&) = delete;
    CFolderChooser& operator=(const CFolderChooser&) = delete;

    // Runs the dialog, titled title, opened on startFolder (empty, or not a
    // folder: the chooser's own start). Returns the chosen folder's absolute
    // path, without a trailing "/" unless it is "/". Empty when the user
    // cancelled or closed the dialog, when the choice is not an absolute path
    // shorter than PATH_MAX in plain text, when the dialog could not be shown,
    // when the owner window went away, when the thread's loop was asked to quit
    // meanwhile, or when this chooser's dialog is open already. The path is only
    // what the user chose: the caller checks it before it uses it.
    std::wstring Choose(const std::wstring& title, const std::wstring& startFolder);

    // Ends an open dialog as cancelled (its Choose returns empty).
    void Cancel();

    // Tests: the id of the dialog's process while it is open (-1 otherwise).
    int DialogProcessId() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
