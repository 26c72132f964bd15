// The UI thread's longest stall while a large package (1 GiB by default)
// downloads from a local maker server: zel's installer window, with the
// latency timer on its UI thread (ZEL_TEST_LOOP_LATENCY: a 10 ms GLib timer
// that notes how late each tick comes), against the same timer in a plain GLib
// loop whose worker thread downloads the same file with libcurl
// (ui_stall_peer). Only the ticks while the package downloads count: from the
// first request of the package to the end of its download. The package is the
// demo product's installer followed by a sparse tail, so making it costs no disk;
// the downloaded copies do (checked first: a smaller size is used, with a note,
// when the disk is too small). zel's run is ended once its download is done.
// Run as root (zel installs only as root) under a display (xvfb-run).
// Usage: ui_stall_bench [SIZE_MIB]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/zel_bench_world.h"
#include "common/md5.h"
#include "tests/analytics/events/analytics_records.h"
#include "tests/support/image_locator.h"
#include "tests/support/maker_journal.h"

namespace fs = std::filesystem;

namespace {

constexpr char kPackage[] = "packages/2.3.0.1/demo-writer-setup-x64.bin";
constexpr char kPackageRoute[] = "/packages/2.3.0.1/demo-writer-setup-x64.bin";

struct Stats {
    std::size_t ticks = 0;
    double maxMs = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    double p999Ms = 0;
};

// The lateness of the ticks between fromNs and toNs.
Stats TicksBetween(const std::string& file, long long fromNs, long long toNs) {
    std::vector<long long> late;
    std::istringstream lines(ReadWholeFile(file));
    long long ns = 0;
    long long us = 0;
    while (lines >> ns >> us) {
        if (ns >= fromNs && ns <= toNs) {
            late.push_back(us);
        }
    }
    Stats stats;
    stats.ticks = late.size();
    if (late.empty()) {
        return stats;
    }
    std::sort(late.begin(), late.end());
    const auto at = [&late](double q) {
        return static_cast<double>(late[std::min(late.size() - 1, static_cast<std::size_t>(q * late.size()))]) / 1000.0;
    };
    stats.maxMs = static_cast<double>(late.back()) / 1000.0;
    stats.p50Ms = at(0.5);
    stats.p99Ms = at(0.99);
    stats.p999Ms = at(0.999);
    return stats;
}

struct ShownWindow {
    std::string id;
    int x = 0, y = 0, width = 0, height = 0;
};

std::vector<ShownWindow> WindowsOf(pid_t pid) {
    std::string text;
    std::vector<ShownWindow> windows;
    if (RunTool({ZEL_WINDOW_SHOT_PATH, "list", std::to_string(pid)}, &text) != 0) {
        return windows;
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        ShownWindow window;
        long owner = 0;
        if (fields >> window.id >> owner >> window.x >> window.y >> window.width >> window.height) {
            windows.push_back(window);
        }
    }
    return windows;
}

bool Click(const ShownWindow& window, int x, int y) {
    return RunTool({"xdotool", "mousemove", "--sync", std::to_string(window.x + x), std::to_string(window.y + y),
                    "click", "1"}) == 0;
}

CRgbaImage Grab(const ShownWindow& window, const std::string& path) {
    CRgbaImage image;
    if (RunTool({ZEL_WINDOW_SHOT_PATH, "grab", window.id, path}) == 0) {
        image.Load(path);
    }
    return image;
}

// Finds a skin picture in a window and clicks its centre (offset by dx, dy from its top-left).
bool ClickPicture(const ShownWindow& window, const std::string& picture, int width, int dx, int dy,
                  const std::string& scratch) {
    CRgbaImage needle;
    if (!needle.Load(std::string(ZEL_SKIN_SOURCE_DIR) + "/" + picture)) {
        return false;
    }
    const std::vector<FoundAt> found =
        CImageLocator::FindAll(Grab(window, scratch), needle.Crop(0, 0, width, needle.Height()), 24);
    return found.size() == 1 && Click(window, found[0].x + dx, found[0].y + dy);
}

// The user's part: the consent box checked, install clicked.
bool StartInstalling(CZelBenchWorld& world, pid_t pid) {
    ShownWindow main;
    for (int i = 0; i < 600 && main.id.empty(); ++i) {
        for (const ShownWindow& window : WindowsOf(pid)) {
            if (window.width == 600 && window.height != 330) {
                main = window;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The page is up once the maker server heard of it.
    for (int i = 0; i < 600; ++i) {
        bool shown = false;
        for (const AnalyticsRecord& record : SentRecords(world.Server().JournalLines())) {
            shown = shown || record.properties.find("\"install_init\"") != std::string::npos;
        }
        if (shown) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (main.id.empty()) {
        std::fprintf(stderr, "ui_stall_bench: zel's window did not show up\n");
        return false;
    }
    // The window takes the merged configuration once its preparation is over.
    for (int i = 0; i < 600; ++i) {
        const std::string log = ReadWholeFile(world.Path("tmp/zel-0/Quillmark/ZEL/qmZEL.log"));
        if (log.find("ZelWnd, the window took the merged configuration.") != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    RunTool({"xdotool", "mousemove", "0", "0"});
    if (!ClickPicture(main, "check_normal.png", 16, 8, 8, world.Path("shot.png"))) {
        std::fprintf(stderr, "ui_stall_bench: the consent box was not found (see %s)\n", world.Path("shot.png").c_str());
        return false;
    }
    return Click(main, 300, 276); // btn_install
}

} // namespace

int main(int argc, char** argv) {
    long long sizeMib = argc > 1 ? std::max(16LL, std::atoll(argv[1])) : 1024;
    if (::geteuid() != 0) {
        std::printf("ui_stall_bench: zel installs only as root; not measured\n");
        return 0;
    }
    // zel's temporary copy, the installed copy if the installer starts before
    // the run is ended, and the peer's file, plus room to spare.
    struct statvfs disk {};
    if (::statvfs("/tmp", &disk) == 0) {
        const long long freeMib = static_cast<long long>(disk.f_bavail) * static_cast<long long>(disk.f_frsize) >> 20;
        if (freeMib < sizeMib * 3 + 512) {
            const long long smaller = std::max(16LL, (freeMib - 512) / 3);
            std::printf("note: %lld MiB free under /tmp, too little for %lld MiB; measuring with %lld MiB\n", freeMib,
                        sizeMib, smaller);
            sizeMib = smaller;
        }
    }
    std::string folder = argv[0];
    folder = folder.find('/') == std::string::npos ? "." : folder.substr(0, folder.rfind('/'));

    CZelBenchWorld world;
    std::string error;
    if (!world.Create(ZEL_DEMO_DATA_DIR, error)) {
        std::fprintf(stderr, "ui_stall_bench: %s\n", error.c_str());
        return 1;
    }
    // The package: the installer, then zeros up to the size (a sparse tail).
    const std::string package = world.DataPath(kPackage);
    const std::string oldMd5 = Md5OfFile(package);
    fs::resize_file(package, static_cast<std::uintmax_t>(sizeMib) << 20);
    const std::string md5 = Md5OfFile(package);
    world.EditRuntimeDocuments(oldMd5, md5);

    // zel: from the first request of the package to the end of its download.
    const std::string zelTicks = world.Path("zel-latency.txt");
    const pid_t zel = world.StartZel(ZEL_E2E_PATH, {{"ZEL_TEST_LOOP_LATENCY", zelTicks}});
    if (zel < 0 || !StartInstalling(world, zel)) {
        std::fprintf(stderr, "ui_stall_bench: the installation could not be started in zel's window\n");
        world.EndZel(zel, 10000);
        return 1;
    }
    long long zelStart = -1;
    long long zelEnd = -1;
    const long long deadline = SteadyNowNs() + 1800'000'000'000LL;
    while (zelEnd < 0 && SteadyNowNs() < deadline && CZelBenchWorld::WaitExit(zel, 0) < 0) {
        if (zelStart < 0 && !ReadMakerJournal(world.Server(), kPackageRoute).empty()) {
            zelStart = SteadyNowNs();
        }
        for (const AnalyticsRecord& record : SentRecords(world.Server().JournalLines())) {
            if (record.event == "downloader_download" && record.properties.find("\"finish\"") != std::string::npos &&
                record.properties.find("\"product\"") != std::string::npos) {
                zelEnd = SteadyNowNs();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    world.EndZel(zel, 30000);
    if (zelStart < 0 || zelEnd < 0) {
        std::fprintf(stderr, "ui_stall_bench: zel's download did not complete (see %s)\n", world.Root().c_str());
        return 1;
    }

    // The peer: the same file, the same server, curl on a worker thread.
    const std::string peerTicks = world.Path("peer-latency.txt");
    const std::string peerFile = world.Path("peer-package.bin");
    std::string peerOutput;
    if (RunTool({folder + "/ui_stall_peer", world.Server().BaseUrl() + kPackageRoute, peerFile, peerTicks},
                &peerOutput) != 0) {
        std::fprintf(stderr, "ui_stall_bench: the peer's download failed\n");
        return 1;
    }
    long long peerStart = 0;
    long long peerEnd = 0;
    long long peerBytes = 0;
    std::sscanf(peerOutput.c_str(), "download %lld %lld %lld", &peerStart, &peerEnd, &peerBytes);
    const bool peerExact = Md5OfFile(peerFile) == md5;
    fs::remove(peerFile);

    const Stats ours = TicksBetween(zelTicks, zelStart, zelEnd);
    const Stats peer = TicksBetween(peerTicks, peerStart, peerEnd);
    const double zelSeconds = static_cast<double>(zelEnd - zelStart) / 1e9;
    const double peerSeconds = static_cast<double>(peerEnd - peerStart) / 1e9;
    std::printf("UI-thread lateness of a %d ms timer while a %lld MiB package downloads from 127.0.0.1\n", 10, sizeMib);
    std::printf("  %-30s %8s %8s %8s %8s %8s %9s\n", "", "ticks", "max ms", "p50 ms", "p99 ms", "p99.9 ms", "download");
    std::printf("  %-30s %8zu %8.1f %8.2f %8.2f %8.2f %7.1f s\n", "zel installer window", ours.ticks, ours.maxMs,
                ours.p50Ms, ours.p99Ms, ours.p999Ms, zelSeconds);
    std::printf("  %-30s %8zu %8.1f %8.2f %8.2f %8.2f %7.1f s%s\n", "GLib loop + curl worker (peer)", peer.ticks,
                peer.maxMs, peer.p50Ms, peer.p99Ms, peer.p999Ms, peerSeconds, peerExact ? "" : " (bytes differ!)");
    std::printf("  %-30s %8s %8.2f %8.2f %8.2f %8.2f\n", "ratio (zel / peer)", "",
                ours.maxMs / std::max(peer.maxMs, 0.001), ours.p50Ms / std::max(peer.p50Ms, 0.001),
                ours.p99Ms / std::max(peer.p99Ms, 0.001), ours.p999Ms / std::max(peer.p999Ms, 0.001));
    return peerExact ? 0 : 1;
}
