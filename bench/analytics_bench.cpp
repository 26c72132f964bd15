// Analytics client costs, each beside a peer measured in the same run:
// (a) records per second that Track + Flush sustain against an HTTP server on
//     loopback, beside plain libcurl POSTs of an already encoded body;
// (b) CPU time of encoding one batch of 30 typical records (gzip level 9,
//     base64, percent-encoding), beside zlib at level 6 + base64 in process and
//     the `gzip -9` command line (per batch, over a file of many batches).
#define CPPHTTPLIB_FORM_URL_ENCODED_PAYLOAD_MAX_LENGTH (std::size_t(16) << 20)
#include <benchmark/benchmark.h>
#include <httplib.h>

#include "tools/maker-server/maker_server.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <curl/curl.h>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "analytics/client/analytics_client.h"
#include "analytics/client/batch_body.h"
#include "net/base64.h"
#include "net/curl_global.h"

extern char** environ;

namespace {

// Accumulated per benchmark name in g_totals across every run the library makes of that benchmark,
// so the printed summary averages over all of them, not just the reported run.
struct Totals {
    double units = 0;   // records, or batches
    double seconds = 0; // wall time for rates, CPU time for costs
};
// Keys are the short names passed to the benchmark functions, and Rate and MicrosecondsPerUnit
// look them up with the same names; std::map keeps the references handed out by operator[] valid
// while other entries are added.
std::map<std::string, Totals> g_totals;

// Reads the calling thread's own CPU clock, so the loopback server's thread and other threads are
// not counted; for example tv_sec 2 and tv_nsec 500000000 give 2.5.
double ThreadCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The super properties and one event of the installer's kind: about thirty
// short properties, some 900 bytes per record.
void RegisterTypicalSuperProperties(qm_analytics::AnalyticsClient& client, int variant) {
    qm_analytics::PropertiesNode super;
    super.SetString("ostype", "linux");
    super.SetString("os_version", "6.1");
    super.SetInt("osbit", 64);
    super.SetString("oslang", "de");
    super.SetInt("oszone", 1);
    super.SetString("product_id", "40" + std::to_string(variant % 7));
    super.SetString("product_name", "Quillmark Writer");
    super.SetString("product_version", "12.3.4." + std::to_string(variant % 100));
    super.SetString("downloader_version", "4.5.11.1");
    super.SetString("channel", "web_download_" + std::to_string(variant % 13));
    super.SetString("client_sign", "{6F9619FF-8B86-D011-B42D-00CF4FC9" + std::to_string(1000 + variant % 9000) + "G}");
    super.SetString("session_id", "0f8fad5b-d9cb-469f-a165-70867728" + std::to_string(1000 + variant % 9000));
    super.SetString("screen", "1920x1080");
    super.SetInt("cpu_count", 8);
    super.SetInt("memory_mb", 16000 + variant % 512);
    super.SetString("install_path", "/opt/quillmark/writer");
    super.SetString("brand", "Quillmark");
    super.SetString("web_track_id", "UA-Zel-Web");
    super.SetInt("is_fork", 0);
    super.SetInt("privacy_mode", 0);
    client.RegisterSuperProperties(super);
}

// n varies a few fields; for n = 10 the button is "custom_path" (even n), result is 1, error_code
// is 12 (10 % 5 == 0) and duration_ms is 1000 + (370 % 9000) = 1370, since % binds as tightly as
// *.
qm_analytics::PropertiesNode TypicalEvent(int n) {
    qm_analytics::PropertiesNode event;
    event.SetString("page", "install");
    event.SetString("button", n % 2 ? "install_now" : "custom_path");
    event.SetInt("result", n % 3);
    event.SetInt("error_code", n % 5 == 0 ? 12 : 0);
    event.SetInt("duration_ms", 1000 + n * 37 % 9000);
    event.SetString("task_id", std::to_string(9876 + n % 4));
    event.SetString("message", "download finished, package verified (size and MD5)");
    return event;
}

// A batch array of 30 records built by the client itself.
std::string TypicalArray(int variant) {
    // This client is given no URLs and a folder that does not exist; it is used only for
    // BuildRecord, which applies the registered super properties.
    qm_analytics::AnalyticsClient client({}, "/nonexistent/zel_analytics", "user-" + std::to_string(variant));
    RegisterTypicalSuperProperties(client, variant);
    std::string array = "[";
    for (int n = 0; n < 30; ++n) {
        if (n > 0) {
            array += ",";
        }
        // variant * 30 + n gives each of the 64 variants its own run of event indexes, from 0 to
        // 1919.
        array += client.BuildRecord("downloader_event", TypicalEvent(variant * 30 + n));
    }
    return array + "]";
}

bool GzipBase64Level6(const std::string& text, std::string& out) {
    z_stream stream{};
    // windowBits 31 is 15 plus 16, which asks zlib for a gzip wrapper rather than a zlib one;
    // level 6 and memLevel 8 are zlib's defaults.
    if (deflateInit2(&stream, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return false;
    }
    // deflateBound is the worst case for this input size, so a single Z_FINISH call has room for
    // all of the output.
    std::string compressed(deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = static_cast<uInt>(compressed.size());
    const int result = deflate(&stream, Z_FINISH);
    // Trims the buffer to the bytes deflate actually wrote.
    compressed.resize(compressed.size() - stream.avail_out);
    deflateEnd(&stream);
    out = Base64Encode(compressed);
    // Anything but Z_STREAM_END means the stream did not finish, and EncodeCost then flags the run
    // as failed.
    return result == Z_STREAM_END;
}

// A loopback analytics endpoint that accepts every batch.
class CLoopbackServer {
public:
    CLoopbackServer() {
        // The handler runs on the server's own threads, which is why the counters it bumps are
        // atomic.
        server_.Post("/sa", [this](const httplib::Request& request, httplib::Response& response) {
            bytes_ += request.body.size();
            ++batches_;
            response.set_content("{\"code\":0}", "application/json");
        });
        // Binding to any port lets the system choose a free one on loopback; Url reports it later.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Waits until the server is listening, so the first benchmark cannot connect before the
        // listener is up.
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~CLoopbackServer() {
        // stop must come first: listen_after_bind returns only once the server is stopped, so
        // without it join would block.
        server_.stop();
        thread_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/sa?project=bench"; }
    std::size_t Batches() const { return batches_; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<std::size_t> bytes_{0};
    std::atomic<std::size_t> batches_{0};
};

// These globals are set in main before any benchmark is registered, because the registered lambdas
// reach the servers and the folder through them.
std::string g_folder;
CLoopbackServer* g_server = nullptr;
CMakerServer* g_maker = nullptr;
// Any refused batch or failed POST or encoding sets this, and it turns into exit status 1.
bool g_failed = false;

// Track + Flush with recordsPerFlush records per batch, wall-clock rate.
void TrackAndFlush(benchmark::State& state, const std::string& name, int recordsPerFlush, const std::string& url) {
    // Each name gets its own staging folder, so runs never share staged records.
    qm_analytics::AnalyticsClient client({url}, g_folder + "/staging_" + name, "bench-user");
    RegisterTypicalSuperProperties(client, 1);
    Totals& total = g_totals[name];
    int n = 0;
    // n keeps counting across iterations, so successive records differ; the timer covers both the
    // Track calls and the Flush.
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < recordsPerFlush; ++i) {
            client.Track("downloader_event", TypicalEvent(n++));
        }
        // A refused flush ends the run, and only successful iterations are added to the totals.
        if (!client.Flush()) {
            g_failed = true;
            state.SkipWithError("a batch was refused");
            break;
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        total.units += recordsPerFlush;
        total.seconds += elapsed.count();
    }
    // kIsRate divides by the benchmark's time, which is real time because of UseRealTime; 30
    // records over 1000 iterations in 2 s would read as 15000 records/s.
    state.counters["records/s"] =
        benchmark::Counter(double(state.iterations()) * recordsPerFlush, benchmark::Counter::kIsRate);
}

// The transport alone: the same kind of body, already encoded, POSTed on a
// fresh easy handle each time.
void PlainPost(benchmark::State& state, const std::string& name, int recordsPerBody) {
    // The body is built and encoded once, outside the timed loop, so the loop measures only the
    // transport.
    std::string array = "[";
    qm_analytics::AnalyticsClient client({}, g_folder + "/unused", "bench-user");
    RegisterTypicalSuperProperties(client, 1);
    for (int i = 0; i < recordsPerBody; ++i) {
        if (i > 0) {
            array += ",";
        }
        array += client.BuildRecord("downloader_event", TypicalEvent(i));
    }
    array += "]";
    std::string body;
    qm_analytics::EncodeBatchBody(array, body);
    const std::string url = g_server->Url();
    Totals& total = g_totals[name];
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // A new easy handle per iteration, so each POST also pays for creating and cleaning up a
        // handle.
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        // libcurl keeps a pointer to this buffer rather than a copy, so body must live until
        // curl_easy_perform returns, which it does.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
        // An explicit size stops libcurl from measuring the body with strlen.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(
            easy, CURLOPT_WRITEFUNCTION,
            +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });
        const CURLcode code = curl_easy_perform(easy);
        curl_easy_cleanup(easy);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (code != CURLE_OK) {
            g_failed = true;
            state.SkipWithError("plain POST failed");
            break;
        }
        total.units += recordsPerBody;
        total.seconds += elapsed.count();
    }
}

// CPU time of encoding one batch with encode, over 64 different batches.
template <typename Encode>
void EncodeCost(benchmark::State& state, const std::string& name, const std::vector<std::string>& arrays,
                Encode encode) {
    Totals& total = g_totals[name];
    std::size_t i = 0;
    std::size_t outBytes = 0;
    for (auto _ : state) {
        std::string out;
        const double start = ThreadCpuSeconds();
        // Rotating through the arrays with i % size keeps the compressor from seeing the same
        // input every time; only encode's CPU time falls between the two clock reads.
        const bool ok = encode(arrays[i++ % arrays.size()], out);
        total.seconds += ThreadCpuSeconds() - start;
        total.units += 1;
        outBytes += out.size();
        if (!ok) {
            g_failed = true;
            state.SkipWithError("encoding failed");
            break;
        }
    }
    // The average encoded size per iteration; max(1, ...) guards the division when the state
    // reports no iterations.
    state.counters["out_bytes"] = double(outBytes) / double(std::max<std::int64_t>(1, state.iterations()));
}

// CPU time (user + system) of `gzip -9 -n -c FILE` on a file of batches,
// per batch; the process start-up is spread over all of them.
double GzipCommandCpuPerBatch(const std::string& file, std::size_t batches) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output goes to /dev/null, so writing the compressed stream costs no disk and adds nothing to
    // the terminal.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // -n leaves the name and timestamp out of the header and -c writes to stdout; the input file
    // is left alone.
    std::vector<std::string> args = {"gzip", "-9", "-n", "-c", file};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    rusage before{};
    ::getrusage(RUSAGE_CHILDREN, &before);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "gzip", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    // Repeats waitpid until it succeeds, so that gzip has been reaped before the second reading.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    rusage after{};
    ::getrusage(RUSAGE_CHILDREN, &after);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // -1 for a failed spawn or exit; main then prints a ratio of 0.
        return -1;
    }
    auto seconds = [](const timeval& tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
    const double cpu =
        seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_stime);
    // For example, 0.5 s of CPU over 16 × 64 = 1024 batches gives about 488 us per batch.
    return cpu / double(batches);
}

double Rate(const std::string& name) {
    const Totals& t = g_totals[name];
    // A name that never ran (for example one filtered out by a flag) has zero seconds and yields
    // 0; 3000 records over 1.5 s yield 2000.
    return t.seconds > 0 ? t.units / t.seconds : 0;
}

double MicrosecondsPerUnit(const std::string& name) {
    const Totals& t = g_totals[name];
    // For example, 0.02 s over 100 batches gives 200 us per batch.
    return t.units > 0 ? t.seconds / t.units * 1e6 : 0;
}

std::string MakeTempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/analytics_bench.XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
    // pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    return ::mkdtemp(buffer.data()) != nullptr ? std::string(buffer.data()) : std::string();
}

} // namespace

int main(int argc, char** argv) {
    // Initialize removes the library's own flags from argv; anything left over is an error and
    // exits with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    g_folder = MakeTempFolder();
    if (g_folder.empty()) {
        std::fprintf(stderr, "analytics_bench: cannot create a temporary folder\n");
        return 1;
    }
    // Declared before the server so that it is destroyed after it and lasts past every curl call
    // in the benchmarks.
    CCurlGlobal curl;
    CLoopbackServer server;
    g_server = &server;

    std::vector<std::string> arrays;
    // Sixty-four variants give EncodeCost different inputs to rotate through.
    for (int variant = 0; variant < 64; ++variant) {
        arrays.push_back(TypicalArray(variant));
    }
    const std::string batchFile = g_folder + "/batches.json";
    {
        std::FILE* out = std::fopen(batchFile.c_str(), "wb");
        // Sixteen rounds of 64 arrays make 1024 batches, the divisor passed to
        // GzipCommandCpuPerBatch; if fopen fails nothing is written, and the gzip measurement then
        // comes out as -1.
        for (int round = 0; round < 16 && out != nullptr; ++round) {
            for (const std::string& array : arrays) {
                std::fwrite(array.data(), 1, array.size(), out);
            }
        }
        if (out != nullptr) {
            std::fclose(out);
        }
    }
    std::printf("typical batch: 30 records, %zu bytes of array text\n", arrays[0].size());

    // The local maker server decodes and journals every record it takes.
    MakerServerOptions makerOptions;
    makerOptions.journalPath = g_folder + "/maker_journal.jsonl";
    CMakerServer maker(makerOptions);
    if (!maker.Start()) {
        std::fprintf(stderr, "analytics_bench: the maker server did not start: %s\n", maker.LastError().c_str());
        return 1;
    }
    g_maker = &maker;
    // The network benchmarks use real time, because time spent waiting on the server uses no CPU
    // on this thread.
    benchmark::RegisterBenchmark("TrackFlush_1_per_batch",
                                 [](benchmark::State& s) { TrackAndFlush(s, "track1", 1, g_server->Url()); })
        ->UseRealTime()
        ->MinTime(2.0);
    benchmark::RegisterBenchmark("TrackFlush_30_per_batch",
                                 [](benchmark::State& s) { TrackAndFlush(s, "track30", 30, g_server->Url()); })
        ->UseRealTime()
        ->MinTime(2.0);
    benchmark::RegisterBenchmark("TrackFlush_30_per_batch_maker_server", [](benchmark::State& s) {
        TrackAndFlush(s, "maker30", 30, g_maker->BaseUrl() + "/sa?project=bench");
    })
        ->UseRealTime()
        ->MinTime(1.0);
    benchmark::RegisterBenchmark("PlainPost_1_record", [](benchmark::State& s) { PlainPost(s, "post1", 1); })
        ->UseRealTime()
        ->MinTime(2.0);
    benchmark::RegisterBenchmark("PlainPost_30_records", [](benchmark::State& s) { PlainPost(s, "post30", 30); })
        ->UseRealTime()
        ->MinTime(2.0);
    // The two encoders run on CPU time, matching EncodeCost's own use of the thread clock.
    benchmark::RegisterBenchmark("EncodeBatchBody_gzip9_base64_percent", [&arrays](benchmark::State& s) {
        EncodeCost(s, "encode", arrays, [](const std::string& array, std::string& body) {
            return qm_analytics::EncodeBatchBody(array, body);
        });
    })->MinTime(1.0);
    benchmark::RegisterBenchmark("zlib6_base64", [&arrays](benchmark::State& s) {
        EncodeCost(s, "zlib6", arrays, &GzipBase64Level6);
    })->MinTime(1.0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Runs after the benchmarks, so the gzip process does not compete with them.
    const double gzipCommand = GzipCommandCpuPerBatch(batchFile, 16 * arrays.size());
    std::remove(batchFile.c_str());
    maker.Stop();
    // These names match the staging folders made by TrackAndFlush, the maker journal and
    // PlainPost's "unused" folder.
    for (const char* name : {"staging_track1", "staging_track30", "staging_maker30", "maker_journal.jsonl", "unused"}) {
        std::remove((g_folder + "/" + name).c_str());
    }
    ::rmdir(g_folder.c_str());

    const double track1 = Rate("track1");
    const double track30 = Rate("track30");
    const double post1 = Rate("post1");
    const double post30 = Rate("post30");
    // Each ratio prints 0 when its divisor is zero, as when a benchmark was filtered out.
    std::printf("summary (a) records/s on loopback: Track+Flush 1 per batch %.0f (plain POST of a 1-record body %.0f, "
                "ratio %.3f); Track+Flush 30 per batch %.0f (plain POST of a 30-record body %.0f, ratio %.3f)\n",
                track1, post1, post1 > 0 ? track1 / post1 : 0, track30, post30, post30 > 0 ? track30 / post30 : 0);
    std::printf("summary (a) against the local maker server (decodes and journals every record): Track+Flush 30 "
                "per batch %.0f records/s (ratio to the plain endpoint %.3f)\n",
                Rate("maker30"), track30 > 0 ? Rate("maker30") / track30 : 0);
    // Both figures are per batch of 30 records, since EncodeCost counts one unit per encoded
    // batch.
    const double encode = MicrosecondsPerUnit("encode");
    const double zlib6 = MicrosecondsPerUnit("zlib6");
    std::printf("summary (b) CPU per batch of 30: gzip 9 + base64 + percent %.1f us; zlib 6 + base64 %.1f us "
                "(ratio %.3f); gzip -9 command line %.1f us (ratio %.3f)\n",
                encode, zlib6, zlib6 > 0 ? encode / zlib6 : 0, gzipCommand * 1e6,
                gzipCommand > 0 ? encode / (gzipCommand * 1e6) : 0);
    return g_failed ? 1 : 0;
}
