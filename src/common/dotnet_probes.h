// .NET Framework presence as the framework's registry keys record it, and running
// the framework checker.
#pragma once

#include <string>

// True when a v2.0 policy key exists and ".NETFramework" has a non-empty InstallRoot.
bool IsNet2Installed();

// Runs the checker command line hidden (RunHidden) with the shim's error dialogs
// off: "NoGuiFromShim" is set to 1 for the run when it reads 0 or is absent, and
// removed again afterwards. False for an empty command line or without .NET 2.
bool RunNetCheck(const std::wstring& commandLine);

// True when an NDP entry "v<major>…" (for major 4 its "Full" subkey) with Install
// = 1 satisfies "major.minor": a 2.x or 3.x entry satisfies a smaller major, or the
// same major with at least the minor; a 4.x entry satisfies only 4 with at least
// the minor. Majors outside 2 to 4 are never satisfied.
bool IsNetVersionInstalled(const std::wstring& version);
