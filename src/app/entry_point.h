// The program's entry: command line, log, rights, configuration, languages,
// single instance, main window and the message loop.
#pragma once

#include <string>
#include <vector>

#include "app/startup_services.h"
#include "common/command_line_args.h"
#include "platform/message_types.h"

// The main window of this process; 0 until it exists.
extern HWND g_mainWnd;

// Runs the installer with the command-line tokens (without the program path).
// Returns 0 after a normal end of the message loop, -1 after a start-up failure
// or when another instance runs. An unattended run (Unattended=1) returns the
// exit code of its outcome, or kUnattendedStartupFailure.
int ZelEntryPoint(const std::vector<std::wstring>& tokens, IStartupServices& services);

// A fork run is selected by OnlyForkInstallDependent=1 exactly.
bool IsForkRun(const CommandLineArgs& args);

// The single-instance name: product name + "_zel", + "_fork" in a fork run.
std::wstring MakeInstanceName(const std::wstring& productName, bool fork);

// An unattended run (no window, progress on standard output) is selected by Unattended=1 exactly.
bool IsUnattendedRun(const CommandLineArgs& args);
// The unattended run's own lock name: the instance name + "_unattended". The
// run holds the plain instance name too.
std::wstring MakeUnattendedInstanceName(const std::wstring& productName, bool fork);
// The title of the invisible window of an unattended or fork run: never the
// product name alone, which names the window a user can bring forward.
std::wstring HeadlessWindowTitle(const std::wstring& productName, bool fork);

// An unattended run's exit code for every start-up failure (not root, no
// configuration, another instance running).
inline constexpr int kUnattendedStartupFailure = 1;

// HostHwnd's decimal text; 0 for anything that is not a positive decimal number.
HWND ParseHostWindow(const std::wstring& text);
