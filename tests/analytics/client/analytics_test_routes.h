// Answers of the test server that the analytics client tests script.
#pragma once

#include <string>
#include <utility>

#include "tests/support/test_http_server.h"

// A plain answer with that status and body (no byte ranges).
inline TestRoute Answer(int status, std::string body) {
    TestRoute route;
    route.status = status;
    route.body = std::move(body);
    route.contentType = "text/plain";
    route.ranges = false;
    return route;
}

// An address on which nothing listens any more.
inline std::string ClosedUrl() {
    CTestHttpServer gone;
    return gone.Url("/sa");
}
