// zel-test-installer: a product installer for tests and the demo; the copy it
// installs as "zel-test-product" runs as the product instead.
//
// Installer switches (names in any case): /VERYSILENT /NOPAGE /LANG=code
// /LOG=path /installpath:folder (or "/installpath: folder") /DIR=folder
// /ZELWIN=HEX /PID=id /SCENE_CODE=code /POP_PRIVACY /TOKEN_PRODUCTINSTALL_ARG=text
// /NOTRUN /HOSTINFOPATH=path; other arguments are logged as extras.
//
// Environment: ZEL_TEST_INSTALLER_EXIT (exit code plan, see installer_exit_plan.h),
// ZEL_TEST_INSTALLER_STATE (run counters and each run's argument vector), ZEL_TEST_INSTALLER_BRAND (registry
// folder), ZEL_TEST_INSTALLER_STEP_MS (pause between progress steps),
// ZEL_TEST_PRODUCT_RECORD (where the product records its starts).
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/environment_setting.h"
#include "platform/platform_paths.h"
#include "platform/process_identity.h"
#include "tools/test-installer/installer_switches.h"
#include "tools/test-installer/test_installer.h"
#include "tools/test-installer/test_product.h"

#ifndef ZEL_TEST_INSTALLER_VERSION
#define ZEL_TEST_INSTALLER_VERSION "1.0.0.1"
#endif
#ifndef ZEL_TEST_INSTALLER_EXIT_CODE
#define ZEL_TEST_INSTALLER_EXIT_CODE 0
#endif
#ifndef ZEL_TEST_INSTALLER_PRODUCT
#define ZEL_TEST_INSTALLER_PRODUCT "Zel Test Product"
#endif
#ifndef ZEL_TEST_INSTALLER_FRAMEWORK
#define ZEL_TEST_INSTALLER_FRAMEWORK ""
#endif
#ifndef ZEL_TEST_INSTALLER_BRAND
#define ZEL_TEST_INSTALLER_BRAND "Quillmark"
#endif

namespace {

// The version marker, kept in an ELF note so that it sits near the start of the
// file (the version is read from a package's first 64 KiB) and the linker keeps it.
asm(".pushsection .note.zel.version,\"a\",@note\n"
    ".balign 4\n"
    ".long 4\n"
    ".long 2f - 1f\n"
    ".long 1\n"
    ".asciz \"ZEL\"\n"
    "1: .asciz \"ZEL_FILE_VERSION=" ZEL_TEST_INSTALLER_VERSION "\"\n"
    "2: .balign 4\n"
    ".popsection\n");

std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Setting(const char* name) {
    std::string value;
    GetEnvironmentSetting(name, value);
    return value;
}

int StepMs() {
    const std::string text = Setting("ZEL_TEST_INSTALLER_STEP_MS");
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    return text.empty() || errno != 0 || *end != '\0' || value < 0 || value > 10000 ? 0 : static_cast<int>(value);
}

} // namespace

int main(int argc, char** argv) {
    const std::string self = GetExecutablePath();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::string name = BaseName(self.empty() && argc > 0 ? argv[0] : self);
    if (name == CTestInstaller::kProductProgram) {
        return CTestProduct::Record(arguments) ? 0 : 1;
    }
    TestInstallerSettings settings;
    settings.version = ZEL_TEST_INSTALLER_VERSION;
    settings.productName = ZEL_TEST_INSTALLER_PRODUCT;
    settings.brand = Setting("ZEL_TEST_INSTALLER_BRAND");
    if (settings.brand.empty()) {
        settings.brand = ZEL_TEST_INSTALLER_BRAND;
    }
    settings.selfPath = self;
    settings.defaultFolder = CPlatformPaths::SystemPath("/opt/" + settings.brand + "/" + settings.productName + "/");
    settings.exitSetting = Setting("ZEL_TEST_INSTALLER_EXIT");
    settings.stateFolder = Setting("ZEL_TEST_INSTALLER_STATE");
    settings.arguments = arguments;
    settings.frameworkVersion = ZEL_TEST_INSTALLER_FRAMEWORK;
    settings.buildExitCode = ZEL_TEST_INSTALLER_EXIT_CODE;
    settings.stepMs = StepMs();
    CTestInstaller installer(settings, CInstallerSwitches::Parse(arguments));
    return installer.Run();
}
