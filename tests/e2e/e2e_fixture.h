// The world of an end-to-end run: a sandbox (ZEL_ROOT), a maker server on a free
// port serving a copy of the demo data whose addresses name that port, a desktop
// user who is not root, a recorder for the pages zel opens, and zel-e2e runs
// with their output, logs, registry store and journal read back.
#pragma once

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/zel_run.h"
#include "tests/support/maker_journal.h"
#include "tests/support/sandbox.h"

class E2eTest : public ::testing::Test {
protected:
    static constexpr int kDesktopUid = 65534; // nobody: the user who started the installer
    static constexpr int kRunMs = 180000;     // a whole run, however loaded the machine is

    void SetUp() override;
    void TearDown() override;

    // ---- The maker server's data ----
    std::string DataPath(const std::string& relative) const { return sandbox_.Path("maker-data/" + relative); }
    // Replaces text in every runtime document of the copy (runtime answers and channel file).
    void EditRuntimeDocuments(const std::string& from, const std::string& to);
    CMakerServer& Server() { return *server_; }
    std::string Base() const { return server_->BaseUrl(); }

    // ---- Runs ----
    // The environment of a run: the sandbox, the maker server for every address,
    // an x64 machine, the desktop user, the recorders and the test installer's state.
    ChildEnv RunEnvironment(const ChildEnv& extra = {}) const;
    // Starts "zel-e2e Unattended=1"; the run's output goes to run-<n>.out.
    CZelRun& StartUnattended(const ChildEnv& extra = {});
    std::string Output(std::size_t run) const;

    // ---- What the runs left ----
    std::string LogFolder() const { return sandbox_.Path("tmp/zel-0/Quillmark/ZEL/"); }
    std::string MainLog() const; // every file of the qmZEL family, oldest first
    std::string ForkLog() const; // the qmForkZEL family
    std::string InstallerState() const { return sandbox_.Path("installer-state/"); }
    // The argument vector of an installer run (argv-<id>-<run>); empty when it did not run.
    std::vector<std::string> InstallerArguments(int productId, int run) const;
    std::string OpenedRecord() const { return ReadFileText(sandbox_.Path("user/opened.txt")); }
    std::string ProductRecord() const { return ReadFileText(sandbox_.Path("user/product.started")); }
    std::vector<MakerJournalEntry> Journal(const std::string& filter = "") const;
    // Polls until the text appears in the file or the time is up.
    static bool WaitForText(const std::string& path, const std::string& text, int timeoutMs = kRunMs);
    bool WaitForForkLog(const std::string& text, int timeoutMs = kRunMs) const;

    CSandbox sandbox_;
    std::unique_ptr<CMakerServer> server_;
    std::vector<std::unique_ptr<CZelRun>> runs_;

private:
    // Ends what a run left behind in this sandbox: a fork instance, an installer, the product.
    void KillStrays() const;
};

// Occurrences of what in text.
std::size_t CountOf(const std::string& text, const std::string& what);
// True when every part appears in text, each after the previous one; missing
// names the first one that does not.
bool InOrder(const std::string& text, const std::vector<std::string>& parts, std::string& missing);
