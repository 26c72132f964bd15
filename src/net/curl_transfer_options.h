// Options every short HTTP exchange shares: TLS trust, protocols, time-outs and
// the callback that collects response bytes.
#pragma once

#include <string>

typedef void CURL;

// Peer and host verification stay on for every HTTPS exchange. The CA bundle
// named by ZEL_CA_BUNDLE, when set, is the one trusted (tests use their own CA).
// Only http and https are allowed, redirects included.
void ApplyTransferPolicy(CURL* easy);

// libcurl write/header callback: appends exactly what arrives to a std::string.
std::size_t AppendToString(char* data, std::size_t size, std::size_t count, void* target);
