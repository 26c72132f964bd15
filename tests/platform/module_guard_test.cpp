// The module guard in a fresh root process that starts the toolkit while another
// client of the display publishes a module of its choosing.
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/sandbox.h"
#include "tests/support/user_process.h"

namespace {

constexpr int kProbeTimeoutMs = 60000;

// A program running beside the test until the end of the scope.
class CBackgroundProgram {
public:
    explicit CBackgroundProgram(const std::vector<std::string>& argv) {
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execv(args[0], args.data());
            ::_exit(127);
        }
    }
    ~CBackgroundProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    CBackgroundProgram(const CBackgroundProgram&) = delete;
    CBackgroundProgram& operator=(const CBackgroundProgram&) = delete;

private:
    pid_t pid_ = -1;
};

// The display's settings name a module outside the system's folders (one root
// owns, in a folder only root writes: the place alone refuses it). GTK asks for
// it while it starts; the guard refuses it with a log line and it never runs.
TEST(ModuleGuard, ModuleNamedByTheDisplaysSettingsIsNotLoadedByRoot) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the guard refuses modules only for root";
    }
    CSandbox sandbox;
    const std::string ready = sandbox.Path("xsettings.ready");
    const std::string marker = sandbox.Path("loaded.txt");
    const std::string module = ZEL_MARKER_MODULE_PATH;
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display: runs under xvfb-run";
    }
    CBackgroundProgram manager({ZEL_XSETTINGS_MANAGER_PATH, module, ready});
    for (int waited = 0; ::access(ready.c_str(), F_OK) != 0 && waited < kProbeTimeoutMs; waited += 20) {
        ::usleep(20000);
    }
    ASSERT_EQ(::access(ready.c_str(), F_OK), 0) << "the settings manager did not take the selection";
    const std::string report = sandbox.Path("report.txt");
    const int exitCode = RunAsUser({ZEL_TOOLKIT_PROBE_PATH, "ui", report}, {{"ZEL_MARKER_FILE", marker}}, -1,
                                   sandbox.Path("probe.stderr"), kProbeTimeoutMs);
    const std::string log = ReadFileText(sandbox.Path("probe.stderr"));
    ASSERT_EQ(exitCode, 0) << log;
    ASSERT_NE(ReadFileText(report).find("ui=1\n"), std::string::npos) << log;
    struct stat st {};
    EXPECT_NE(::stat(marker.c_str(), &st), 0) << "the module ran as root: " << ReadFileText(marker);
    // GTK did ask for it: the settings reached the probe.
    EXPECT_NE(log.find("module refused as root=[" + module + "]"), std::string::npos) << log;
}

} // namespace
