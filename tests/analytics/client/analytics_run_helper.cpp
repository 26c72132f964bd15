// One run of a program that reports analytics events, for the tests that need
// two processes in a row:
//   analytics_run_helper STAGING LABEL COUNT FLUSHES exit|shutdown URL...
// Tracks COUNT events "run_event" {label, n}, flushes FLUSHES times, then
// either calls Shutdown or leaves it to the process's exit.
#include <cstdlib>
#include <string>
#include <vector>

#include "analytics/client/analytics_client.h"

int main(int argc, char** argv) {
    if (argc < 7) {
        return 2;
    }
    const std::string staging = argv[1];
    const std::string label = argv[2];
    const int count = std::atoi(argv[3]);
    const int flushes = std::atoi(argv[4]);
    const bool explicitShutdown = std::string(argv[5]) == "shutdown";
    const std::vector<std::string> urls(argv + 6, argv + argc);
    if (!qm_analytics::Init(urls, staging, "helper-user")) {
        return 3;
    }
    for (int n = 0; n < count; ++n) {
        qm_analytics::PropertiesNode properties;
        properties.SetString("label", label);
        properties.SetInt("n", n);
        if (!qm_analytics::Track("run_event", properties)) {
            return 4;
        }
    }
    for (int i = 0; i < flushes; ++i) {
        qm_analytics::Flush();
    }
    if (explicitShutdown) {
        qm_analytics::Shutdown();
    }
    return 0;
}
