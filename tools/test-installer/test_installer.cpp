// The test installer's steps: log, progress, files, registry, event, exit code.
#include "tools/test-installer/test_installer.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

#include "platform/file_system.h"
#include "platform/instance_lock.h"
#include "platform/local_clock.h"
#include "platform/message_types.h"
#include "platform/registry.h"
#include "platform/text_convert.h"
#include "platform/window_directory.h"
#include "platform/window_manager.h"
#include "tools/test-installer/installer_exit_plan.h"

namespace {

// The message posted for each progress step, carrying the percent in wParam and 0 in lParam.
constexpr UINT kInstallProgress = 0x046F;
// The largest program InstallFiles will read to copy as the product: 256 MiB.
constexpr std::size_t kMaxProgramSize = 256u << 20;

// Quoting present values keeps an empty one ("") distinct from an absent one in the log.
std::string Shown(const std::optional<std::string>& value) {
    return value ? "\"" + *value + "\"" : "(absent)";
}

} // namespace

std::string CTestInstaller::BuildProductEntry(const std::string& name, const std::string& program,
                                              const std::string& folder) {
    // A CR, LF or NUL in any of the three texts yields an empty entry, which InstallFiles reports
    // as a write failure.
    for (const std::string* text : {&name, &program, &folder}) {
        if (text->find_first_of("\r\n") != std::string::npos || text->find('\0') != std::string::npos) {
            return {};
        }
    }
    // Exec: the program in double quotes with '"', '`', '$' and '\' escaped, then
    // every '\' doubled again for the entry's string rules and '%' doubled for the
    // field codes.
    std::string quoted = "\"";
    // For program /opt/a b/p$x the quoted text is "/opt/a b/p\$x", and the second pass doubles the
    // backslash to give "/opt/a b/p\\$x".
    for (const char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    std::string exec;
    for (const char c : quoted) {
        if (c == '\\') {
            exec += "\\\\";
        } else if (c == '%') {
            exec += "%%";
        } else {
            exec += c;
        }
    }
    std::string path;
    // Path gets only backslash doubling, without quotes or '%' doubling. Name is inserted as it
    // is.
    for (const char c : folder) {
        path += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\nPath=" + path +
           "\nTerminal=false\n";
}

CTestInstaller::CTestInstaller(TestInstallerSettings settings, CInstallerSwitches switches)
    : settings_(std::move(settings)), switches_(std::move(switches)) {}

std::string CTestInstaller::SubkeyName(const std::string& productName, int productId) {
    // For product "Zel Test Product" and id 3 this gives "Zel Test Product 3".
    return productName + " " + std::to_string(productId);
}

void CTestInstaller::Log(const std::string& line) {
    // The whole log stays in memory because each write replaces the file with all lines so far. A
    // failed write is not reported.
    logText_ += line;
    logText_ += '\n';
    if (switches_.logPath && !switches_.logPath->empty()) {
        // The whole log is rewritten after each line, so a run cut short leaves
        // what it did; the write replaces a planted link instead of following it.
        WriteFileAtomically(*switches_.logPath, logText_, 0644);
    }
}

void CTestInstaller::SendProgress(int percent) {
    // The post only happens when a window handle was parsed. A failed post is logged and the
    // installation goes on.
    if (window_ != 0 && !CWindowManager::Instance().PostMessage(static_cast<HWND>(window_), kInstallProgress,
                                                                static_cast<WPARAM>(percent), 0)) {
        Log("[WARN] progress " + std::to_string(percent) + " not delivered");
    }
    // The pause applies even without a window, so a run's length follows stepMs alone.
    if (settings_.stepMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(settings_.stepMs));
    }
}

void CTestInstaller::SendEvent(const std::string& event, const std::string& data) {
    if (window_ == 0) {
        return;
    }
    // event and data are inserted without escaping. The record is converted from UTF-8 to UTF-16LE
    // bytes before it is sent.
    const std::string record = "{\"pid\":\"" + std::to_string(productId_) + "\",\"event\":\"" + event +
                               "\",\"time\":\"" + std::to_string(UnixTimeNow()) + "\",\"data\":\"" + data + "\"}";
    const std::string payload = WideToUtf16Le(Utf8ToWide(record));
    // Success or failure is only logged; SendEvent reports nothing to its caller.
    if (!CWindowManager::Instance().SendCopyData(static_cast<HWND>(window_), 0, 0, payload)) {
        Log("[WARN] event " + event + " not delivered");
    } else {
        Log("[INFO] event " + record);
    }
}

// Steps run in order: folder, read own program, write the product copy, write the entry. The first
// failure returns false, and earlier files stay in place.
bool CTestInstaller::InstallFiles(const std::string& folder, std::string& productPath) {
    if (!MakeFolders(folder, 0755)) {
        Log("[ERROR] cannot create the folder " + folder);
        return false;
    }
    std::string program;
    if (settings_.selfPath.empty() || !ReadWholeFile(settings_.selfPath, program, kMaxProgramSize)) {
        Log("[ERROR] cannot read the program " + settings_.selfPath);
        return false;
    }
    // productPath is set before the write, so it names the target even when the write fails.
    productPath = WithSlash(folder) + kProductProgram;
    if (!WriteFileAtomically(productPath, program, 0755)) {
        Log("[ERROR] cannot write " + productPath);
        return false;
    }
    Log("[INFO] installed " + productPath);
    const std::string entryPath = WithSlash(folder) + settings_.productName + ".desktop";
    const std::string entry = BuildProductEntry(settings_.productName, productPath, folder);
    if (entry.empty() || !WriteFileAtomically(entryPath, entry, 0644)) {
        Log("[ERROR] cannot write " + entryPath);
        return false;
    }
    Log("[INFO] installed " + entryPath);
    return true;
}

bool CTestInstaller::Register(const std::string& folder, const std::string& productPath) {
    // For brand Quillmark, product "Zel Test Product" and id 1 this is "Software\Quillmark\Zel
    // Test Product 1".
    const std::wstring key =
        Utf8ToWide("Software\\" + settings_.brand + "\\" + SubkeyName(settings_.productName, productId_));
    const RegistryRoot root = RegistryRoot::LocalMachine;
    const RegistryView view = RegistryView::Native64;
    // "InstallInfo" goes last: the detection counts a product only once it is there.
    const bool ok = CRegistry::CreateKey(root, key, view) &&
                    CRegistry::WriteDword(root, key, L"PID", static_cast<std::uint32_t>(productId_), view) &&
                    CRegistry::WriteString(root, key, L"Version", Utf8ToWide(settings_.version), view) &&
                    CRegistry::WriteString(root, key, L"InstallPath", Utf8ToWide(folder), view) &&
                    CRegistry::WriteString(root, key, L"InstallName", Utf8ToWide(productPath), view) &&
                    CRegistry::WriteString(root, key, L"Language", Utf8ToWide(switches_.language.value_or("")), view) &&
                    CRegistry::WriteString(root, key, L"InstallInfo",
                                           Utf8ToWide("installed " + std::to_string(UnixTimeNow())), view);
    Log(ok ? "[INFO] registered HKLM\\" + WideToUtf8(key) : "[ERROR] cannot write HKLM\\" + WideToUtf8(key));
    return ok;
}

bool CTestInstaller::RegisterFramework() {
    // Where the framework check looks: the 32-bit view's NDP entry of the major
    // version ("v4\Full" for 4.x) with Install = 1 and the version.
    const std::string major = settings_.frameworkVersion.substr(0, settings_.frameworkVersion.find('.'));
    const std::wstring key =
        Utf8ToWide("Software\\Microsoft\\NET Framework Setup\\NDP\\v" + major + (major == "4" ? "\\Full" : ""));
    const RegistryRoot root = RegistryRoot::LocalMachine;
    const RegistryView view = RegistryView::Wow32;
    const bool ok = CRegistry::CreateKey(root, key, view) && CRegistry::WriteDword(root, key, L"Install", 1, view) &&
                    CRegistry::WriteString(root, key, L"Version", Utf8ToWide(settings_.frameworkVersion), view);
    Log(ok ? "[INFO] registered the framework " + settings_.frameworkVersion + " at HKLM\\" + WideToUtf8(key)
           : "[ERROR] cannot write HKLM\\" + WideToUtf8(key));
    return ok;
}

void CTestInstaller::RecordArguments() {
    // Without a state folder nothing is recorded.
    if (settings_.stateFolder.empty()) {
        return;
    }
    // One file per run, numbered per product id in run order ("argv-<id>-<n>"),
    // one argument per line: tests read the exact vector each run received.
    std::string text;
    for (const std::string& argument : settings_.arguments) {
        text += argument;
        text += '\n';
    }
    const std::string base = WithSlash(settings_.stateFolder) + "argv-" + std::to_string(productId_) + "-";
    // The first unused number is taken, e.g. the first run with id 2 writes argv-2-1. Once
    // argv-2-1 through argv-2-1000 all exist, the run is not recorded and nothing is logged.
    for (int run = 1; run <= 1000; ++run) {
        const std::string path = base + std::to_string(run);
        if (!PathExists(path)) {
            if (!WriteFileAtomically(path, text, 0644)) {
                Log("[WARN] cannot record the arguments in " + path);
            }
            return;
        }
    }
}

int CTestInstaller::Run() {
    // The id is parsed before the first log line, because that line, RecordArguments and the exit
    // plan all use it.
    if (switches_.productId) {
        char* end = nullptr;
        const long value = std::strtol(switches_.productId->c_str(), &end, 10);
        // Text that is empty, not wholly numeric, zero, negative or above INT_MAX leaves the
        // default id 1, e.g. "/PID=abc" or "/PID=0".
        if (!switches_.productId->empty() && *end == '\0' && value > 0 && value <= INT_MAX) {
            productId_ = static_cast<int>(value);
        }
    }
    if (switches_.window) {
        window_ = CWindowDirectory::ParseHandleText(*switches_.window);
    }
    Log("[INFO] test installer " + settings_.version + " product " + settings_.productName + " pid " +
        std::to_string(productId_));
    Log(std::string("[INFO] switch VERYSILENT=") + (switches_.verySilent ? "1" : "0") +
        " NOPAGE=" + (switches_.noPage ? "1" : "0") + " POP_PRIVACY=" + (switches_.popPrivacy ? "1" : "0") +
        " NOTRUN=" + (switches_.notRun ? "1" : "0"));
    Log("[INFO] switch LANG=" + Shown(switches_.language));
    Log("[INFO] switch LOG=" + Shown(switches_.logPath));
    Log("[INFO] switch installpath=" + Shown(switches_.installPath));
    Log("[INFO] switch DIR=" + Shown(switches_.dir));
    Log("[INFO] switch ZELWIN=" + Shown(switches_.window));
    Log("[INFO] switch PID=" + Shown(switches_.productId));
    Log("[INFO] switch SCENE_CODE=" + Shown(switches_.sceneCode));
    Log("[INFO] switch TOKEN_PRODUCTINSTALL_ARG=" + Shown(switches_.token));
    Log("[INFO] switch HOSTINFOPATH=" + Shown(switches_.hostInfoPath));
    for (const std::string& extra : switches_.extras) {
        Log("[INFO] extra \"" + extra + "\"");
    }
    // Arguments are recorded before the exit code is chosen, so failing runs also leave their
    // vector.
    RecordArguments();
    // Tests check that no two installers run at the same time: each run holds a
    // lock for its whole length and leaves "overlap-<id>" when another held it.
    CInstanceLock running;
    // The lock is taken only when a state folder is set, and running holds it until Run returns.
    // Any result other than AlreadyHeld just lets the run proceed.
    if (!settings_.stateFolder.empty() &&
        running.Acquire(L"zel-test-installer-running") == CInstanceLock::Result::AlreadyHeld) {
        Log("[WARN] another test installer is running");
        WriteFileAtomically(WithSlash(settings_.stateFolder) + "overlap-" + std::to_string(productId_), "", 0644);
    }
    if (switches_.window && window_ == 0) {
        Log("[WARN] the window handle is not hexadecimal; no progress is sent");
    }
    if (switches_.hostInfoPath) {
        Log(std::string("[INFO] host information file ") +
            (PathExists(*switches_.hostInfoPath) ? "present" : "missing"));
    }

    // The id goes in as decimal text, so without /PID an entry "1:CODE" applies and the counter
    // file is "runs-1".
    const int exitCode = CInstallerExitPlan::Resolve(settings_.exitSetting, settings_.stateFolder,
                                                     std::to_string(productId_), settings_.buildExitCode);
    SendProgress(0);
    // Every nonzero plan code, including a negative one, is returned as the process exit code.
    if (exitCode != 0) {
        // A failing run gets halfway and leaves neither files nor registry entries.
        for (int percent = 10; percent <= 50; percent += 10) {
            SendProgress(percent);
        }
        Log("[ERROR] installation failed, exit code " + std::to_string(exitCode));
        return exitCode;
    }
    // /DIR or /installpath first, then the build's default folder.
    std::string folder = switches_.InstallFolder();
    if (folder.empty()) {
        folder = settings_.defaultFolder;
        Log("[INFO] no install folder given; using " + folder);
    }
    for (int percent = 10; percent <= 30; percent += 10) {
        SendProgress(percent);
    }
    std::string productPath;
    // File failures end with 7; registry failures below end with 8.
    if (!InstallFiles(folder, productPath)) {
        Log("[ERROR] installation failed, exit code 7");
        return 7;
    }
    for (int percent = 40; percent <= 70; percent += 10) {
        SendProgress(percent);
    }
    // The framework key is written only when the build names a version, and only after the product
    // key succeeded.
    if (!Register(folder, productPath) || (!settings_.frameworkVersion.empty() && !RegisterFramework())) {
        Log("[ERROR] installation failed, exit code 8");
        return 8;
    }
    for (int percent = 80; percent <= 90; percent += 10) {
        SendProgress(percent);
    }
    // The single event carries the version as its data and is sent only after registration
    // succeeded.
    SendEvent("install_finish", settings_.version);
    // NOTRUN changes only the log line; the installer never starts the product either way.
    if (switches_.notRun) {
        Log("[INFO] the product is not started (NOTRUN)");
    } else {
        Log("[INFO] the product is left for the caller to start");
    }
    // 100 is sent only on success; a failing run stops at 50, or at 30 or 70 when files or
    // registry fail.
    SendProgress(100);
    Log("[INFO] installation finished, exit code 0");
    return 0;
}
