// The folder chooser: a modal dialog over a window in which the user picks a
// local folder or types its path. UI thread only.
#pragma once

#include <memory>
#include <string>

class CWindowBase;
typedef struct _GtkWidget GtkWidget;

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
    // cancelled or closed the dialog, when the choice is not a local path that
    // reads as text, when the owner window went away, when the thread's loop
    // was asked to quit meanwhile, or when this chooser's dialog is open already.
    std::wstring Choose(const std::wstring& title, const std::wstring& startFolder);

    // Ends an open dialog as cancelled (its Choose returns empty).
    void Cancel();

    // Tests: the dialog's window while it is open (null otherwise).
    GtkWidget* DialogWidget() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
