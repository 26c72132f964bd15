// Host resolution for downloads: the package host's IPv4 addresses (system DNS,
// then HTTPDNS), each asked for the package size; the size most addresses agree on
// wins and the others are dropped. Results are cached for the process.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ns_ZOR {

struct UrlParts {
    std::string scheme;
    std::string host; // with its port, when the URL names one
    std::string path; // from the first "/" after the host; may be empty
};

// False for a URL without "://".
bool SplitUrl(const std::string& url, UrlParts& parts);

// The size in a response's last "Content-Length:" header line (name matched without
// case, at the start of a line, ended by "\r\n"); 0 when none or not a number.
std::int64_t ParseContentLength(const std::string& response);

// The addresses of an HTTPDNS "short" answer (a JSON array of quoted addresses).
std::vector<std::string> ParseHttpDnsAnswer(const std::string& text);

// Order of a host's addresses (network byte order values): by the address read as an
// unsigned number whose least significant byte is the first octet, so the last octet
// weighs most (127.0.0.2 < 127.0.1.2 < 127.0.0.3) on every machine.
struct HostAddressOrder {
    static std::uint32_t Key(std::uint32_t address);
    bool operator()(std::uint32_t a, std::uint32_t b) const { return Key(a) < Key(b); }
};
using HostAddressSet = std::set<std::uint32_t, HostAddressOrder>;

class HostTable {
public:
    static HostTable& Instance();

    // Resolves the URL's host once and probes every address for the package size;
    // addresses disagreeing with the majority size are dropped. Holds the lock throughout.
    bool InitHost(const std::string& url);
    // System resolver (the host's port left out), then HTTPDNS when that yields nothing.
    bool QueryHost(const std::string& host);
    // The signed HTTPDNS query to the first, then the second resolver; false when no
    // resolver is configured or none answers with an address.
    bool QueryHttpDns(const std::string& host, std::vector<std::string>& addresses);
    // HEAD, then a GET stopped at the first body byte; the Content-Length of a 2xx
    // answer, 0 when neither gives one. host goes into the "Host:" header.
    std::int64_t ProbeContentLength(const std::string& url, const std::string& host);
    bool HasHostInfo(const std::string& url);
    bool GetDomainAndIps(const std::string& url, std::string& domain, std::string& addresses);
    bool GetHostIps(const std::string& host, std::vector<std::string>& addresses);
    std::int64_t GetUrlSize(const std::string& url);
    // Forgets every host's addresses (sizes stay) and asks the system resolver to flush.
    void FlushHosts();
    // Forgets everything (tests).
    void Reset();

private:
    HostTable() = default;
    // QueryHost with lock_ already held.
    bool QueryHostLocked(const std::string& host);

    std::mutex lock_;
    std::map<std::string, HostAddressSet> hosts_;
    std::map<std::string, std::int64_t> sizes_;
};

// What InitTaskHost tells its task.
struct TaskHostReporter {
    std::function<void(int code)> dnsCacheCleared;                                      // kEventDnsCacheCleared
    std::function<void(const std::string& domain, const std::string& list)> dnsQueried; // kEventDnsQueried
};

// The task's step: resolve (flushing first when clear and the host is known),
// learn the majority size (totalSize, left alone when none) and fill addresses
// (emptied first, so a failure leaves none).
// False when no address is known.
bool InitTaskHost(const std::string& url, bool clear, int currentResult, const TaskHostReporter& reporter,
                  std::vector<std::string>& addresses, std::int64_t& totalSize);

} // namespace ns_ZOR
