// The installer's entry in the desktop's launcher (a dock or task bar):
// its progress bar and its call for attention, announced as launcher-entry
// signals on the desktop user's session bus. Best effort: without a bus the
// calls do nothing, and none waits. Use from one thread, which runs a message loop.
#pragma once

#include <memory>
#include <string>

class CLauncherEntry {
public:
    // desktopFileId: the name of the installer's desktop file ("zel.desktop").
    explicit CLauncherEntry(std::string desktopFileId);
    ~CLauncherEntry(); // takes progress and attention off the entry
    CLauncherEntry(const CLauncherEntry&) = delete;
    CLauncherEntry& operator=(const CLauncherEntry&) = delete;

    // Normal state: progress percent of 100 (clamped to 0..100) shown, no attention.
    void SetProgress(int percent);
    // Error state: progress hidden, attention asked for.
    void SetError();
    // Nothing on the entry: progress hidden, no attention.
    void Clear();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};
