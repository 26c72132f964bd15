// The task table: unknown ids, the queries on a finished task, and the events a
// task raises while it is being cancelled and removed.
#include "download/multi_task_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "download/host_table.h"
#include "net/curl_global.h"
#include "platform/text_convert.h"
#include "tests/download/engine_test_support.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_http_server.h"

namespace {

// Keeps the raw events (type, number) a task raises.
class CEventLog : public ns_ZOR::IObserver {
public:
    // Copies the hook while holding lock_ and calls it only after the lock is released. A hook
    // that blocks, as in the wind-down test, therefore leaves Events() and Ended() free to answer
    // from other threads.
    void Notify(const ns_ZOR::DownloadEvent& event) override {
        std::function<void(const ns_ZOR::DownloadEvent&)> hook;
        {
            std::lock_guard<std::mutex> guard(lock_);
            events_.push_back(event);
            hook = hook_;
        }
        if (hook) {
            hook(event);
        }
    }
    // Runs on the task's thread after each event is recorded.
    void SetHook(std::function<void(const ns_ZOR::DownloadEvent&)> hook) {
        std::lock_guard<std::mutex> guard(lock_);
        hook_ = std::move(hook);
    }
    // Returns a copy taken under the lock, so callers can loop over it while the task's thread
    // keeps appending events.
    std::vector<ns_ZOR::DownloadEvent> Events() {
        std::lock_guard<std::mutex> guard(lock_);
        return events_;
    }
    // Only looks for a finished event in a snapshot and does not look at its result number;
    // callers check the number themselves.
    bool Ended() {
        for (const auto& event : Events()) {
            if (event.type == ns_ZOR::kEventFinished) {
                return true;
            }
        }
        return false;
    }

private:
    std::mutex lock_;
    std::vector<ns_ZOR::DownloadEvent> events_;
    std::function<void(const ns_ZOR::DownloadEvent&)> hook_;
};

// Every call on an id that was never created must return false. The -7 and one-letter sentinels
// show that the out-parameters are left unwritten. On an empty table, HasTask(-1), which later
// tests show answers "is there any task", is false too.
TEST(MultiTaskManagerTest, UnknownIdsAreRefused) {
    ns_ZOR::CMultiTaskManager manager;
    std::int64_t total = -7;
    std::int64_t downloaded = -7;
    std::int64_t attempt = -7;
    std::int32_t elapsed = -7;
    std::wstring url = L"u";
    std::wstring folder = L"f";
    std::wstring name = L"n";
    // Each call is paired with a label, so a failing expectation names the operation that wrongly
    // answered true.
    const std::pair<const char*, std::function<bool()>> operations[] = {
        {"CancelTask", [&] { return manager.CancelTask(3); }},
        {"ResumeTask", [&] { return manager.ResumeTask(3); }},
        {"RemoveTask", [&] { return manager.RemoveTask(3); }},
        {"HasTask", [&] { return manager.HasTask(3); }},
        {"HasTask(-1)", [&] { return manager.HasTask(-1); }},
        {"GetTaskProgress", [&] { return manager.GetTaskProgress(3, total, downloaded, attempt, elapsed); }},
        {"GetTaskTexts", [&] { return manager.GetTaskTexts(3, url, folder, name); }},
    };
    for (const auto& [what, operation] : operations) {
        EXPECT_FALSE(operation()) << what;
    }
    // One numeric and one text out-parameter are checked as representatives of the rest.
    EXPECT_EQ(total, -7);
    EXPECT_EQ(url, L"u");
    EXPECT_EQ(manager.GetTaskCount(), 0);
    // RemoveAllTasks on an empty table must not throw or crash, and the table's info text stays
    // empty afterwards.
    manager.RemoveAllTasks();
    EXPECT_TRUE(manager.GetInfoText().empty());
}

TEST(MultiTaskManagerTest, AFinishedTaskStaysQueryableUntilRemoved) {
    CCurlGlobal curl;
    // HostTable is reached through a shared Instance(), so it is reset to keep host state from
    // earlier tests out of this one.
    ns_ZOR::HostTable::Instance().Reset();
    CSandbox sandbox(false);
    CTestHttpServer server;
    // The body is one byte past 700 KiB, 716801 bytes, and is served whole, with no fault set on
    // the route.
    const std::string body = zel_test::MakePackage(700 * 1024 + 1, 8);
    TestRoute route;
    route.body = body;
    server.SetRoute("/pkg/m.bin", route);
    CEventLog log;
    ns_ZOR::CMultiTaskManager manager;
    manager.SetObserver(&log);

    // CreateTask answers with the id it was handed, 31 here, when the task is accepted.
    ASSERT_EQ(manager.CreateTask(Utf8ToWide(server.Url("/pkg/m.bin")), Utf8ToWide(sandbox.Path("out")), L"0", 31,
                                 L"1.0", L"", 0),
              31);
    // The last recorded event is the finished event that ended the wait, and its number must be
    // kResultOk.
    ASSERT_TRUE(zel_test::WaitUntil([&] { return log.Ended(); }));
    // The count is kept so the calls at the end can be shown to raise no further events.
    const std::size_t eventCount = log.Events().size();
    EXPECT_EQ(log.Events().back().number, ns_ZOR::kResultOk);

    EXPECT_TRUE(manager.HasTask(31));
    // With one task in the table, HasTask(-1) is true; after the task is removed it turns false.
    EXPECT_TRUE(manager.HasTask(-1));
    EXPECT_FALSE(manager.HasTask(32));
    EXPECT_EQ(manager.GetTaskCount(), 1);
    std::int64_t total = 0;
    std::int64_t downloaded = 0;
    // Starts at -1 so the later expectation of 0 proves the call actually wrote it.
    std::int64_t attempt = -1;
    std::int32_t elapsed = 0;
    ASSERT_TRUE(manager.GetTaskProgress(31, total, downloaded, attempt, elapsed));
    EXPECT_EQ(total, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(attempt, 0);
    EXPECT_GE(elapsed, 1);
    std::wstring url;
    std::wstring folder;
    std::wstring name;
    ASSERT_TRUE(manager.GetTaskTexts(31, url, folder, name));
    EXPECT_EQ(WideToUtf8(url), server.Url("/pkg/m.bin"));
    // The folder comes back with a trailing "/" added to the path that was given, and the name is
    // the URL's last segment.
    EXPECT_EQ(WideToUtf8(folder), sandbox.Path("out") + "/");
    EXPECT_EQ(name, L"m.bin");
    EXPECT_EQ(ReadFileText(sandbox.Path("out/m.bin")), body);

    // Cancelling or resuming an ended task changes nothing and says nothing.
    EXPECT_TRUE(manager.ResumeTask(31));
    // On a task that has already ended, cancel and resume still answer true. RemoveTask also
    // succeeds, and the event count checked below proves none of these raised an event.
    EXPECT_TRUE(manager.CancelTask(31));
    EXPECT_TRUE(manager.RemoveTask(31));
    EXPECT_FALSE(manager.HasTask(-1));
    EXPECT_EQ(log.Events().size(), eventCount);
    EXPECT_EQ(ReadFileText(sandbox.Path("out/m.bin")), body);
}

TEST(MultiTaskManagerTest, CancelIsSilentAndRemoveReportsTheEnd) {
    CCurlGlobal curl;
    ns_ZOR::HostTable::Instance().Reset();
    CSandbox sandbox(false);
    // One server per task: a stalled route keeps its server's threads busy.
    CTestHttpServer serverQ;
    // Both routes serve 2 MiB, 2097152 bytes, then stall for 5000 ms after the first 32 KiB. This
    // keeps each task mid-transfer while the test cancels and removes it.
    CTestHttpServer serverP;
    TestRoute route;
    route.body = zel_test::MakePackage(2 * 1024 * 1024, 9);
    route.fault.stallAfterBytes = 32 * 1024;
    route.fault.stallMs = 5000;
    serverQ.SetRoute("/q.bin", route);
    serverP.SetRoute("/p.bin", route);
    CEventLog log;
    ns_ZOR::CMultiTaskManager manager;
    manager.SetObserver(&log);
    // A progress event with downloaded > 0 shows the task has really received bytes, not just
    // started.
    const auto hasData = [&log](int id) {
        for (const auto& event : log.Events()) {
            if (event.taskId == id && event.type == ns_ZOR::kEventProgress && event.downloaded > 0) {
                return true;
            }
        }
        return false;
    };
    // Collects the result number of each finished event for the id, so the test sees both how many
    // ends were raised and with what result.
    const auto endsOf = [&log](int id) {
        std::vector<std::int64_t> ends;
        for (const auto& event : log.Events()) {
            if (event.taskId == id && event.type == ns_ZOR::kEventFinished) {
                ends.push_back(event.number);
            }
        }
        return ends;
    };

    const std::wstring folder = Utf8ToWide(sandbox.Path("out"));
    ASSERT_EQ(manager.CreateTask(Utf8ToWide(serverQ.Url("/q.bin")), folder, L"0", 41, L"", L"", 0), 41);
    ASSERT_EQ(manager.CreateTask(Utf8ToWide(serverP.Url("/p.bin")), folder, L"0", 42, L"", L"", 0), 42);
    // Waiting for data on both tasks puts them inside the stall, so neither can finish on its own
    // before the calls below.
    ASSERT_TRUE(zel_test::WaitUntil([&] { return hasData(41) && hasData(42); }));
    std::int64_t total = 0;
    std::int64_t downloaded = 0;
    std::int64_t attempt = -1;
    std::int32_t elapsed = 0;
    ASSERT_TRUE(manager.GetTaskProgress(42, total, downloaded, attempt, elapsed));
    EXPECT_EQ(total, static_cast<std::int64_t>(route.body.size()));
    EXPECT_GT(downloaded, 0);
    // downloaded below total proves task 42 is still in flight when it is removed.
    EXPECT_LT(downloaded, total);
    EXPECT_EQ(attempt, 0);
    EXPECT_GE(elapsed, 1);

    // The order matters. Task 41 is cancelled while running, task 42 is removed while running, and
    // then the already cancelled 41 is removed.
    ASSERT_TRUE(manager.CancelTask(41));
    ASSERT_TRUE(manager.RemoveTask(42));
    ASSERT_TRUE(manager.RemoveTask(41));
    // A cancelled task raises no finished event, not even when it is removed later, while removing
    // the running task 42 raises exactly one, carrying kResultUserCanceled.
    EXPECT_TRUE(endsOf(41).empty());
    EXPECT_EQ(endsOf(42), std::vector<std::int64_t>{ns_ZOR::kResultUserCanceled});
    EXPECT_EQ(manager.GetTaskCount(), 0);
}

// RemoveTask stays blocked while the task ends, but the table's other queries must not wait for
// it.
TEST(MultiTaskManagerTest, QueriesGoOnWhileARemovedTaskWindsDown) {
    CCurlGlobal curl;
    ns_ZOR::HostTable::Instance().Reset();
    CSandbox sandbox(false);
    CTestHttpServer serverA;
    CTestHttpServer serverB;
    TestRoute route;
    route.body = zel_test::MakePackage(2 * 1024 * 1024, 11);
    route.fault.stallAfterBytes = 32 * 1024;
    route.fault.stallMs = 5000;
    serverA.SetRoute("/a.bin", route);
    serverB.SetRoute("/b.bin", route);
    CEventLog log;
    // The removed task's end stands for a long wind-down (host probing, digest
    // pauses, rename retries): it waits until the queries below have been answered.
    std::mutex gateLock;
    // Two flags guard the gate. ending is set by the hook once task 51's finished event arrives,
    // and open is set by the test to let that hook return.
    std::condition_variable gateChanged;
    bool ending = false;
    bool open = false;
    // Runs on task 51's thread. It signals ending and then blocks until open, which holds the
    // removal of task 51 inside its end for as long as the test needs.
    log.SetHook([&](const ns_ZOR::DownloadEvent& event) {
        if (event.taskId == 51 && event.type == ns_ZOR::kEventFinished) {
            std::unique_lock<std::mutex> guard(gateLock);
            ending = true;
            gateChanged.notify_all();
            gateChanged.wait(guard, [&] { return open; });
        }
    });
    ns_ZOR::CMultiTaskManager manager;
    manager.SetObserver(&log);
    const std::wstring folder = Utf8ToWide(sandbox.Path("out"));
    ASSERT_EQ(manager.CreateTask(Utf8ToWide(serverA.Url("/a.bin")), folder, L"0", 51, L"", L"", 0), 51);
    ASSERT_EQ(manager.CreateTask(Utf8ToWide(serverB.Url("/b.bin")), folder, L"0", 52, L"", L"", 0), 52);
    // Task 52 reporting a total shows it is registered and running before task 51 is removed.
    ASSERT_TRUE(zel_test::WaitUntil([&] {
        std::int64_t total = 0;
        std::int64_t downloaded = 0;
        std::int64_t attempt = 0;
        std::int32_t elapsed = 0;
        return manager.GetTaskProgress(52, total, downloaded, attempt, elapsed) && total > 0;
    }));

    // RemoveTask gets its own thread because it does not return until the hook is released.
    std::thread remover([&] { manager.RemoveTask(51); });
    {
        std::unique_lock<std::mutex> guard(gateLock);
        // The two-minute cap turns a finished event that never arrives into a failed assertion
        // instead of an endless wait.
        ASSERT_TRUE(gateChanged.wait_for(guard, std::chrono::minutes(2), [&] { return ending; }));
    }
    // The remover is inside the task's destruction now; the table answers anyway.
    auto queries = std::async(std::launch::async, [&] {
        std::int64_t total = 0;
        std::int64_t downloaded = 0;
        std::int64_t attempt = 0;
        std::int32_t elapsed = 0;
        std::wstring url;
        std::wstring out;
        std::wstring name;
        return std::make_tuple(manager.GetTaskCount(), manager.HasTask(51),
                               manager.GetTaskProgress(52, total, downloaded, attempt, elapsed),
                               manager.GetTaskTexts(52, url, out, name));
    });
    // The queries run through std::async so a query stuck behind the removal shows up as a timeout
    // rather than a hung test. The gate is opened whatever the outcome, so the remover can finish
    // and be joined before any assertion returns.
    const bool answered = queries.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    {
        std::lock_guard<std::mutex> guard(gateLock);
        open = true;
    }
    gateChanged.notify_all();
    remover.join();
    ASSERT_TRUE(answered) << "a query waited for the removed task's end";
    const auto [count, hasRemoved, progress, texts] = queries.get();
    // HasTask(51) is false while the count is still 2. The removed task is no longer found by id,
    // but it is counted until its destruction ends.
    EXPECT_EQ(count, 2) << "the task winding down still counts";
    EXPECT_FALSE(hasRemoved);
    EXPECT_TRUE(progress);
    EXPECT_TRUE(texts);
    // Once the remover has joined, removing the last task empties the table.
    EXPECT_TRUE(manager.RemoveTask(52));
    EXPECT_EQ(manager.GetTaskCount(), 0);
}

} // namespace
