// The latency timer: a GLib timeout of kPeriodMs on the thread-default main
// context. Each dispatch notes how much later than its period it came after the
// previous one (GLib schedules the next tick a period after each dispatch), so
// a stall of the loop shows as one late tick of its length. Samples are
// appended as "<steady clock ns> <lateness us>" lines, once a second and at exit.
#include "platform/loop_latency_probe.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <glib.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/test_seams.h"

namespace {

long long SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A file the process creates for itself: no existing file is ever written.
int CreateOwnFile(const std::string& path) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return; // a benchmark file: nothing to recover
        }
        done += static_cast<std::size_t>(wrote);
    }
}

struct Probe {
    std::mutex lock;
    int fd = -1;
    long long lastTickNs = 0;
    long long lastFlushNs = 0;
    std::vector<std::pair<long long, long long>> pending; // (ns, lateness us)
};

Probe& TheProbe() {
    static Probe* probe = new Probe(); // lives until the exit handler has written
    return *probe;
}

void FlushLocked(Probe& probe) {
    if (probe.fd < 0 || probe.pending.empty()) {
        return;
    }
    std::string text;
    for (const auto& [ns, lateUs] : probe.pending) {
        text += std::to_string(ns) + " " + std::to_string(lateUs) + "\n";
    }
    probe.pending.clear();
    WriteAll(probe.fd, text);
}

gboolean OnTick(gpointer) {
    Probe& probe = TheProbe();
    const long long now = SteadyNs();
    std::lock_guard<std::mutex> guard(probe.lock);
    const long long lateUs = (now - probe.lastTickNs) / 1000 - CLoopLatencyProbe::kPeriodMs * 1000LL;
    probe.pending.emplace_back(now, lateUs > 0 ? lateUs : 0);
    probe.lastTickNs = now;
    if (now - probe.lastFlushNs >= 1'000'000'000LL) {
        probe.lastFlushNs = now;
        FlushLocked(probe);
    }
    return G_SOURCE_CONTINUE;
}

void FlushAtExit() {
    CLoopLatencyProbe::Flush();
}

} // namespace

bool CLoopLatencyProbe::Start(const std::string& path) {
    Probe& probe = TheProbe();
    {
        std::lock_guard<std::mutex> guard(probe.lock);
        if (probe.fd >= 0 || path.empty()) {
            return false;
        }
        probe.fd = CreateOwnFile(path);
        if (probe.fd < 0) {
            return false;
        }
        probe.lastTickNs = SteadyNs();
        probe.lastFlushNs = probe.lastTickNs;
    }
    std::atexit(&FlushAtExit);
    GSource* source = g_timeout_source_new(kPeriodMs);
    g_source_set_callback(source, &OnTick, nullptr, nullptr);
    g_source_set_can_recurse(source, TRUE); // nested modal loops are the UI thread too
    GMainContext* context = g_main_context_ref_thread_default();
    g_source_attach(source, context);
    g_main_context_unref(context);
    g_source_unref(source);
    return true;
}

void CLoopLatencyProbe::StartFromTestSeam() {
    static std::once_flag once;
    std::call_once(once, [] {
        const std::string path = TestSeamVariable("ZEL_TEST_LOOP_LATENCY");
        if (!path.empty()) {
            Start(path);
        }
    });
}

void CLoopLatencyProbe::Flush() {
    Probe& probe = TheProbe();
    std::lock_guard<std::mutex> guard(probe.lock);
    FlushLocked(probe);
}

void CLoopLatencyProbe::NoteFirstFrame() {
    static std::once_flag once;
    std::call_once(once, [] {
        const long long now = SteadyNs();
        const std::string path = TestSeamVariable("ZEL_TEST_FIRST_FRAME");
        if (path.empty()) {
            return;
        }
        const int fd = CreateOwnFile(path);
        if (fd >= 0) {
            WriteAll(fd, "frame " + std::to_string(now) + "\n");
            ::close(fd);
        }
    });
}
