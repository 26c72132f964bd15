// The benchmark world: folder, data copy, server, runs.
#include "bench/zel_bench_world.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Used by RunTool, so tools it starts get this process's whole environment, including DISPLAY;
// StartZel builds its own environment instead.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// The address written in the demo data's XML files; Create rewrites each occurrence to the running
// server's BaseUrl, so the copy names the server's actual port.
constexpr char kDemoBase[] = "http://127.0.0.1:8470";
// Owner of the world's "user" folder and the PKEXEC_UID that zel is given in StartZel.
constexpr int kDesktopUid = 65534; // nobody

// Replaces every occurrence, resuming the search after the inserted text so a replacement that
// contains from is not matched again: "aXa" with "a" to "ab" gives "abXa", then the search resumes
// at 2, finds 3 and gives "abXab".
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// An unset variable becomes an empty value, so StartZel still sets DISPLAY and XAUTHORITY, just
// empty.
std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

} // namespace

// Nanoseconds of the monotonic clock; differences between two readings, or with a child's printed
// reading on the same clock, give elapsed times.
long long SteadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A file that is missing or cannot be opened reads as an empty string; pollers such as the
// first-frame wait rely on this while the file does not exist yet.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Truncates or creates the file; true only when the stream is still good after the write.
bool WriteWholeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// Copies argv because posix_spawnp needs non-const char pointers; stdin is /dev/null, stdout goes
// to a pipe, stderr is inherited.
int RunTool(const std::vector<std::string>& argv, std::string* output) {
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& arg : args) {
        argp.push_back(arg.data());
    }
    argp.push_back(nullptr);
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child except the copy made onto its fd 1.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argp.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string text;
    if (spawned == 0) {
        char buffer[4096];
        // Reads to end of file before waitpid, so a child with more output than the pipe holds
        // cannot block on a full pipe.
        for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fds[0]);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (output != nullptr) {
        *output = text;
    }
    // A child ended by a signal also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Strays are killed before the server stops and before the folder goes, so no process of this
// world keeps using either.
CZelBenchWorld::~CZelBenchWorld() {
    KillStrays();
    if (server_) {
        server_->Stop();
    }
    if (!root_.empty()) {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
}

bool CZelBenchWorld::Create(const std::string& demoData, std::string& error) {
    char pattern[] = "/tmp/zel-bench-XXXXXX";
    // mkdtemp fills in the XXXXXX in pattern itself and makes the folder mode 0700.
    if (::mkdtemp(pattern) == nullptr) {
        error = "no temporary folder";
        return false;
    }
    root_ = pattern;
    ::chmod(root_.c_str(), 0755);
    MakerServerOptions options;
    options.dataDir = DataPath("");
    fs::create_directories(options.dataDir);
    server_ = std::make_unique<CMakerServer>(options);
    if (!server_->Start()) {
        error = server_->LastError();
        return false;
    }
    const fs::path from(demoData);
    std::error_code ec;
    // Errors of the walk go to ec; a missing demoData leaves the loop empty and is reported below.
    for (const auto& entry : fs::recursive_directory_iterator(from, ec)) {
        const fs::path target = fs::path(options.dataDir) / fs::relative(entry.path(), from);
        if (entry.is_directory()) {
            fs::create_directories(target);
        } else if (entry.path().extension() == ".xml") {
            WriteWholeFile(target.string(),
                           Replaced(ReadWholeFile(entry.path().string()), kDemoBase, server_->BaseUrl()));
        } else {
            fs::create_directories(target.parent_path());
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
        }
    }
    // runtime.xml in the copy is the sign that real demo data was found.
    if (ec || !fs::is_regular_file(DataPath("runtime.xml"))) {
        error = "no demo data in " + demoData;
        return false;
    }
    fs::create_directories(Path("opt"));
    fs::create_directories(Path("user"));
    // Needs root; the benchmarks that create a world check for it first.
    if (::chown(Path("user").c_str(), kDesktopUid, kDesktopUid) != 0) {
        error = "the desktop user's folder cannot be given to nobody";
        return false;
    }
    return true;
}

void CZelBenchWorld::EditRuntimeDocuments(const std::string& from, const std::string& to) const {
    // A missing document reads as empty and is written back as an empty file.
    for (const char* document : {"runtime/4711.xml", "runtime.xml", "packages/xml/demo_local.xml"}) {
        WriteWholeFile(DataPath(document), Replaced(ReadWholeFile(DataPath(document)), from, to));
    }
}

// The environment is not inherited: only the map below plus extra, whose entries win over
// same-named ones.
pid_t CZelBenchWorld::StartZel(const std::string& zel, const std::map<std::string, std::string>& extra) {
    const std::string base = server_->BaseUrl();
    std::map<std::string, std::string> env = {
        {"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"},
        {"HOME", "/root"},
        {"ZEL_ROOT", root_},
        {"ZEL_E2E_MAKER", base},
        {"ZEL_ANALYTICS_URLS", base + " " + base},
        {"ZEL_API_BASES", base + " " + base},
        {"ZEL_WEBTRACK_URL", base},
        {"ZEL_ARCH", "x64"},
        {"LANG", "en_US.UTF-8"},
        {"PKEXEC_UID", std::to_string(kDesktopUid)},
        {"ZEL_OPEN_COMMAND", "/bin/true"},
        {"ZEL_TEST_PRODUCT_RECORD", Path("user/product.started")},
        {"DISPLAY", Variable("DISPLAY")},
        {"XAUTHORITY", Variable("XAUTHORITY")},
        {"NO_AT_BRIDGE", "1"},
    };
    for (const auto& [name, value] : extra) {
        env[name] = value;
    }
    std::vector<std::string> envText;
    for (const auto& [name, value] : env) {
        envText.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& entry : envText) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string program = zel;
    std::vector<char*> argv{program.data(), nullptr};
    // runs_ counts from 0, so the first zel of a world logs to run-0.log.
    const std::string log = Path("run-" + std::to_string(runs_++) + ".log");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Order matters: fd 1 is opened on the log first, then copied onto 2, so both streams share
    // the log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Polls every 10 ms; timeoutMs 0 checks once. Death by signal gives 128 plus its number, e.g. 137
// for SIGKILL; a pid that is not a waitable child also gives -1.
int CZelBenchWorld::WaitExit(pid_t pid, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void CZelBenchWorld::EndZel(pid_t pid, int waitMs) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        // Gives the process waitMs to end on SIGTERM, then up to 10 s more after SIGKILL.
        if (WaitExit(pid, waitMs) < 0) {
            ::kill(pid, SIGKILL);
            WaitExit(pid, 10000);
        }
    }
    KillStrays();
}

void CZelBenchWorld::KillStrays() const {
    if (root_.empty()) {
        return;
    }
    // Processes whose environment names this world: a fork instance, an installer, the product.
    const std::string mark = "ZEL_ROOT=" + root_;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid == ::getpid()) {
            continue;
        }
        // Entries are NUL-separated; a process whose environ cannot be read yields an empty string
        // and is skipped.
        const std::string environ = ReadWholeFile(entry.path().string() + "/environ");
        std::size_t at = 0;
        while (at < environ.size()) {
            const std::size_t end = environ.find('\0', at);
            const std::string variable = environ.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (variable == mark) {
                ::kill(pid, SIGKILL);
                break;
            }
            at = end == std::string::npos ? environ.size() : end + 1;
        }
    }
}
