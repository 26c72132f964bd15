// maker-server: the local stand-in for the maker's servers, for the demo and by hand.
//   maker-server [--port N] [--data DIR] [--script FILE] [--journal FILE] [--tls-cert F --tls-key F]
// Prints "maker-server listening on <base URL>" and serves until SIGINT or SIGTERM.
//   maker-server --summary JOURNAL
// Prints a short account of a journal file: requests by route, analytics events, reports.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tools/maker-server/journal_summary.h"
#include "tools/maker-server/maker_server.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: maker-server [--port N] [--data DIR] [--script FILE] [--journal FILE] "
                         "[--tls-cert FILE --tls-key FILE]\n       maker-server --summary JOURNAL\n");
    return 2;
}

bool ReadPort(const std::string& text, int& port) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    port = std::atoi(text.c_str());
    return port <= 65535;
}

int Summary(const char* path) {
    std::ifstream journal(path, std::ios::binary);
    if (!journal) {
        std::fprintf(stderr, "maker-server: cannot read %s\n", path);
        return 1;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(journal, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    std::fputs(SummarizeJournal(lines).c_str(), stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--summary") {
        return argc == 3 ? Summary(argv[2]) : Usage();
    }
    MakerServerOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            return Usage();
        }
        const std::string value = argv[++i];
        if (option == "--port") {
            if (!ReadPort(value, options.port)) {
                return Usage();
            }
        } else if (option == "--data") {
            options.dataDir = value;
        } else if (option == "--script") {
            options.scriptFile = value;
        } else if (option == "--journal") {
            options.journalPath = value;
        } else if (option == "--tls-cert") {
            options.tlsCert = value;
        } else if (option == "--tls-key") {
            options.tlsKey = value;
        } else {
            return Usage();
        }
    }
    // Every thread inherits the blocked signals; the main thread takes them with sigwait.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    CMakerServer server(options);
    if (!server.Start()) {
        std::fprintf(stderr, "maker-server: %s\n", server.LastError().c_str());
        return 1;
    }
    std::printf("maker-server listening on %s\n", server.BaseUrl().c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    server.Stop();
    return 0;
}
