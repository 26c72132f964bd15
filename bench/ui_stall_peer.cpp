// Peer of ui_stall_bench: the same latency timer as zel's UI thread
// (CLoopLatencyProbe, every 10 ms) in a plain GLib main loop, while a worker
// thread downloads the same package with libcurl into a file. Prints
// "download <start ns> <end ns> <bytes>" (steady clock) and exits 0 once the
// download is complete; 1 when it failed.
// Usage: ui_stall_peer URL OUTPUT LATENCY_FILE
#include <cstdio>
#include <curl/curl.h>
#include <glib.h>
#include <thread>

#include "bench/zel_bench_world.h"
#include "platform/loop_latency_probe.h"

namespace {

struct Download {
    std::FILE* file = nullptr;
    long long bytes = 0;
    bool ok = false;
    long long startNs = 0;
    long long endNs = 0;
    GMainLoop* loop = nullptr;
};

size_t OnData(char* data, size_t size, size_t count, void* user) {
    auto* download = static_cast<Download*>(user);
    const size_t wrote = std::fwrite(data, size, count, download->file);
    download->bytes += static_cast<long long>(wrote * size);
    return wrote * size;
}

gboolean QuitLoop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: ui_stall_peer URL OUTPUT LATENCY_FILE\n");
        return 2;
    }
    Download download;
    download.file = std::fopen(argv[2], "wb");
    if (download.file == nullptr || !CLoopLatencyProbe::Start(argv[3])) {
        std::fprintf(stderr, "ui_stall_peer: cannot create the output files\n");
        return 1;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    download.loop = g_main_loop_new(nullptr, FALSE);
    std::thread worker([&download, url = std::string(argv[1])] {
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnData);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        download.startNs = SteadyNowNs();
        download.ok = curl_easy_perform(curl) == CURLE_OK && std::fflush(download.file) == 0;
        download.endNs = SteadyNowNs();
        curl_easy_cleanup(curl);
        g_idle_add(&QuitLoop, download.loop);
    });
    g_main_loop_run(download.loop);
    worker.join();
    CLoopLatencyProbe::Flush();
    std::fclose(download.file);
    g_main_loop_unref(download.loop);
    curl_global_cleanup();
    std::printf("download %lld %lld %lld\n", download.startNs, download.endNs, download.bytes);
    return download.ok ? 0 : 1;
}
