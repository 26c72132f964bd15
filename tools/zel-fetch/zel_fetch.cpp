// zel-fetch: downloads one package with the installer's download engine, for
// scripts and for trying the engine against a server by hand.
//   zel-fetch URL DIR [--md5 HEX[,HEX]] [--id N]
// Prints one progress line per second (percentage, bytes, speed, connections
// started in the current attempt) and a last line with the result. Exits with the
// task's result code: 0 downloaded, 1 already downloaded, otherwise the engine's
// code; 8 for a usage error. SIGINT or SIGTERM cancels the task, which keeps its
// temporary file and resume trailer, and exits with 13; running it again resumes.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/simple_log.h"
#include "download/downloader_manager.h"
#include "platform/text_convert.h"
#include "platform/wake_pipe.h"

namespace {

constexpr int kExitUsage = ns_ZOR::kResultParameterError;
constexpr char kWakeSignal = 's';
constexpr char kWakeFinished = 'f';

// Self-pipe: the signal handler and the engine's callback only write a byte; the
// main thread does the rest.
CWakePipe g_wake;

void WriteWake(char what) {
    g_wake.Post(what);
}

bool InstallSignalPipe() {
    return g_wake.Open() && g_wake.PostOnTermination(kWakeSignal);
}

// What arrived while waiting: a signal, the end of the task, or both.
struct Wakes {
    bool signal = false;
    bool finished = false;
};

Wakes WaitWakes(int timeoutMs) {
    Wakes wakes;
    for (const char byte : g_wake.Wait(timeoutMs)) {
        wakes.signal = wakes.signal || byte == kWakeSignal;
        wakes.finished = wakes.finished || byte == kWakeFinished;
    }
    return wakes;
}

// What the engine has told us so far; written on the task's download thread.
class CFetchState : public ns_ZOR::IDownloaderManagerCallBack {
public:
    void OnFileName(int, const std::wstring& name) override {
        std::printf("file %s\n", WideToUtf8(name).c_str());
        std::fflush(stdout);
    }
    void OnTotalSize(int, std::int64_t size) override { total = size; }
    void OnProgress(int, std::int64_t done, std::int64_t all, std::int32_t bytesPerSecond) override {
        downloaded = done;
        total = all;
        speed = bytesPerSecond;
    }
    void OnSucceeded(int, int code) override { Finish(code); }
    void OnFailed(int, int code) override { Finish(code); }
    void OnRangeEvent(int, int, int kind, std::int64_t) override {
        if (kind == 0) {
            ++connections;
        }
    }
    void OnStarted(int) override {}
    void OnHostIp(int, const std::string&) override {}
    void OnRetry(int, int number) override { attempt = number; }
    void OnAttemptEnd(int, int, int) override { connections = 0; }
    void OnFileMd5(int, const std::string&) override {}
    void OnMd5Matched(int) override {}
    void OnFileError(int, int, int) override {}
    void OnPackageInfoFailed(int, int) override {}
    void OnDnsCacheCleared(int, int) override {}
    void OnDnsQueried(int, const std::string&, const std::string&) override {}
    void OnPrepare(int) override {}
    // A new attempt is sized before its connections start.
    void OnSizing(int, int, int) override { connections = 0; }

    std::atomic<std::int64_t> total{0};
    std::atomic<std::int64_t> downloaded{0};
    std::atomic<std::int32_t> speed{0};
    std::atomic<int> connections{0};
    std::atomic<int> attempt{0};
    std::atomic<bool> finished{false};
    std::atomic<int> result{0};

private:
    void Finish(int code) {
        result = code;
        finished = true;
        WriteWake(kWakeFinished);
    }
};

void PrintProgress(const CFetchState& state) {
    const std::int64_t total = state.total;
    const std::int64_t done = state.downloaded;
    const double mib = static_cast<double>(state.speed.load()) / (1024.0 * 1024.0);
    if (total > 0) {
        std::printf("%6.1f%%  %lld/%lld bytes  %.2f MiB/s  %d connections  attempt %d\n",
                    100.0 * static_cast<double>(done) / static_cast<double>(total), static_cast<long long>(done),
                    static_cast<long long>(total), mib, state.connections.load(), state.attempt.load());
    } else {
        std::printf("     ?%%  %lld/? bytes  %.2f MiB/s  %d connections  attempt %d\n", static_cast<long long>(done),
                    mib, state.connections.load(), state.attempt.load());
    }
    std::fflush(stdout);
}

int Usage() {
    std::fprintf(stderr, "usage: zel-fetch URL DIR [--md5 HEX[,HEX]] [--id N]\n");
    return kExitUsage;
}

struct Options {
    std::string url;
    std::string folder;
    std::string md5;
    int id = 1;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    if (argc < 3) {
        return false;
    }
    options.url = argv[1];
    options.folder = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            return false;
        }
        const std::string value = argv[++i];
        if (option == "--md5") {
            options.md5 = value;
        } else if (option == "--id") {
            char* end = nullptr;
            const long id = std::strtol(value.c_str(), &end, 10);
            if (end == value.c_str() || *end != '\0' || id < 1 || id > 0x7fffffff) {
                return false;
            }
            options.id = static_cast<int>(id);
        } else {
            return false;
        }
    }
    return true;
}

// Polls the task table until pred holds or timeoutMs passes.
template <typename Pred> bool WaitFor(Pred pred, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int Fetch(const Options& options) {
    CFetchState state;
    ns_ZOR::DownloaderManager engine;
    engine.SetCallback(&state);
    if (engine.AddTask(Utf8ToWide(options.url), Utf8ToWide(options.folder), L"0", options.id, L"",
                       Utf8ToWide(options.md5), 0) < 0) {
        std::fprintf(stderr, "zel-fetch: the engine refused the task\n");
        engine.Shutdown();
        return kExitUsage;
    }
    // Once created, the task stays in the table until removed; from then on an
    // empty table means the task is gone.
    if (!WaitFor([&] { return engine.GetTaskCount() > 0; }, 10000)) {
        std::fprintf(stderr, "zel-fetch: the task was not created\n");
        engine.Shutdown();
        return ns_ZOR::kResultTaskAllocFailed;
    }
    auto nextLine = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    bool cancelled = false;
    while (!state.finished) {
        const auto now = std::chrono::steady_clock::now();
        const int waitMs =
            now >= nextLine
                ? 0
                : static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(nextLine - now).count());
        const Wakes wakes = WaitWakes(waitMs);
        if (wakes.signal && !state.finished) {
            cancelled = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= nextLine) {
            PrintProgress(state);
            nextLine += std::chrono::seconds(1);
        }
    }
    if (cancelled) {
        std::printf("cancelling\n");
        std::fflush(stdout);
        // Cancel silences the task; the removal after it waits until the task has
        // written its resume trailer and closed the file.
        engine.CancelTask(options.id);
        engine.RemoveTask(options.id);
        WaitFor([&] { return engine.GetTaskCount() == 0; }, 600000);
        engine.Shutdown();
        std::printf("result %d: %s\n", ns_ZOR::kResultUserCanceled,
                    ns_ZOR::GetDownloadErrorText(ns_ZOR::kResultUserCanceled).c_str());
        return ns_ZOR::kResultUserCanceled;
    }
    PrintProgress(state);
    engine.Shutdown();
    const int result = state.result;
    std::printf("result %d: %s\n", result, result == 0 ? "ok" : ns_ZOR::GetDownloadErrorText(result).c_str());
    return result;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        return Usage();
    }
    if (!InstallSignalPipe()) {
        std::fprintf(stderr, "zel-fetch: cannot set up signal handling\n");
        return ns_ZOR::kResultUnknown;
    }
    InitLogFile(L"zel-fetch.log");
    return Fetch(options);
}
