// Host name resolution with getaddrinfo, a test hosts file, and resolvectl for the cache flush.
#include "platform/host_resolver.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/child_process.h"
#include "platform/test_seams.h"
#include "platform/platform_log.h"
#include "platform/platform_paths.h"

namespace {

// Milliseconds the resolvectl child gets before it is killed.
constexpr int kFlushWaitMs = 5000;

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    // Lengths are checked first so strncasecmp compares the whole of both names, and a name that
    // is only a prefix of the other never matches.
    return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Keeps first-seen order while dropping repeats, by a linear scan of the list.
void AddUnique(std::vector<std::uint32_t>& addresses, std::uint32_t address) {
    for (std::uint32_t known : addresses) {
        if (known == address) {
            return;
        }
    }
    addresses.push_back(address);
}

std::string ReadTextFile(const std::string& path) {
    std::string text;
    // A missing or unreadable file gives empty text, which the hosts lookup treats as naming no
    // host.
    FILE* file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr) {
        return text;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
        text.append(buffer, n);
    }
    std::fclose(file);
    return text;
}

// Addresses the hosts file gives the host; empty when it does not name it.
std::vector<std::uint32_t> LookUpHostsFile(const std::string& path, const std::string& host) {
    std::vector<std::uint32_t> addresses;
    std::istringstream lines(ReadTextFile(path));
    std::string line;
    while (std::getline(lines, line)) {
        // Everything from '#' on is a comment, even a '#' after the names on the same line.
        const auto hash = line.find('#');
        if (hash != std::string::npos) {
            line.erase(hash);
        }
        std::istringstream fields(line);
        std::string addressText;
        std::uint32_t address = 0;
        // The first field must be an IPv4 address; IPv6 or malformed lines are skipped whole.
        if (!(fields >> addressText) || !ParseIpv4(addressText, address)) {
            continue;
        }
        std::string name;
        while (fields >> name) {
            if (SameNameIgnoringCase(name, host)) {
                AddUnique(addresses, address);
                // One match per line is enough; a line listing the host twice adds its address
                // once.
                break;
            }
        }
    }
    return addresses;
}

std::vector<std::uint32_t> LookUpSystem(const std::string& host) {
    std::vector<std::uint32_t> addresses;
    addrinfo hints{};
    // Only IPv4 is asked for; SOCK_STREAM keeps getaddrinfo from repeating each address once per
    // socket type.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    const int error = ::getaddrinfo(host.c_str(), nullptr, &hints, &results);
    if (error != 0) {
        PlatformLog(2, "[WARN] platform, resolve host=[%s] failed: %s", host.c_str(), ::gai_strerror(error));
        return addresses;
    }
    for (const addrinfo* entry = results; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
            // s_addr stays in network byte order, the same form ParseIpv4 yields, so both sources
            // return comparable values.
            AddUnique(addresses, reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
        }
    }
    ::freeaddrinfo(results);
    return addresses;
}

} // namespace

std::vector<std::uint32_t> ResolveHostIpv4(const std::string& host) {
    if (host.empty()) {
        return {};
    }
    // A non-empty test hosts file is consulted first; when it does not name the host, resolution
    // falls through to the system resolver.
    const std::string hostsFile = TestSeamVariable("ZEL_HOSTS_FILE");
    if (!hostsFile.empty()) {
        std::vector<std::uint32_t> mapped = LookUpHostsFile(hostsFile, host);
        if (!mapped.empty()) {
            return mapped;
        }
    }
    return LookUpSystem(host);
}

bool ParseIpv4(const std::string& text, std::uint32_t& address) {
    in_addr parsed{};
    // An embedded NUL would make c_str() cut the text short and accept a valid address followed by
    // junk, so it is rejected first.
    if (text.find('\0') != std::string::npos || ::inet_pton(AF_INET, text.c_str(), &parsed) != 1) {
        return false;
    }
    address = parsed.s_addr;
    return true;
}

std::string Ipv4ToText(std::uint32_t address) {
    in_addr value{};
    value.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    // INET_ADDRSTRLEN fits the longest dotted quad plus its terminator; a conversion failure
    // yields an empty string.
    if (::inet_ntop(AF_INET, &value, text, sizeof(text)) == nullptr) {
        return {};
    }
    return text;
}

bool FlushSystemDnsCache() {
    std::string program;
    // The first executable candidate wins; with neither present the flush reports failure without
    // running anything.
    for (const char* candidate : {"/usr/bin/resolvectl", "/bin/resolvectl"}) {
        const std::string path = CPlatformPaths::SystemPath(candidate);
        if (::access(path.c_str(), X_OK) == 0) {
            program = path;
            break;
        }
    }
    if (program.empty()) {
        return false;
    }
    CChildProcess child;
    if (!child.Start({program, "flush-caches"})) {
        return false;
    }
    std::optional<int> exitCode = child.Wait(kFlushWaitMs);
    if (!exitCode) {
        PlatformLog(2, "[WARN] platform, dns cache flush did not finish, stopped.");
        // After the timeout the child is killed and then waited for again, so its exit is
        // collected.
        child.Signal(SIGKILL);
        exitCode = child.Wait();
    }
    // A missing exit code compares unequal to 0, so it also counts as failure and is logged as -1.
    if (exitCode != 0) {
        PlatformLog(2, "[WARN] platform, dns cache flush failed, code=[%d].", exitCode.value_or(-1));
        return false;
    }
    return true;
}
