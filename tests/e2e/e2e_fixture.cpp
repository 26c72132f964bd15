// The end-to-end fixture: sandbox, maker server, demo data, desktop user, runs.
#include "tests/e2e/e2e_fixture.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The address the demo documents carry. SetUp rewrites every occurrence in the .xml files to this
// test's Base().
constexpr char kDemoBase[] = "http://127.0.0.1:8470";

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    // Searching resumes after the inserted text, so replacing "a" with "aa" in "a" gives "aa" and
    // does not loop on its own output.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Every file of a log family (name, then its dated copies), oldest name first.
std::string LogFamily(const std::string& folder, const std::string& stem) {
    std::vector<std::string> files;
    std::error_code ec;
    // A missing or unreadable folder sets ec and yields no entries, so the result is empty text
    // instead of an exception.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // rfind from position 0 is a prefix test. The stem qmZEL does not match qmForkZEL files.
        if (name.rfind(stem, 0) == 0) {
            files.push_back(entry.path().string());
        }
    }
    // Sorting full paths puts the bare name before the names that extend it.
    std::sort(files.begin(), files.end());
    std::string text;
    for (const std::string& file : files) {
        text += ReadFileText(file);
    }
    return text;
}

} // namespace

std::size_t CountOf(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    // The search advances by one, so overlapping matches count: "aa" occurs twice in "aaa".
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

bool InOrder(const std::string& text, const std::vector<std::string>& parts, std::string& missing) {
    std::size_t from = 0;
    for (const std::string& part : parts) {
        // Each part is searched for after the end of the previous match, so consecutive parts
        // cannot share characters.
        const std::size_t at = text.find(part, from);
        if (at == std::string::npos) {
            missing = part;
            return false;
        }
        from = at + part.size();
    }
    return true;
}

void E2eTest::SetUp() {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "zel installs only as root";
    }
    ASSERT_TRUE(fs::is_regular_file(std::string(ZEL_DEMO_DATA_DIR) + "/runtime.xml")) << "no demo data";
    MakerServerOptions options;
    options.dataDir = sandbox_.Path("maker-data");
    options.journalPath = sandbox_.Path("maker-journal.jsonl");
    fs::create_directories(options.dataDir);
    server_ = std::make_unique<CMakerServer>(options);
    // Base() dereferences server_, so the server has to exist before the demo data is copied with
    // its addresses.
    ASSERT_TRUE(server_->Start()) << server_->LastError();

    // The demo data with every address on this test's port.
    const fs::path from(ZEL_DEMO_DATA_DIR);
    // Directories are recreated, .xml files are rewritten with this server's address, and any
    // other file is copied over an existing one.
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        const fs::path target = fs::path(options.dataDir) / fs::relative(entry.path(), from);
        if (entry.is_directory()) {
            fs::create_directories(target);
        } else if (entry.path().extension() == ".xml") {
            WriteFileText(target.string(), Replaced(ReadFileText(entry.path().string()), kDemoBase, Base()));
        } else {
            fs::create_directories(target.parent_path());
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
        }
    }

    // The desktop user's own folder, and the recorder zel opens pages with.
    const std::string user = sandbox_.Path("user");
    fs::create_directories(user);
    // The same number is used as owner and group, so the folder belongs to kDesktopUid.
    ASSERT_EQ(::chown(user.c_str(), kDesktopUid, kDesktopUid), 0);
    const std::string recorder = sandbox_.Path("bin/open-recorder");
    // The recorder appends to opened.txt in the user folder, whose path is single-quoted in the
    // script.
    WriteFileText(recorder,
                  "#!/bin/sh\n"
                  "# Records each call: the user id, then every argument on a line of its own.\n"
                  "{ echo \"call uid=$(id -u)\"; for a in \"$@\"; do echo \"arg=$a\"; done; echo end; } >> '" +
                      user + "/opened.txt'\n");
    ASSERT_EQ(::chmod(recorder.c_str(), 0755), 0);
    // InstallerState() ends in '/', so InstallerArguments appends file names to it directly.
    fs::create_directories(InstallerState());
    // The machine's folder for installed programs, as every system has it.
    fs::create_directories(sandbox_.Path("opt"));
}

void E2eTest::TearDown() {
    // Recorded runs are killed first; KillStrays then finds any process they spawned.
    for (auto& run : runs_) {
        run->Kill();
    }
    KillStrays();
}

void E2eTest::KillStrays() const {
    // Processes whose environment names this sandbox: a fork instance started by
    // a run, an installer, the product or the recorder.
    const std::string mark = "ZEL_ROOT=" + sandbox_.Root();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only numeric /proc entries are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        // The test process itself is never killed, even if its own environment carries the mark.
        if (pid == ::getpid()) {
            continue;
        }
        const std::string environ = ReadFileText(entry.path().string() + "/environ");
        // environ is NUL-separated; the NULs become newlines so SplitLines can compare whole
        // variables. An exact match keeps a sandbox whose root merely starts with this one from
        // matching.
        for (const std::string& variable : SplitLines(Replaced(environ, std::string(1, '\0'), "\n"))) {
            if (variable == mark) {
                ::kill(pid, SIGKILL);
                break;
            }
        }
    }
}

void E2eTest::EditRuntimeDocuments(const std::string& from, const std::string& to) {
    for (const char* document : {"runtime/4711.xml", "runtime.xml", "packages/xml/demo_local.xml"}) {
        WriteFileText(DataPath(document), Replaced(ReadFileText(DataPath(document)), from, to));
    }
}

ChildEnv E2eTest::RunEnvironment(const ChildEnv& extra) const {
    const std::string base = Base();
    // LC_ALL, LC_MESSAGES and LANGUAGE are empty, so LANG alone picks the locale.
    ChildEnv env = {
        {"ZEL_ROOT", sandbox_.Root()},
        {"ZEL_E2E_MAKER", base},
        {"ZEL_ANALYTICS_URLS", base + " " + base},
        {"ZEL_API_BASES", base + " " + base},
        {"ZEL_WEBTRACK_URL", base},
        {"ZEL_ARCH", "x64"},
        {"LANG", "en_US.UTF-8"},
        {"LC_ALL", ""},
        {"LC_MESSAGES", ""},
        {"LANGUAGE", ""},
        {"PKEXEC_UID", std::to_string(kDesktopUid)},
        {"ZEL_OPEN_COMMAND", sandbox_.Path("bin/open-recorder")},
        {"ZEL_TEST_PRODUCT_RECORD", sandbox_.Path("user/product.started")},
        {"ZEL_TEST_INSTALLER_STATE", InstallerState()},
        // No display: the unattended run needs none.
        {"DISPLAY", ""},
        {"WAYLAND_DISPLAY", ""},
    };
    // Entries in extra replace the defaults of the same name or add new ones.
    for (const auto& [name, value] : extra) {
        env[name] = value;
    }
    return env;
}

CZelRun& E2eTest::StartUnattended(const ChildEnv& extra) {
    auto run = std::make_unique<CZelRun>();
    // The index is runs_.size() before the push, so the first run writes run-0.out, which is what
    // Output(0) reads.
    const std::string out = sandbox_.Path("run-" + std::to_string(runs_.size()) + ".out");
    const std::string err = sandbox_.Path("run-" + std::to_string(runs_.size()) + ".err");
    // EXPECT, not ASSERT: a run that fails to start is still stored, so run numbers and file names
    // stay aligned.
    EXPECT_TRUE(run->Start(ZEL_E2E_PATH, {"Unattended=1"}, RunEnvironment(extra), out, err));
    runs_.push_back(std::move(run));
    // The reference stays valid while runs_ holds the unique_ptr; when the vector grows it moves
    // the pointers, not the CZelRun.
    return *runs_.back();
}

std::string E2eTest::Output(std::size_t run) const {
    return ReadFileText(sandbox_.Path("run-" + std::to_string(run) + ".out"));
}

std::string E2eTest::MainLog() const {
    return LogFamily(LogFolder(), "qmZEL");
}

std::string E2eTest::ForkLog() const {
    return LogFamily(LogFolder(), "qmForkZEL");
}

std::vector<std::string> E2eTest::InstallerArguments(int productId, int run) const {
    // One argument per line of argv-<id>-<run>; with no such file the result is empty.
    return SplitLines(ReadFileText(InstallerState() + "argv-" + std::to_string(productId) + "-" + std::to_string(run)));
}

std::vector<MakerJournalEntry> E2eTest::Journal(const std::string& filter) const {
    return ReadMakerJournal(*server_, filter);
}

bool E2eTest::WaitForText(const std::string& path, const std::string& text, int timeoutMs) {
    return WaitForFileText(path, text, timeoutMs);
}

// Reads the whole fork log family every 50 ms, then checks once more after the deadline, so text
// written at the last moment is still found.
bool E2eTest::WaitForForkLog(const std::string& text, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ForkLog().find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ForkLog().find(text) != std::string::npos;
}
