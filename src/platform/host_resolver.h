// Name resolution for the download engine: a host name's IPv4 addresses (a test
// hosts file first, then the system resolver), their text forms, and the system DNS cache flush.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The host's IPv4 addresses, each in network byte order, without duplicates, in the
// order they were found. The hosts file named by ZEL_HOSTS_FILE ("ADDRESS NAME [NAME…]"
// lines, "#" comments, names compared without case, IPv4 lines only) is read first:
// when it names the host, its addresses are the answer. Otherwise getaddrinfo (AF_INET).
// Empty when nothing resolves.
std::vector<std::uint32_t> ResolveHostIpv4(const std::string& host);

// A dotted IPv4 text ("192.0.2.1", nothing else) to network byte order.
bool ParseIpv4(const std::string& text, std::uint32_t& address);

// A network-byte-order IPv4 address as dotted text.
std::string Ipv4ToText(std::uint32_t address);

// Asks the system resolver to drop its cache (`resolvectl flush-caches`, started from an
// argument vector). False when resolvectl is not installed or does not succeed.
bool FlushSystemDnsCache();
