// The process-wide host table: resolves a package host (system resolver, then
// HTTPDNS), asks every address for the package size and keeps the agreeing ones.
#include "download/host_table.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <curl/curl.h>

#include "common/sha256.h"
#include "common/simple_log.h"
#include "net/curl_request.h"
#include "net/curl_transfer_options.h"
#include "platform/environment_setting.h"
#include "platform/host_resolver.h"
#include "platform/text_convert.h"

#ifndef ZEL_HTTPDNS_RESOLVERS
#define ZEL_HTTPDNS_RESOLVERS ""
#endif
#ifndef ZEL_HTTPDNS_ACCOUNT_ID
#define ZEL_HTTPDNS_ACCOUNT_ID ""
#endif
#ifndef ZEL_HTTPDNS_ACCESS_KEY
#define ZEL_HTTPDNS_ACCESS_KEY ""
#endif
#ifndef ZEL_HTTPDNS_SECRET
#define ZEL_HTTPDNS_SECRET ""
#endif

namespace ns_ZOR {

namespace {

// Probing stops once this many addresses agree on one size.
constexpr std::size_t kMaxAgreeingProbes = 10;
constexpr std::size_t kMaxHttpDnsResolvers = 2;
constexpr const char kContentLength[] = "content-length:";
constexpr std::size_t kContentLengthSize = sizeof(kContentLength) - 1;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsSpace(char c) {
    return IsBlank(c) || c == '\r' || c == '\n';
}

std::string Trim(const std::string& text, bool (*isTrimmed)(char)) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isTrimmed(text[first])) {
        ++first;
    }
    while (last > first && isTrimmed(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Position of the ":port" part of a host text ("cdn.example.com:8080"), npos when there is none.
std::size_t PortPosition(const std::string& host) {
    const std::size_t colon = host.rfind(':');
    if (colon == std::string::npos || host.find_first_not_of("0123456789", colon + 1) != std::string::npos) {
        return std::string::npos;
    }
    return colon;
}

// The name to resolve: the host text without its port.
std::string HostName(const std::string& host) {
    return host.substr(0, PortPosition(host));
}

// ":port" when the host text names one, else empty; probes of single addresses keep it.
std::string PortSuffix(const std::string& host) {
    const std::size_t colon = PortPosition(host);
    return colon == std::string::npos ? std::string() : host.substr(colon);
}

// A build-time setting, replaced by the environment variable of the same name when that is set.
std::string Setting(const char* name, const char* builtIn) {
    std::string value = builtIn;
    GetEnvironmentSetting(name, value);
    return value;
}

// The first two resolver addresses (host[:port]) of the comma-separated setting.
std::vector<std::string> HttpDnsResolvers() {
    std::vector<std::string> resolvers;
    const std::string list = Setting("ZEL_HTTPDNS_RESOLVERS", ZEL_HTTPDNS_RESOLVERS);
    std::size_t start = 0;
    while (start <= list.size() && resolvers.size() < kMaxHttpDnsResolvers) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string::npos) {
            comma = list.size();
        }
        const std::string resolver = Trim(list.substr(start, comma - start), &IsSpace);
        if (!resolver.empty()) {
            resolvers.push_back(resolver);
        }
        start = comma + 1;
    }
    return resolvers;
}

// The size of the last response of a header capture (a redirect chain holds one head per
// response). Only a 2xx answer counts: an error page's length is not the package's size.
std::int64_t SizeOfFinalResponse(const std::string& text) {
    const std::size_t line = text.rfind("\nHTTP/");
    const std::size_t start = line == std::string::npos ? 0 : line + 1;
    if (text.compare(start, 5, "HTTP/") != 0) {
        return 0;
    }
    const std::size_t space = text.find(' ', start);
    if (space == std::string::npos || space + 1 >= text.size() || text[space + 1] != '2') {
        return 0;
    }
    return ParseContentLength(text.substr(start));
}

// libcurl write callback of the size probe's GET: only the headers matter, so the
// transfer is stopped at the first body byte instead of receiving a whole package.
std::size_t StopAtFirstBodyByte(char*, std::size_t size, std::size_t count, void* sawBody) {
    if (size * count > 0) {
        *static_cast<bool*>(sawBody) = true;
    }
    return 0;
}

// A HEAD, or a GET whose body is not read, and the response headers that came back
// (of every response in a redirect chain). Empty when the transfer failed before the
// body began. The headers are capped, the announced length is not: it is the package's
// size, and no body is kept.
std::string FetchResponseHeaders(const std::string& url, const std::vector<std::string>& headers, bool head) {
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
        Log(1, "[ERROR] host, probe curl init failed!");
        return {};
    }
    ApplyTransferPolicy(easy);
    curl_slist* list = nullptr;
    for (const std::string& line : headers) {
        list = curl_slist_append(list, line.c_str());
    }
    CappedText headerText;
    bool sawBody = false;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &AppendCapped);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &headerText);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &StopAtFirstBodyByte);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sawBody);
    if (head) {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    }
    const int code = AnswerResult(curl_easy_perform(easy), CappedText(), &headerText, "host, probe");
    curl_slist_free_all(list);
    curl_easy_cleanup(easy);
    // Stopping at the body is how a GET ends when all went well.
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && sawBody)) {
        Log(1, "[ERROR] host, probe %s failed, code=[%d].", head ? "head" : "get", code);
        return {};
    }
    return headerText.text;
}

} // namespace

bool SplitUrl(const std::string& url, UrlParts& parts) {
    const std::size_t separator = url.find("://");
    if (separator == std::string::npos) {
        return false;
    }
    const std::size_t hostStart = separator + 3;
    const std::size_t slash = url.find('/', hostStart);
    parts.scheme = url.substr(0, separator);
    parts.host = url.substr(hostStart, slash == std::string::npos ? std::string::npos : slash - hostStart);
    parts.path = slash == std::string::npos ? std::string() : url.substr(slash);
    return true;
}

std::int64_t ParseContentLength(const std::string& response) {
    // Header names carry no case (HTTP/2 sends them in lower case); only a name at the
    // start of a line counts, so "X-Original-Content-Length:" is not taken for it.
    const std::string lowered = LowerAscii(response);
    std::size_t found = std::string::npos;
    for (std::size_t from = lowered.size(); from > 0;) {
        const std::size_t pos = lowered.rfind(kContentLength, from - 1);
        if (pos == std::string::npos) {
            break;
        }
        if (pos == 0 || lowered[pos - 1] == '\n') {
            found = pos;
            break;
        }
        from = pos;
    }
    if (found == std::string::npos) {
        return 0;
    }
    const std::size_t end = response.find("\r\n", found);
    if (end == std::string::npos) {
        return 0;
    }
    std::string value = response.substr(found + kContentLengthSize, end - found - kContentLengthSize);
    value.erase(std::remove_if(value.begin(), value.end(), &IsBlank), value.end());
    std::int64_t size = 0;
    const char* last = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), last, size);
    if (value.empty() || error != std::errc() || stop != last || size < 0) {
        return 0;
    }
    return size;
}

std::vector<std::string> ParseHttpDnsAnswer(const std::string& text) {
    std::vector<std::string> addresses;
    // A line end after the array would otherwise be taken for its closing bracket.
    const std::string answer = Trim(text, &IsSpace);
    if (answer.size() < 2) {
        return addresses;
    }
    const std::string inner = answer.substr(1, answer.size() - 2);
    std::size_t start = 0;
    while (start <= inner.size()) {
        std::size_t comma = inner.find(',', start);
        if (comma == std::string::npos) {
            comma = inner.size();
        }
        const std::string piece = inner.substr(start, comma - start);
        start = comma + 1;
        if (piece.size() <= 1) {
            continue;
        }
        const std::string quoted = Trim(piece, &IsSpace);
        if (quoted.size() > 2) {
            addresses.push_back(quoted.substr(1, quoted.size() - 2));
        }
    }
    return addresses;
}

std::uint32_t HostAddressOrder::Key(std::uint32_t address) {
    unsigned char octets[4];
    std::memcpy(octets, &address, sizeof(octets)); // network byte order: octets[0] is the first octet
    return static_cast<std::uint32_t>(octets[0]) | static_cast<std::uint32_t>(octets[1]) << 8 |
           static_cast<std::uint32_t>(octets[2]) << 16 | static_cast<std::uint32_t>(octets[3]) << 24;
}

HostTable& HostTable::Instance() {
    // Never destroyed: download threads may still use it while the process ends.
    static HostTable* table = new HostTable();
    return *table;
}

bool HostTable::InitHost(const std::string& url) {
    if (url.empty()) {
        Log(1, "[ERROR] init host url is empty.");
        return false;
    }
    UrlParts parts;
    if (!SplitUrl(url, parts) || parts.host.empty()) {
        Log(1, "[ERROR] parse url failed!");
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    const auto known = hosts_.find(parts.host);
    if (known != hosts_.end() && !known->second.empty()) {
        return true;
    }
    if (!QueryHostLocked(parts.host)) {
        Log(1, "[ERROR] query host failed!");
        return false;
    }
    HostAddressSet& addresses = hosts_[parts.host];
    const std::string port = PortSuffix(parts.host);
    std::map<std::int64_t, std::vector<std::uint32_t>> groups; // size → addresses reporting it
    for (std::uint32_t address : addresses) {
        const std::string text = Ipv4ToText(address);
        Log(3, "[INFO] host ip=[%s]", text.c_str());
        const std::int64_t size = ProbeContentLength(parts.scheme + "://" + text + port + parts.path, parts.host);
        if (size <= 0) {
            continue;
        }
        std::vector<std::uint32_t>& group = groups[size];
        group.push_back(address);
        if (group.size() >= kMaxAgreeingProbes) {
            break;
        }
    }
    // Ascending sizes and a strictly larger count to replace the best: a tie goes to the smaller size.
    std::int64_t majority = 0;
    std::size_t bestCount = 0;
    for (const auto& [size, group] : groups) {
        if (group.size() > bestCount) {
            bestCount = group.size();
            majority = size;
            Log(3, "[INFO] ulfs_max=[%lld], count=[%d]", static_cast<long long>(size), static_cast<int>(bestCount));
        }
    }
    if (majority > 0) {
        sizes_[url] = majority;
        const std::vector<std::uint32_t>& agreeing = groups[majority];
        for (auto it = addresses.begin(); it != addresses.end();) {
            if (std::find(agreeing.begin(), agreeing.end(), *it) != agreeing.end()) {
                ++it;
                continue;
            }
            Log(2, "[WARN] remove host ip=[%s]", Ipv4ToText(*it).c_str());
            it = addresses.erase(it);
        }
    }
    Log(3, "[INFO] init host, vaild ip count=[%d]", static_cast<int>(addresses.size()));
    return !addresses.empty();
}

bool HostTable::QueryHost(const std::string& host) {
    std::lock_guard<std::mutex> guard(lock_);
    return QueryHostLocked(host);
}

bool HostTable::QueryHostLocked(const std::string& host) {
    if (host.empty()) {
        return false;
    }
    // The table is keyed by the host text with its port; resolvers know only the name.
    const std::string name = HostName(host);
    HostAddressSet& addresses = hosts_[host];
    const std::vector<std::uint32_t> resolved = ResolveHostIpv4(name);
    if (!resolved.empty()) {
        addresses = HostAddressSet(resolved.begin(), resolved.end());
    }
    if (addresses.empty()) {
        std::vector<std::string> answered;
        QueryHttpDns(name, answered);
        Log(3, "[INFO] query httpdns, host=[%s], ip count=[%d].", host.c_str(), static_cast<int>(answered.size()));
        for (const std::string& text : answered) {
            std::uint32_t address = 0;
            if (ParseIpv4(text, address)) {
                addresses.insert(address);
            } else {
                Log(2, "[WARN] httpdns, not an address=[%s].", text.c_str());
            }
        }
    }
    Log(3, "[INFO] query host=[%s], ip count=[%d].", host.c_str(), static_cast<int>(addresses.size()));
    return !addresses.empty();
}

bool HostTable::QueryHttpDns(const std::string& host, std::vector<std::string>& addresses) {
    addresses.clear();
    const std::vector<std::string> resolvers = HttpDnsResolvers();
    if (resolvers.empty()) {
        Log(3, "[INFO] httpdns not configured, skipped.");
        return false;
    }
    const std::string account = Setting("ZEL_HTTPDNS_ACCOUNT_ID", ZEL_HTTPDNS_ACCOUNT_ID);
    const std::string accessKey = Setting("ZEL_HTTPDNS_ACCESS_KEY", ZEL_HTTPDNS_ACCESS_KEY);
    const std::string secret = Setting("ZEL_HTTPDNS_SECRET", ZEL_HTTPDNS_SECRET);
    const std::string ts = std::to_string(static_cast<long long>(std::time(nullptr)));
    const std::string key = Sha256Hex(account + secret + ts + host + accessKey);
    const std::string query =
        "/resolve?type=1&short=1&uid=" + account + "&ak=" + accessKey + "&name=" + host + "&ts=" + ts + "&key=" + key;
    for (const std::string& resolver : resolvers) {
        int code = -1;
        const std::string answer =
            CurlRequest(Get, Utf8ToWide("https://" + resolver + query), {}, true, false, {}, code);
        // A failed transfer's partial answer is not parsed; the next resolver is asked instead.
        if (code == 0 && !answer.empty()) {
            addresses = ParseHttpDnsAnswer(answer);
            break;
        }
    }
    return !addresses.empty();
}

std::int64_t HostTable::ProbeContentLength(const std::string& url, const std::string& host) {
    std::vector<std::string> headers = {"connection: close", "Cache-Control: no-cache", "Pragma: no-cache"};
    if (!host.empty()) {
        headers.push_back("Host: " + host);
    }
    const std::int64_t size = SizeOfFinalResponse(FetchResponseHeaders(url, headers, true));
    if (size > 0) {
        return size;
    }
    return SizeOfFinalResponse(FetchResponseHeaders(url, headers, false));
}

bool HostTable::HasHostInfo(const std::string& url) {
    UrlParts parts;
    if (!SplitUrl(url, parts)) {
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = hosts_.find(parts.host);
    return found != hosts_.end() && !found->second.empty();
}

bool HostTable::GetDomainAndIps(const std::string& url, std::string& domain, std::string& addresses) {
    UrlParts parts;
    if (!SplitUrl(url, parts)) {
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    domain = parts.host;
    addresses.clear();
    const auto found = hosts_.find(parts.host);
    if (found == hosts_.end()) {
        return false;
    }
    for (std::uint32_t address : found->second) {
        if (!addresses.empty()) {
            addresses += ",";
        }
        addresses += Ipv4ToText(address);
    }
    return !addresses.empty();
}

// Takes the lock although callers only read after their own InitHost: another task may be
// initialising a different host at the same time, and the maps must not change under a reader.
bool HostTable::GetHostIps(const std::string& host, std::vector<std::string>& addresses) {
    std::lock_guard<std::mutex> guard(lock_);
    addresses.clear();
    const auto found = hosts_.find(host);
    if (found != hosts_.end()) {
        for (std::uint32_t address : found->second) {
            addresses.push_back(Ipv4ToText(address));
        }
    }
    return !addresses.empty();
}

std::int64_t HostTable::GetUrlSize(const std::string& url) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = sizes_.find(url);
    return found == sizes_.end() ? 0 : found->second;
}

void HostTable::FlushHosts() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& [host, addresses] : hosts_) {
            addresses.clear();
        }
    }
    // Without resolvectl only the table's own addresses are forgotten.
    FlushSystemDnsCache();
}

void HostTable::Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    hosts_.clear();
    sizes_.clear();
}

bool InitTaskHost(const std::string& url, bool clear, int currentResult, const TaskHostReporter& reporter,
                  std::vector<std::string>& addresses, std::int64_t& totalSize) {
    HostTable& table = HostTable::Instance();
    // Emptied first, also on failure: a task that cannot resolve goes on without pinned
    // addresses rather than with ones a flush has just declared stale.
    addresses.clear();
    UrlParts parts;
    SplitUrl(url, parts);
    bool resolve = true;
    if (table.HasHostInfo(url)) {
        if (clear) {
            table.FlushHosts();
            if (reporter.dnsCacheCleared) {
                reporter.dnsCacheCleared(currentResult);
            }
        } else {
            resolve = false;
        }
    }
    if (resolve) {
        if (!table.InitHost(url)) {
            Log(1, "[ERROR] multi, get dns info failed!");
            return false;
        }
        const std::int64_t size = table.GetUrlSize(url);
        if (size > 0) {
            totalSize = size;
        }
        std::string domain;
        std::string list;
        if (table.GetDomainAndIps(url, domain, list)) {
            if (reporter.dnsQueried) {
                reporter.dnsQueried(domain, list);
            }
        } else {
            Log(1, "[ERROR] multi, get dns info failed! url=[%s].", url.c_str());
        }
    }
    table.GetHostIps(parts.host, addresses);
    return !addresses.empty();
}

} // namespace ns_ZOR
