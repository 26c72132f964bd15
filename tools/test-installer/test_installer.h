// A product installer for tests and the demo: installs a copy of its own program
// (which then runs as the product) and a ".desktop" entry into the install
// folder, records the product in the registry store where the installed-product
// detection finds it, reports progress and one event to the window it was given,
// writes its log and exits with the code its build or environment chooses.
#pragma once

#include <string>
#include <vector>

#include "tools/test-installer/installer_switches.h"

struct TestInstallerSettings {
    std::string version;                // recorded as "Version"
    std::string productName;            // the registry subkey's and the entry's name
    std::string brand;                  // "Software\<brand>"
    std::string selfPath;               // the program copied as the product
    std::string defaultFolder;          // the folder used when no switch names one
    std::string exitSetting;            // ZEL_TEST_INSTALLER_EXIT
    std::string stateFolder;            // ZEL_TEST_INSTALLER_STATE
    std::vector<std::string> arguments; // the argument vector as received (argv[1...])
    std::string frameworkVersion;       // not empty: a framework package that records this version
    int buildExitCode = 0;
    int stepMs = 0; // pause between progress steps
};

class CTestInstaller {
public:
    static constexpr const char* kProductProgram = "zel-test-product";
    static constexpr int kDefaultProductId = 1;

    CTestInstaller(TestInstallerSettings settings, CInstallerSwitches switches);

    // Runs the installation; returns the process exit code.
    int Run();

    // The registry subkey (under HKLM "Software\<brand>") for a product id.
    static std::string SubkeyName(const std::string& productName, int productId);

    // The product's ".desktop" entry; empty when a text holds a line break or NUL
    // and cannot be written into an entry.
    static std::string BuildProductEntry(const std::string& name, const std::string& program,
                                         const std::string& folder);

private:
    void Log(const std::string& line);
    void SendProgress(int percent);
    void SendEvent(const std::string& event, const std::string& data);
    bool InstallFiles(const std::string& folder, std::string& productPath);
    bool Register(const std::string& folder, const std::string& productPath);
    void RecordArguments();
    bool RegisterFramework();

    TestInstallerSettings settings_;
    CInstallerSwitches switches_;
    int productId_ = kDefaultProductId;
    unsigned long long window_ = 0;
    std::string logText_;
};
