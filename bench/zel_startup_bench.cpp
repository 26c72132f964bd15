// Start of zel, a user's run, to the first frame of its installer window on
// the display, beside the plain GTK 3 peer of window_startup_bench (a window of
// about the same content): for fresh processes, the time from just before the
// process is started to its first frame, and its resident memory then. zel
// notes its first frame through the test variable ZEL_TEST_FIRST_FRAME (the
// toolkit's first frame, once the display has it); the peer prints it. Both
// use the system's monotonic clock, shared with this process. Run as root (zel
// installs only as root) under a display (xvfb-run).
// Usage: zel_startup_bench [RUNS]
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/zel_bench_world.h"

extern char** environ;

namespace {

struct Sample {
    double startMs = 0;
    double rssMb = 0;
};

double StatusMb(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::strtod(line.c_str() + field.size() + 1, nullptr) / 1024.0;
        }
    }
    return -1;
}

// One zel run in a fresh world, up to its first frame.
bool MeasureZel(Sample& sample) {
    CZelBenchWorld world;
    std::string error;
    if (!world.Create(ZEL_DEMO_DATA_DIR, error)) {
        std::fprintf(stderr, "no world for zel: %s\n", error.c_str());
        return false;
    }
    const std::string frameFile = world.Path("first-frame");
    const long long started = SteadyNowNs();
    const pid_t pid = world.StartZel(ZEL_E2E_PATH, {{"ZEL_TEST_FIRST_FRAME", frameFile}});
    if (pid < 0) {
        std::fprintf(stderr, "zel could not be started\n");
        return false;
    }
    long long frameNs = -1;
    const long long deadline = started + 60'000'000'000LL;
    while (frameNs < 0 && SteadyNowNs() < deadline && CZelBenchWorld::WaitExit(pid, 0) < 0) {
        const std::string text = ReadWholeFile(frameFile);
        if (text.rfind("frame ", 0) == 0 && text.find('\n') != std::string::npos) {
            frameNs = std::atoll(text.c_str() + 6);
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (frameNs > 0) {
        sample.startMs = static_cast<double>(frameNs - started) / 1e6;
        sample.rssMb = StatusMb(pid, "VmRSS");
    } else {
        std::fprintf(stderr, "zel painted no frame (see %s/run-0.log)\n", world.Root().c_str());
    }
    world.EndZel(pid, 10000);
    return frameNs > 0;
}

// The peer prints "frame <ns>" on its standard output.
bool MeasurePeer(const std::string& program, Sample& sample) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const long long started = SteadyNowNs();
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return false;
    }
    std::string output;
    long long frameNs = -1;
    while (frameNs < 0 && SteadyNowNs() < started + 60'000'000'000LL) {
        pollfd pfd{fds[0], POLLIN, 0};
        if (::poll(&pfd, 1, 1000) <= 0) {
            continue;
        }
        char buffer[256];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        output.append(buffer, static_cast<std::size_t>(got));
        if (const auto at = output.find("frame ");
            at != std::string::npos && output.find('\n', at) != std::string::npos) {
            frameNs = std::atoll(output.c_str() + at + 6);
        }
    }
    if (frameNs > 0) {
        sample.startMs = static_cast<double>(frameNs - started) / 1e6;
        sample.rssMb = StatusMb(pid, "VmRSS");
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(fds[0]);
    return frameNs > 0;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (::geteuid() != 0) {
        std::printf("zel_startup_bench: zel installs only as root; not measured\n");
        return 0;
    }
    std::string folder = argv[0];
    folder = folder.find('/') == std::string::npos ? "." : folder.substr(0, folder.rfind('/'));
    const std::string peer = folder + "/window_startup_peer";

    // One run of each first, not counted: both then start with warm caches.
    Sample warm;
    if (!MeasureZel(warm) || !MeasurePeer(peer, warm)) {
        return 1;
    }
    std::vector<double> zelMs, zelRss, peerMs, peerRss;
    for (int i = 0; i < runs; ++i) {
        Sample zel;
        Sample plain;
        if (!MeasureZel(zel) || !MeasurePeer(peer, plain)) {
            return 1;
        }
        zelMs.push_back(zel.startMs);
        zelRss.push_back(zel.rssMb);
        peerMs.push_back(plain.startMs);
        peerRss.push_back(plain.rssMb);
        std::printf("  run %d: zel %7.1f ms (VmRSS %6.1f MB)   plain GTK 3 peer %7.1f ms (VmRSS %6.1f MB)\n", i + 1,
                    zel.startMs, zel.rssMb, plain.startMs, plain.rssMb);
    }
    std::printf("\nzel start (a user's run) to the installer window's first frame, medians of %d fresh processes\n",
                runs);
    std::printf("  %-22s %9s %10s\n", "", "ms", "VmRSS MB");
    std::printf("  %-22s %9.1f %10.1f\n", "zel (installer window)", Median(zelMs), Median(zelRss));
    std::printf("  %-22s %9.1f %10.1f\n", "plain GTK 3 peer", Median(peerMs), Median(peerRss));
    std::printf("  %-22s %9.2f %10.2f\n", "ratio (zel / peer)", Median(zelMs) / Median(peerMs),
                Median(zelRss) / Median(peerRss));
    return 0;
}
