// A program that installs the crash handler and then crashes in the way its
// first argument names, for the crash handler's process tests. Options:
//   --tasks N      the task counter hook answers N
//   --report URL   the track report may be sent, to URL
//   --analytics    analytics is started (its servers from ZEL_ANALYTICS_URLS)
// Its dump lands beside its own file, so each test runs its own copy.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "analytics/events/analytics_startup.h"
#include "analytics/track/track_report.h"
#include "app/crash/crash_handler.h"
#include "common/simple_log.h"
#include "platform/crash_signals.h"
#include "platform/process_identity.h"
#include "platform/text_convert.h"

#define CRASH_FUNCTION __attribute__((noinline, no_sanitize("address", "undefined")))

namespace {

// An address that is never mapped (below the lowest address a mapping may have).
volatile std::uintptr_t g_badAddress = 0x10;
volatile int g_zero = 0;
volatile int g_one = 1;
volatile int g_sink = 0;
std::size_t g_tasks = 0;

CRASH_FUNCTION void WriteToBadAddress() {
    *reinterpret_cast<volatile int*>(g_badAddress) = 1;
}

CRASH_FUNCTION void StrlenOfNull() {
    const char* volatile text = nullptr;
    g_sink = static_cast<int>(std::strlen(text));
}

CRASH_FUNCTION void JumpToUnmapped() {
    void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ::munmap(page, 4096);
    reinterpret_cast<void (*)()>(page)();
}

// Recursion without end (the compiler is told it may stop, so it keeps the calls).
volatile bool g_stopRecursion = false;
CRASH_FUNCTION int Recurse(int depth) {
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    return g_stopRecursion ? 0 : Recurse(depth + 1) + pad[0];
}

CRASH_FUNCTION void DivideByZero() {
    g_sink = g_one / g_zero;
}

CRASH_FUNCTION void Trap() {
    __builtin_trap();
}

// Reading a mapped page of a file that was cut short raises SIGBUS.
CRASH_FUNCTION void ReadPastFileEnd() {
    const std::string path = GetExecutablePath() + ".bus";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, 4096) != 0) {
        std::exit(3);
    }
    auto* bytes = static_cast<volatile char*>(::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
    if (::ftruncate(fd, 0) != 0) {
        std::exit(3);
    }
    g_sink = bytes[0];
}

#if !defined(__SANITIZE_ADDRESS__)
// Aborts inside the allocator while it holds its arena's lock: a fresh thread
// gets a fresh arena, whose second small chunk is cut from the top chunk; a top
// size beyond the arena makes the next large allocation abort.
CRASH_FUNCTION void AbortInsideAllocator() {
    std::thread([] {
        // Through volatile pointers, so that the optimiser keeps both allocations and the store.
        void* volatile chunk = std::malloc(24);
        // The size field of the chunk after it, three words past the start.
        const std::uintptr_t next = reinterpret_cast<std::uintptr_t>(chunk) + 3 * sizeof(std::size_t);
        *reinterpret_cast<volatile std::size_t*>(next) = ~static_cast<std::size_t>(0xF);
        void* volatile large = std::malloc(0x20000);
        g_sink = large != nullptr;
    }).join();
}
#endif

// A thread that holds the log's lock for good: the log file is a FIFO without a
// reader, so its open blocks inside the lock. Returns once the thread is there.
void HoldLogLock() {
    const std::string path = g_logger->CurrentPath();
    ::unlink(path.c_str());
    if (::mkfifo(path.c_str(), 0600) != 0) {
        std::exit(3);
    }
    std::atomic<long> tid{0};
    std::thread([&tid] {
        tid = ::syscall(SYS_gettid);
        Log(3, "[INFO] this line never gets written");
    }).detach();
    while (tid == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Blocked in openat (inside the lock) as its system call file says.
    const std::string syscallFile = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    const std::string blocked = std::to_string(SYS_openat) + " ";
    for (;;) {
        char text[64] = {};
        const int fd = ::open(syscallFile.c_str(), O_RDONLY | O_CLOEXEC);
        const ssize_t n = fd >= 0 ? ::read(fd, text, sizeof(text) - 1) : -1;
        if (fd >= 0) {
            ::close(fd);
        }
        if (n > 0 && std::strncmp(text, blocked.c_str(), blocked.size()) == 0) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Second-fault case: a worker waits for the go, then faults with SIGFPE while the
// main thread's crash is being handled.
std::atomic<bool> g_go{false};
std::atomic<long> g_workerTid{0};

char ThreadState(long tid) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    char text[512] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd >= 0 ? ::read(fd, text, sizeof(text) - 1) : -1;
    if (fd >= 0) {
        ::close(fd);
    }
    const char* close = n > 0 ? std::strrchr(text, ')') : nullptr;
    return close != nullptr && close[1] == ' ' ? close[2] : '?';
}

// Thread-stacks case: every new thread has an alternate stack of the handler's
// size, and it is unmapped once the thread has ended.
struct ThreadStack {
    bool present = false;
    void* base = nullptr;
};

ThreadStack CurrentStack() {
    stack_t current{};
    ThreadStack stack;
    stack.present = ::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
                    current.ss_size >= CCrashSignals::kAlternateStackBytes;
    stack.base = current.ss_sp;
    return stack;
}

void* RecordStack(void* out) {
    *static_cast<ThreadStack*>(out) = CurrentStack();
    return nullptr;
}

bool IsMapped(void* address) {
    unsigned char resident = 0;
    const auto page = reinterpret_cast<std::uintptr_t>(address) & ~static_cast<std::uintptr_t>(4095);
    return ::mincore(reinterpret_cast<void*>(page), 1, &resident) == 0 || errno != ENOMEM;
}

int CheckThreadStacks() {
    if (!CurrentStack().present) {
        std::fprintf(stderr, "crash_child: the main thread has no alternate stack\n");
        return 1;
    }
    for (int i = 0; i < 50; ++i) {
        ThreadStack seen[2];
        std::thread(RecordStack, &seen[0]).join();
        // A thread with a small stack of its own, started without the C++ library.
        pthread_attr_t attributes;
        pthread_t thread;
        ::pthread_attr_init(&attributes);
        ::pthread_attr_setstacksize(&attributes, 64 * 1024);
        if (::pthread_create(&thread, &attributes, &RecordStack, &seen[1]) != 0) {
            return 1;
        }
        ::pthread_join(thread, nullptr);
        ::pthread_attr_destroy(&attributes);
        for (const ThreadStack& stack : seen) {
            if (!stack.present) {
                std::fprintf(stderr, "crash_child: a thread had no alternate stack\n");
                return 1;
            }
            if (IsMapped(stack.base)) {
                std::fprintf(stderr, "crash_child: an ended thread's alternate stack is still mapped\n");
                return 1;
            }
        }
    }
    return 0;
}

void Usage() {
    std::fprintf(stderr, "usage: crash_child MODE [--tasks N] [--report URL]\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        Usage();
        return 2;
    }
    const std::string mode = argv[1];
    std::string reportUrl;
    bool analytics = false;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--tasks" && i + 1 < argc) {
            g_tasks = std::strtoul(argv[++i], nullptr, 10);
        } else if (option == "--report" && i + 1 < argc) {
            reportUrl = argv[++i];
        } else if (option == "--analytics") {
            analytics = true;
        } else {
            Usage();
            return 2;
        }
    }
    // No core files in the test's folder.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);

    InitLogFile(L"crash_child.log");
    if (!reportUrl.empty()) {
        SetReportServerHost(Utf8ToWide(reportUrl));
        SetWindowInitialised(true);
        SetReportField("client_sign", "{CRASH-CHILD-SIGN}");
        SetReportField("product_id", "4711");
    }
    std::unique_ptr<CAnalyticsStartup> startup;
    if (analytics) {
        TrackInitParams params;
        params.ProductBrand = L"Quillmark";
        params.ProductID = L"4711";
        params.PrivacyPost = L"0";
        startup = std::make_unique<CAnalyticsStartup>(params);
        startup->TrackInit("UA_Zel_Web", "UA-Zel-Web");
    }
    if (!InstallCrashHandler()) {
        std::fprintf(stderr, "crash_child: the crash handler could not be installed\n");
        return 3;
    }
    SetCrashTaskCounter([mode] {
        if (mode == "fault-in-handler") {
            WriteToBadAddress();
        } else if (mode == "hang-in-handler") {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        } else if (mode == "second-thread") {
            g_go = true;
            // Until the worker's fault has reached the handler and waits there.
            while (g_workerTid == 0 || ThreadState(g_workerTid) != 'S') {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        SetReportField("downstatus", 1);
        return g_tasks;
    });

    if (mode == "main") {
        WriteToBadAddress();
    } else if (mode == "worker") {
        std::thread(WriteToBadAddress).join();
    } else if (mode == "strlen") {
        StrlenOfNull();
    } else if (mode == "unmapped") {
        JumpToUnmapped();
    } else if (mode == "overflow-main") {
        g_sink = Recurse(0);
    } else if (mode == "overflow-worker") {
        std::thread([] { g_sink = Recurse(0); }).join();
    } else if (mode == "abort" || mode == "fault-in-handler") {
        std::abort();
    } else if (mode == "fpe") {
        DivideByZero();
    } else if (mode == "ill") {
        Trap();
    } else if (mode == "bus") {
        ReadPastFileEnd();
    } else if (mode == "log-lock") {
        HoldLogLock();
        WriteToBadAddress();
    } else if (mode == "hang-in-handler") {
        WriteToBadAddress();
    } else if (mode == "second-thread") {
        std::thread worker([] {
            g_workerTid = ::syscall(SYS_gettid);
            while (!g_go) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            DivideByZero();
        });
        while (g_workerTid == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        WriteToBadAddress();
        worker.join();
#if !defined(__SANITIZE_ADDRESS__)
    } else if (mode == "allocator") {
        AbortInsideAllocator();
#endif
    } else if (mode == "thread-stacks") {
        return CheckThreadStacks();
    } else if (mode == "wait") {
        // Stays until a signal ends it; the file says it is ready.
        const std::string ready = GetExecutablePath() + ".ready";
        const int fd = ::open(ready.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, "ready", 5) != 5) {
            return 3;
        }
        ::close(fd);
        for (;;) {
            ::pause();
        }
    } else {
        Usage();
        return 2;
    }
    return 4; // the crash did not happen
}
