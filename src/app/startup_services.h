// What the entry point asks of the rest of the system, in the order it asks:
// crash handler, product configuration, run configuration, languages,
// analytics, skin, main window and download engine. One implementation serves the real program;
// tests give their own to drive each start-up failure.
#pragma once

#include <string>

#include "platform/message_types.h"

class IStartupServices {
public:
    virtual ~IStartupServices() = default;

    virtual void InstallCrashHandler() = 0;
    virtual void SetForkMode(bool fork) = 0;
    virtual bool LoadLocalXml() = 0;
    virtual std::wstring GetProductName() const = 0;
    virtual std::wstring GetProductBrand() const = 0;
    virtual void ReadRunConfig() = 0;
    virtual void SetSelectedLanguage(const std::wstring& language) = 0;
    virtual void SetHostVersion(const std::wstring& version) = 0;
    virtual void SetHostWindow(HWND hwnd) = 0;
    virtual bool LoadLanguage(const std::wstring& brand) = 0;
    virtual bool LoadSkin() = 0;
    // Creates the main window (class "ZEL", the title given), shown or hidden; 0 on failure.
    virtual HWND CreateMainWindow(const std::wstring& title, bool hidden) = 0;
    virtual void ShutdownEngine() = 0;
    // A start-up failure box with no owner (normal runs only).
    virtual void ShowStartupError(const std::wstring& text, const std::wstring& caption) = 0;
    // False when the UI toolkit cannot start (no display).
    virtual bool InitUi() = 0;

    // Runs without a visible window (an unattended run, or a fork run): the
    // invisible window that product installers report to (0 on failure), then
    // the install flow it drives, started once the start-up event is out.
    // printProgress: progress and outcome lines on standard output.
    virtual HWND CreateHeadlessWindow(const std::wstring& title, bool printProgress) = 0;
    virtual void StartInstallFlow() = 0;
    // After the loop (every run): stops the flow and sends the end-of-run
    // report; the exit code of the run's outcome (see CUnattendedObserver::ExitCode).
    virtual int FinishInstallFlow() = 0;
    // An unattended run's start-up failure, on standard error.
    virtual void PrintStartupError(const std::wstring& text) = 0;

    // Analytics: started once the configuration and languages are loaded; the
    // start-up event once the main window exists; stopped after the message
    // loop, leaving what could not be sent in the staging file for the next run.
    virtual void StartAnalytics() = 0;
    virtual void ReportStartup() = 0;
    virtual void StopAnalytics() = 0;
};
