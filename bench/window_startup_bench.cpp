// Start-up of a window with the main skin beside a plain GTK 3 window of
// about the same content: for fresh processes, the time from just before the
// process is started to its first frame on the display, and its resident
// memory (VmRSS, and the peak VmHWM) once that frame is painted. Each child
// prints "frame <steady clock ns>" when its first frame is on the display;
// the clock is the system's monotonic one, shared with this process. Run under
// a display (xvfb-run). Usage: window_startup_bench [RUNS]
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Sample {
    double startMs = 0; // process start to first frame on the display
    double rssMb = 0;   // VmRSS once the frame is painted
    double hwmMb = 0;   // VmHWM: the peak so far
    double anonMb = 0;  // RssAnon: the part of VmRSS that is the process's own (heap, stacks)
};

long long NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A "VmXxx:   1234 kB" field of /proc/PID/status in MB (-1 when missing).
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

// Starts program, waits (up to 60 s) for its frame line, reads its memory, ends it.
bool Measure(const std::string& program, Sample& sample) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const long long started = NowNs();
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        std::fprintf(stderr, "cannot start %s: %d\n", program.c_str(), spawned);
        return false;
    }
    std::string output;
    long long frameNs = -1;
    const long long deadline = started + 60'000'000'000LL;
    while (frameNs < 0 && NowNs() < deadline) {
        pollfd pfd{fds[0], POLLIN, 0};
        if (::poll(&pfd, 1, 1000) <= 0) {
            continue;
        }
        char buffer[256];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got <= 0) {
            break; // the child ended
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
        sample.hwmMb = StatusMb(pid, "VmHWM");
        sample.anonMb = StatusMb(pid, "RssAnon");
    } else {
        std::fprintf(stderr, "%s painted no frame\n", program.c_str());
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

struct Series {
    const char* name;
    std::string program;
    std::vector<double> ms, rss, hwm, anon;
};

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::string folder = argv[0];
    folder = folder.find('/') == std::string::npos ? "." : folder.substr(0, folder.rfind('/'));
    Series ours{"skin.xml (toolkit)", folder + "/window_startup_skin", {}, {}, {}, {}};
    Series peer{"plain GTK 3 peer", folder + "/window_startup_peer", {}, {}, {}, {}};

    // One run of each first, not counted: both then start with warm file and font caches.
    Sample warm;
    if (!Measure(ours.program, warm) || !Measure(peer.program, warm)) {
        return 1;
    }
    // Alternating, so that a slow spell of the machine falls on both.
    for (int i = 0; i < runs; ++i) {
        for (Series* series : {&ours, &peer}) {
            Sample sample;
            if (!Measure(series->program, sample)) {
                return 1;
            }
            series->ms.push_back(sample.startMs);
            series->rss.push_back(sample.rssMb);
            series->hwm.push_back(sample.hwmMb);
            series->anon.push_back(sample.anonMb);
            std::printf("  %-20s run %d: %7.1f ms  VmRSS %6.1f MB  VmHWM %6.1f MB  RssAnon %6.1f MB\n", series->name,
                        i + 1, sample.startMs, sample.rssMb, sample.hwmMb, sample.anonMb);
        }
    }
    std::printf("\nmedians of %d fresh processes (start to first frame on the display; memory then)\n", runs);
    std::printf("  %-20s %9s %12s %12s %12s\n", "", "ms", "VmRSS MB", "VmHWM MB", "RssAnon MB");
    for (const Series* series : {&ours, &peer}) {
        std::printf("  %-20s %9.1f %12.1f %12.1f %12.1f\n", series->name, Median(series->ms), Median(series->rss),
                    Median(series->hwm), Median(series->anon));
    }
    std::printf("  %-20s %9.2f %12.2f %12.2f %12.2f\n", "ratio (ours / peer)", Median(ours.ms) / Median(peer.ms),
                Median(ours.rss) / Median(peer.rss), Median(ours.hwm) / Median(peer.hwm),
                Median(ours.anon) / Median(peer.anon));
    return 0;
}
