// The process's log text written after a point in a test: its lines, how often
// a text occurs, and waiting for a line to appear.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "common/path_utils.h"
#include "common/simple_log.h"
#include "tests/support/sandbox.h"

class CLogTail {
public:
    CLogTail() {
        InitLogFile(L"qmZEL.log");
        CreateDirPath(GetFileDir(g_logger->CurrentPath()));
        start_ = ReadFileText(g_logger->CurrentPath()).size();
    }
    std::string Text() const { return ReadFileText(g_logger->CurrentPath()).substr(start_); }
    int Count(const std::string& needle) const {
        const std::string text = Text();
        int count = 0;
        for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) {
            ++count;
        }
        return count;
    }
    bool WaitFor(const std::string& needle, int timeoutMs) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Text().find(needle) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

private:
    std::size_t start_ = 0;
};
