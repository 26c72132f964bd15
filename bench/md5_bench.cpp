// Throughput of Md5OfFile beside md5sum and `openssl md5`, all reading the same warm
// 256 MiB file of random bytes in the same run; the digests must agree.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/md5.h"

extern char** environ;

namespace {

// 256 MiB, that is 268,435,456 bytes; every byte count below is a multiple of this.
constexpr std::size_t kFileSize = std::size_t(256) << 20;

struct Throughput {
    double bytes = 0;
    double seconds = 0;
};

// Wall-clock totals per tool, over every iteration the library ran.
std::map<std::string, Throughput> g_totals;
// Set when a timed digest differs from the agreed one; main then returns 1.
bool g_mismatch = false;

std::string MakeTempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/md5_bench.XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp rewrites the XXXXXX in place in the writable buffer; an empty result signals
    // failure.
    if (::mkdtemp(buffer.data()) == nullptr) {
        return std::string();
    }
    return buffer.data();
}

bool WriteRandomFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    // The seed comes from random_device, so the file differs from run to run; that is why the
    // tools' digests are compared against each other at run time.
    std::mt19937_64 random(std::random_device{}());
    // Chunks of 1 MiB (131072 words), so 256 chunks fill the file exactly.
    std::vector<std::uint64_t> chunk((std::size_t(1) << 20) / sizeof(std::uint64_t));
    bool ok = true;
    for (std::size_t written = 0; ok && written < kFileSize; written += chunk.size() * sizeof(std::uint64_t)) {
        for (std::uint64_t& word : chunk) {
            word = random();
        }
        ok = std::fwrite(chunk.data(), sizeof(std::uint64_t), chunk.size(), file) == chunk.size();
    }
    // A failed close counts as a failure as well, since buffered data may be lost there.
    return std::fclose(file) == 0 && ok;
}

// Reads the whole file once so every tool starts from the page cache.
bool WarmFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::vector<char> block(std::size_t(1) << 20);
    std::size_t total = 0;
    std::size_t got = 0;
    while ((got = std::fread(block.data(), 1, block.size(), file)) > 0) {
        total += got;
    }
    std::fclose(file);
    // Succeeds only when exactly kFileSize bytes came back.
    return total == kFileSize;
}

// Runs argv directly (no shell) and returns the first 32 characters of its output when
// they are hex digits, the digest position of both md5sum and `openssl md5 -r`.
std::string DigestFromCommand(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return std::string();
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe's write end, and both original descriptors are closed in
    // the child.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    // If the spawn failed, the read above has already ended at end of file, because no write end
    // remained open.
    if (spawned != 0) {
        return std::string();
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || output.size() < 32) {
        return std::string();
    }
    const std::string digest = output.substr(0, 32);
    // Only lowercase hex is accepted.
    if (digest.find_first_not_of("0123456789abcdef") != std::string::npos) {
        return std::string();
    }
    return digest;
}

std::vector<std::string> Md5sumArgs(const std::string& path) {
    return {"md5sum", path};
}
std::vector<std::string> OpensslArgs(const std::string& path) {
    // -r puts the digest first, as md5sum does, so both tools can be parsed the same way.
    return {"openssl", "md5", "-r", path};
}

template <typename Digest>
void RunTool(benchmark::State& state, const std::string& name, const std::string& expected, Digest digest) {
    Throughput& total = g_totals[name];
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Wall time covers the whole call, which for the command-line tools includes starting the
        // process.
        const std::string got = digest();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (got != expected) {
            g_mismatch = true;
            std::fprintf(stderr, "md5_bench: %s DIGEST MISMATCH: %s, expected %s\n", name.c_str(), got.c_str(),
                         expected.c_str());
            state.SkipWithError(("digest mismatch: " + got + " != " + expected).c_str());
            break;
        }
        total.bytes += double(kFileSize);
        total.seconds += elapsed.count();
    }
    // Reports bytes per second in the library's table; the totals here feed the summary line
    // instead.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFileSize));
}

double MegabytesPerSecond(const std::string& name) {
    const Throughput& t = g_totals[name];
    // For example, 268,435,456 bytes read in 0.5 s give about 536.9 MB/s.
    return t.seconds > 0 ? t.bytes / t.seconds / 1e6 : 0;
}

void RemoveBenchFiles(const std::string& folder, const std::string& path) {
    // The file goes first, because rmdir removes only an empty folder.
    std::remove(path.c_str());
    ::rmdir(folder.c_str());
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const std::string folder = MakeTempFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "md5_bench: cannot create a temporary folder\n");
        return 1;
    }
    const std::string path = folder + "/random.bin";
    // Warming reads the file back, so every tool starts from the page cache and the timings
    // compare hashing rather than disk reads.
    if (!WriteRandomFile(path) || !WarmFile(path)) {
        std::fprintf(stderr, "md5_bench: cannot write and read back %s\n", path.c_str());
        RemoveBenchFiles(folder, path);
        return 1;
    }

    const std::string ours = Md5OfFile(path);
    const std::string md5sum = DigestFromCommand(Md5sumArgs(path));
    const std::string openssl = DigestFromCommand(OpensslArgs(path));
    // The three digests are checked once before timing; an empty one also fails, since
    // DigestFromCommand returns empty on any error.
    if (ours.empty() || ours != md5sum || ours != openssl) {
        std::fprintf(stderr,
                     "md5_bench: DIGESTS DISAGREE on %s\n  Md5OfFile   %s\n  md5sum      %s\n  openssl md5 %s\n",
                     path.c_str(), ours.c_str(), md5sum.c_str(), openssl.c_str());
        RemoveBenchFiles(folder, path);
        return 1;
    }
    std::printf("digest of all three tools: %s\n", ours.c_str());

    const auto registerTool = [&](const std::string& name, auto digest) {
        // The lambda copies name, ours and digest because it runs after registerTool has returned.
        benchmark::RegisterBenchmark(
            name.c_str(), [name, ours, digest](benchmark::State& state) { RunTool(state, name, ours, digest); })
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(6);
    };
    registerTool("Md5OfFile", [path] { return Md5OfFile(path); });
    registerTool("md5sum", [path] { return DigestFromCommand(Md5sumArgs(path)); });
    registerTool("openssl_md5", [path] { return DigestFromCommand(OpensslArgs(path)); });
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Files are removed before the summary is printed, so they are gone even when a mismatch ended
    // a benchmark early.
    RemoveBenchFiles(folder, path);

    const double oursRate = MegabytesPerSecond("Md5OfFile");
    const double md5sumRate = MegabytesPerSecond("md5sum");
    const double opensslRate = MegabytesPerSecond("openssl_md5");
    std::printf("summary (MB = 10^6 bytes): Md5OfFile %.1f MB/s, md5sum %.1f MB/s, openssl md5 %.1f MB/s; "
                "Md5OfFile/md5sum %.3f, Md5OfFile/openssl %.3f\n",
                oursRate, md5sumRate, opensslRate, md5sumRate > 0 ? oursRate / md5sumRate : 0,
                opensslRate > 0 ? oursRate / opensslRate : 0);
    // A mismatch during the timed runs makes the exit status 1.
    return g_mismatch ? 1 : 0;
}
