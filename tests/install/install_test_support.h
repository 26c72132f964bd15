// Shared pieces of the install tests: the analytics events a test caused, the
// view's installer notices, and small script packages.
#pragma once

#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "analytics/events/event_reporter.h"
#include "config/maker_addresses.h"
#include "install/zel_notify_handler.h"
#include "tests/analytics/events/analytics_records.h"
#include "tests/support/sandbox.h"
#include "tests/support/scoped_env.h"
#include "tools/maker-server/maker_server.h"

// The process's analytics go to one maker server for the whole test program
// (the reporter is initialised once per process, so every suite that checks
// events must use this one); a test takes a mark before it acts and reads the
// records sent since.
class CAnalyticsCapture {
public:
    static CAnalyticsCapture& Instance() {
        CAnalyticsCapture*& capture = Slot();
        if (capture == nullptr) {
            capture = new CAnalyticsCapture();
        }
        return *capture;
    }
    // Ends the sending and the server, if they were started, before the program
    // exits: a server thread still answering while the libraries' own objects are
    // destroyed would read freed memory.
    static void StopIfStarted() {
        if (Slot() != nullptr) {
            GetEventReporter().StopSending();
            Slot()->server_.Stop();
        }
    }
    // Every event posted so far has been sent: the number of records received.
    std::size_t Mark() {
        EXPECT_TRUE(GetEventReporter().WaitUntilSent(20000));
        return SentRecords(server_).size();
    }
    std::vector<AnalyticsRecord> Since(std::size_t mark) {
        EXPECT_TRUE(GetEventReporter().WaitUntilSent(20000));
        std::vector<AnalyticsRecord> records = SentRecords(server_);
        records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(std::min(mark, records.size())));
        return records;
    }

    CMakerServer& Server() { return server_; }

private:
    static CAnalyticsCapture*& Slot() {
        static CAnalyticsCapture* capture = nullptr;
        return capture;
    }
    CAnalyticsCapture() {
        EXPECT_TRUE(server_.Start()) << server_.LastError();
        const std::string urls = server_.BaseUrl() + " " + server_.BaseUrl();
        CScopedEnv env("ZEL_ANALYTICS_URLS", urls.c_str());
        GetEventReporter().InitAnalytics(AnalyticsServerUrls("UA_Zel_Web"), "did-install", "UA-Zel-Web", false);
    }
    CMakerServer server_;
};

class CAnalyticsCaptureStop : public ::testing::Environment {
public:
    void TearDown() override { CAnalyticsCapture::StopIfStarted(); }
};
inline ::testing::Environment* const g_analyticsCaptureStop =
    ::testing::AddGlobalTestEnvironment(new CAnalyticsCaptureStop());

// The installer notices the view receives: (task id, handed-on code).
class CRecordingHandler : public ZelNotifyHandler {
public:
    void OnFinished(const DownloadTask&, int) override {}
    void OnProgress(std::int64_t, std::int64_t, int, int) override {}
    void OnInstall(const DownloadTask& task, int code) override {
        std::lock_guard<std::mutex> guard(lock_);
        installs_.emplace_back(task.id, code);
    }
    std::vector<std::pair<int, int>> Installs() const {
        std::lock_guard<std::mutex> guard(lock_);
        return installs_;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::pair<int, int>> installs_;
};

// A "#!/bin/sh" program at path (folders created) with mode.
inline std::string MakeShellProgram(const std::string& path, const std::string& body, unsigned mode = 0755) {
    WriteFileText(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), mode);
    return path;
}
