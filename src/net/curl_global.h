// libcurl's process-wide set-up, counted so that the engine and tests can each
// hold it; the last release undoes it.
#pragma once

class CCurlGlobal {
public:
    CCurlGlobal();
    ~CCurlGlobal();
    CCurlGlobal(const CCurlGlobal&) = delete;
    CCurlGlobal& operator=(const CCurlGlobal&) = delete;
};
