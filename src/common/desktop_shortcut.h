// The installer's launcher on the desktop user's desktop: a ".desktop" entry that
// starts it again (elevated through pkexec), written when the user leaves early
// and removed once the product is installed.
#pragma once

#include <string>

// Writes desktop folder + name + ".desktop" starting folder + "/" + name in the
// working folder folder, and gives it to the desktop user. False when the name
// or folder cannot be written into an entry or the file cannot be written.
bool CreateDesktopShortcut(const std::wstring& name, const std::wstring& folder);

// Removes desktop folder + GetModuleFileTitle() + ".desktop"; true when it was removed.
bool DeleteOwnDesktopShortcut();

// The entry's text (exposed for tests): Exec quoted by the desktop entry rules.
std::string BuildDesktopEntry(const std::string& name, const std::string& target, const std::string& folder);
