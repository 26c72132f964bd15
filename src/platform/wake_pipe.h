// A self-pipe through which a signal handler or another thread wakes a waiting
// thread: each wake-up is one byte, read back in order.
#pragma once

#include <string>

class CWakePipe {
public:
    CWakePipe() = default;
    ~CWakePipe();
    CWakePipe(const CWakePipe&) = delete;
    CWakePipe& operator=(const CWakePipe&) = delete;

    // Creates the pipe (non-blocking, close-on-exec); false when it cannot.
    bool Open();
    // Writes one byte; safe in a signal handler and from any thread.
    void Post(char what);
    // From now on SIGINT and SIGTERM post what (one pipe per process may do this).
    bool PostOnTermination(char what);
    // Waits up to timeoutMs for bytes and returns every byte that has arrived.
    std::string Wait(int timeoutMs);

private:
    int read_ = -1;
    int write_ = -1;
};
