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

// The most a short exchange keeps of one answer (headers and body each). The
// configuration and API answers are a few KiB; anything near this size is a
// broken or hostile server, and keeping it would only feed the parsers.
constexpr std::size_t kMaxAnswerBytes = std::size_t(4) << 20;

// Collects an answer up to limit bytes; a longer one stops the transfer.
struct CappedText {
    std::string text;
    std::size_t limit = kMaxAnswerBytes;
    bool overflowed = false;
};

// libcurl write/header callback for a CappedText: appends what arrives, or
// returns 0 (libcurl then fails with CURLE_WRITE_ERROR) once the limit would be passed.
std::size_t AppendCapped(char* data, std::size_t size, std::size_t count, void* target);

// Collects the body (and, with headers, the header bytes) of easy's answer into
// CappedText buffers. A body that will be read has its announced Content-Length
// refused up front when it passes the limit; a HEAD (readsBody false) announces
// the size of a resource it never sends, so any length is fine there.
void CollectAnswer(CURL* easy, CappedText& body, CappedText* headers, bool readsBody = true);

// The result of a finished exchange: CURLE_FILESIZE_EXCEEDED (logged under who)
// when a collector overflowed, else curl's own code.
int AnswerResult(int curlCode, const CappedText& body, const CappedText* headers, const char* who);
