// The world a benchmark runs zel in: a private root folder (ZEL_ROOT), a maker
// server on a free port serving a copy of the demo data whose addresses name
// that port, the desktop user "nobody", and zel-e2e runs on the benchmark's
// display with their process ids. Everything goes when the world does.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <sys/types.h>

#include "tools/maker-server/maker_server.h"

class CZelBenchWorld {
public:
    CZelBenchWorld() = default;
    ~CZelBenchWorld(); // ends the runs, stops the server, removes the folder
    CZelBenchWorld(const CZelBenchWorld&) = delete;
    CZelBenchWorld& operator=(const CZelBenchWorld&) = delete;

    // Makes the folder under /tmp, copies demoData into it and starts the server.
    bool Create(const std::string& demoData, std::string& error);

    const std::string& Root() const { return root_; }
    std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
    std::string DataPath(const std::string& relative) const { return Path("maker-data/" + relative); }
    CMakerServer& Server() { return *server_; }
    // Replaces text in the product's runtime documents (runtime answers and channel file).
    void EditRuntimeDocuments(const std::string& from, const std::string& to) const;

    // Starts zel (a user's run, no key) with the world's environment, the
    // benchmark's display and extra on top; its output goes to run-<n>.log. -1 on failure.
    pid_t StartZel(const std::string& zel, const std::map<std::string, std::string>& extra = {});
    // SIGTERM, then SIGKILL after waitMs; every other process of this world is killed too.
    void EndZel(pid_t pid, int waitMs);
    // Waits for the process to end; its exit code, or -1 when it still runs after timeoutMs.
    static int WaitExit(pid_t pid, int timeoutMs);

private:
    void KillStrays() const;

    std::string root_;
    std::unique_ptr<CMakerServer> server_;
    int runs_ = 0;
};

// Small helpers of the benchmarks.
long long SteadyNowNs();
std::string ReadWholeFile(const std::string& path);
bool WriteWholeFile(const std::string& path, const std::string& text);
// Runs a program found on the search path (DISPLAY as the benchmark's); its output
// in output when given. The exit code, -1 when it could not run.
int RunTool(const std::vector<std::string>& argv, std::string* output = nullptr);
