// The engine facade: event dispatch to the callback slots and to a window, task
// requests and queries, and real transfers from the test server (order of the
// callbacks, replacing, cancelling and resuming, removing, already downloaded).
#include "download/downloader_manager.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/md5.h"
#include "download/cache_file.h"
#include "download/host_table.h"
#include "platform/download_support.h"
#include "platform/message_loop.h"
#include "platform/text_convert.h"
#include "platform/window_manager.h"
#include "tests/download/engine_test_support.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_http_server.h"

namespace {

using ns_ZOR::DownloadEvent;
using zel_test::Call;
using zel_test::CRecordingCallback;

// Uppercases byte by byte through unsigned char so that bytes above 127 never reach std::toupper
// as negative values; the tests use it to compare MD5 hex strings whatever their case.
std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// Index of the first call of that name (with the numbers' prefix, when given); -1 when none.
int IndexOf(const std::vector<Call>& calls, const std::string& name, const std::vector<std::int64_t>& prefix = {}) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // A call with fewer numbers than the prefix is skipped before std::equal, which reads one
        // number per prefix entry. For example, the prefix {0, 0} finds OnAttemptEnd(7,0,0) but
        // passes over OnAttemptEnd(7,0,13).
        if (calls[i].name != name || calls[i].numbers.size() < prefix.size()) {
            continue;
        }
        if (std::equal(prefix.begin(), prefix.end(), calls[i].numbers.begin())) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Counts by name alone, across every task id, so a test can check that exactly one end was
// reported in all.
std::size_t CountOf(const std::vector<Call>& calls, const std::string& name) {
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [&](const Call& call) { return call.name == name; }));
}

// A task has ended once either terminal callback was recorded for its id; the fixture uses this as
// the condition it waits on.
bool HasEnded(const std::vector<Call>& calls, int taskId) {
    return CRecordingCallback::Find(calls, "OnSucceeded", taskId) ||
           CRecordingCallback::Find(calls, "OnFailed", taskId);
}

// Builds a one-line trace for failure messages, leaving out progress calls because a transfer
// records many of them.
std::string Describe(const std::vector<Call>& calls) {
    std::string text;
    for (const Call& call : calls) {
        if (call.name != "OnProgress") {
            text += call.Describe() + " ";
        }
    }
    return text;
}

// A package route; slow routes hand out 32 KiB per response and then hold it for
// seconds, so that a task is reliably still running when the test acts on it. A
// slow route keeps the server's threads busy: a later phase uses a fresh server.
TestRoute PackageRoute(const std::string& body, bool slow) {
    TestRoute route;
    route.body = body;
    if (slow) {
        // Each response pauses for 5000 ms after its first 32 KiB.
        route.fault.stallAfterBytes = 32 * 1024;
        route.fault.stallMs = 5000;
    }
    return route;
}

// ---------------------------------------------------------------------------
// Dispatch without transfers

struct DispatchCase {
    // The event handed to Notify; its type picks the callback slot, and the other fields fill that
    // slot's arguments.
    DownloadEvent event;
    const char* expected; // nullptr: no call
};

// Every event built here belongs to task 3, which is why each expected description starts with 3.
DownloadEvent Event(int type) {
    DownloadEvent event;
    event.taskId = 3;
    event.type = type;
    return event;
}

// Each builder below sets only the fields that one event type carries; the others keep
// DownloadEvent's defaults.
DownloadEvent WithNumber(int type, std::int64_t number) {
    DownloadEvent event = Event(type);
    event.number = number;
    return event;
}

DownloadEvent WithValues(int type, std::int64_t value1, std::int64_t value2) {
    DownloadEvent event = Event(type);
    event.value1 = value1;
    event.value2 = value2;
    return event;
}

DownloadEvent WithText(int type, const std::string& text) {
    DownloadEvent event = Event(type);
    event.text = text;
    return event;
}

DownloadEvent Progress(std::int64_t downloaded, std::int64_t total, std::int32_t speed) {
    DownloadEvent event = Event(ns_ZOR::kEventProgress);
    event.downloaded = downloaded;
    event.total = total;
    event.speed = speed;
    return event;
}

// The name travels as wide text and is reported in UTF-8, as the first row shows with é arriving
// as the bytes C3 A9.
DownloadEvent FileName(const std::wstring& name) {
    DownloadEvent event = Event(ns_ZOR::kEventFileName);
    event.wideText = name;
    return event;
}

// Type 2 is an end: 0 and 1 give OnSucceeded, and other numbers give OnFailed. Types 4 to 6 share
// OnRangeEvent with 0, 1 or 2 as their kind. Type 16 splits its text at the last colon, and a text
// with no colon, an empty text, type 19 and type -1 give no call.
TEST(DownloaderManagerDispatchTest, EveryEventTypeReachesItsSlot) {
    // Values above 2^32, such as 4294967301 (2^32 + 5), must arrive unchanged, so the slots cannot
    // be cutting numbers down to 32 bits.
    const DispatchCase cases[] = {
        {FileName(L"pkg\u00e9.exe"), "OnFileName(3,pkg\xc3\xa9.exe)"},
        {WithNumber(1, 5000000000LL), "OnTotalSize(3,5000000000)"},
        {WithNumber(2, 0), "OnSucceeded(3,0)"},
        {WithNumber(2, 1), "OnSucceeded(3,1)"},
        {WithNumber(2, 13), "OnFailed(3,13)"},
        {WithNumber(2, 27), "OnFailed(3,27)"},
        {Progress(3000000000LL, 6000000000LL, 1234), "OnProgress(3,3000000000,6000000000,1234)"},
        {WithNumber(4, 4294967301LL), "OnRangeEvent(3,-1,0,4294967301)"},
        {WithNumber(5, 10), "OnRangeEvent(3,-1,1,10)"},
        {WithNumber(6, 11), "OnRangeEvent(3,-1,2,11)"},
        {Event(7), "OnStarted(3)"},
        {WithText(8, "10.0.0.1"), "OnHostIp(3,10.0.0.1)"},
        {WithNumber(9, 4), "OnRetry(3,4)"},
        {WithValues(10, 2, 13), "OnAttemptEnd(3,2,13)"},
        {WithText(11, "0CC175B9C0F1B6A831C399E269772661"), "OnFileMd5(3,0CC175B9C0F1B6A831C399E269772661)"},
        {Event(12), "OnMd5Matched(3)"},
        {WithValues(13, 3, 28), "OnFileError(3,3,28)"},
        {WithNumber(14, 2), "OnPackageInfoFailed(3,2)"},
        {WithNumber(15, 24), "OnDnsCacheCleared(3,24)"},
        {WithText(16, "dl.example.com:1.2.3.4,5.6.7.8"), "OnDnsQueried(3,dl.example.com|1.2.3.4,5.6.7.8)"},
        {WithText(16, "host:8080:1.2.3.4"), "OnDnsQueried(3,host:8080|1.2.3.4)"}, // the port stays with the domain
        {WithText(16, "dl.example.com"), nullptr},
        {WithText(16, ""), nullptr},
        {Event(17), "OnPrepare(3)"},
        {WithValues(18, 10, 1048576), "OnSizing(3,10,1048576)"},
        {Event(19), nullptr},
        {Event(-1), nullptr},
    };
    ns_ZOR::DownloaderManager engine;
    CRecordingCallback callback;
    // A callback must be set before any Notify, or the events reach nobody, as the next test
    // shows.
    engine.SetCallback(&callback);
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.event.type) + " text [" + c.event.text + "]");
        // The recorder keeps the calls of every earlier row, so each row compares against the
        // count it had before.
        const std::size_t before = callback.Count();
        engine.Notify(c.event);
        const std::vector<Call> calls = callback.Calls();
        if (c.expected == nullptr) {
            EXPECT_EQ(calls.size(), before);
        } else {
            // ASSERT rather than EXPECT, because calls.back() is read only once a new call is
            // known to exist.
            ASSERT_EQ(calls.size(), before + 1);
            EXPECT_EQ(calls.back().Describe(), c.expected);
        }
    }
    // Shutdown is called explicitly before the engine and the callback go out of scope.
    engine.Shutdown();
}

// Delivery follows whichever of callback and window was set last. An event with neither set
// reaches no one, SetNotifyWindow turns the callback off, and a later SetCallback turns it back
// on. Only the second and the fourth events are therefore recorded.
TEST(DownloaderManagerDispatchTest, DeliveryFollowsTheLastChoice) {
    ns_ZOR::DownloaderManager engine;
    CRecordingCallback callback;
    engine.Notify(Event(ns_ZOR::kEventStarted)); // nobody to tell
    engine.SetCallback(&callback);
    engine.Notify(Event(ns_ZOR::kEventStarted));
    // A window that does not exist: the callback is off and the event copy is freed.
    engine.SetNotifyWindow(0x7fff0001, WM_APP + 5);
    engine.Notify(Event(ns_ZOR::kEventPrepare));
    engine.SetCallback(&callback);
    engine.Notify(Event(ns_ZOR::kEventMd5Matched));
    const std::vector<Call> calls = callback.Calls();
    // Describe(calls) is streamed in so a failure shows which events did arrive.
    ASSERT_EQ(calls.size(), 2u) << Describe(calls);
    EXPECT_EQ(calls[0].name, "OnStarted");
    EXPECT_EQ(calls[1].name, "OnMd5Matched");
    engine.Shutdown();
}

// Receives posted engine messages and keeps the events it was handed.
class CEventWindow : public IWindowHandler {
public:
    // Takes over the posted copy through TakePostedDownloadEvent from lParam, while wParam carries
    // the event's task id. Once the second event arrives it posts a quit so that loop.Run returns,
    // which is why the tests that use it send exactly two events.
    LRESULT HandleMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kMessage) {
            wParams.push_back(wParam);
            events.push_back(ns_ZOR::TakePostedDownloadEvent(lParam));
            if (events.size() == 2) {
                PostQuitMessage(0);
            }
        }
        return 0;
    }
    // A message number in the WM_APP range, passed to SetNotifyWindow so that posted engine events
    // can be told apart from other messages.
    static constexpr UINT kMessage = WM_APP + 17;
    std::vector<WPARAM> wParams;
    // Owns the events taken from the queue, so they are freed with the handler.
    std::vector<std::unique_ptr<DownloadEvent>> events;
};

// With a window chosen, events go only there, as heap copies that the window takes over; every
// field of a copy survives, including ones its type does not use.
TEST(DownloaderManagerDispatchTest, WindowDeliveryPostsACopyTheWindowOwns) {
    CMessageLoop loop;
    CEventWindow handler;
    const HWND window = CWindowManager::Instance().CreateWindowHandle(L"ZelEngineTest", L"events", &handler);
    ASSERT_NE(window, 0u);
    ns_ZOR::DownloaderManager engine;
    CRecordingCallback callback;
    engine.SetCallback(&callback);
    engine.SetNotifyWindow(window, CEventWindow::kMessage);
    // Events come from download threads; the originals are gone before the window runs.
    std::thread sender([&] {
        DownloadEvent first = FileName(L"a.bin");
        first.taskId = 21;
        engine.Notify(first);
        DownloadEvent second = Progress(5000000000LL, 6000000000LL, 77);
        second.taskId = 22;
        second.text = "kept";
        engine.Notify(second);
    });
    // Joining before Run ensures both messages are queued when the loop starts; the handler then
    // quits after the second.
    sender.join();
    loop.Run();
    // The window is destroyed before Shutdown, and no further events are sent after the loop ends.
    CWindowManager::Instance().DestroyWindowHandle(window);
    engine.Shutdown();

    // A count of 0 confirms that choosing the window turned the callback off.
    EXPECT_EQ(callback.Count(), 0u);
    ASSERT_EQ(handler.events.size(), 2u);
    // The wParam of each message is the task id of its event, 21 and then 22 in the order they
    // were sent.
    EXPECT_EQ(handler.wParams, (std::vector<WPARAM>{21, 22}));
    EXPECT_EQ(handler.events[0]->type, ns_ZOR::kEventFileName);
    EXPECT_EQ(handler.events[0]->wideText, L"a.bin");
    EXPECT_EQ(handler.events[1]->type, ns_ZOR::kEventProgress);
    EXPECT_EQ(handler.events[1]->downloaded, 5000000000LL);
    EXPECT_EQ(handler.events[1]->total, 6000000000LL);
    EXPECT_EQ(handler.events[1]->speed, 77);
    // The text field was set on a progress event, whose type does not carry it, and it still
    // arrives: the whole event is copied.
    EXPECT_EQ(handler.events[1]->text, "kept");
}

// Events posted to a window that never handles them are freed by the platform: the
// window is destroyed first, or its loop ends with them queued. A leak shows under
// LeakSanitizer (the ASan build); the handler must never see them.
TEST(DownloaderManagerDispatchTest, EventsLeftInTheQueueAreFreedWithTheirWindowOrLoop) {
    enum class Ending { WindowDestroyed, LoopEnded };
    // Each ending gets a fresh handler, engine, loop and window, so nothing queued in the first
    // pass can reach the second.
    for (const Ending ending : {Ending::WindowDestroyed, Ending::LoopEnded}) {
        SCOPED_TRACE(ending == Ending::WindowDestroyed ? "window destroyed" : "loop ended");
        CEventWindow handler;
        ns_ZOR::DownloaderManager engine;
        {
            CMessageLoop loop;
            const HWND window = CWindowManager::Instance().CreateWindowHandle(L"ZelEngineTest", L"events", &handler);
            ASSERT_NE(window, 0u);
            engine.SetNotifyWindow(window, CEventWindow::kMessage);
            std::thread sender([&] {
                // Both strings are long enough to need heap storage, so a copy that is never freed
                // would show as a leak.
                DownloadEvent named = FileName(L"a long enough name to live on the heap.bin");
                named.text = "and a text long enough to be allocated as well";
                engine.Notify(named);
                engine.Notify(Progress(1, 2, 3));
            });
            sender.join();
            if (ending == Ending::WindowDestroyed) {
                EXPECT_TRUE(CWindowManager::Instance().DestroyWindowHandle(window));
                // Later events find no window and are freed at once.
                engine.Notify(Progress(2, 2, 3));
                // The quit is queued after the events; Run ends on it, and the events meant for
                // the destroyed window are never handed to the handler.
                PostQuitMessage(0);
                loop.Run();
            }
            // LoopEnded: the loop goes away here without running, its window still open.
        }
        // Shutdown runs only after the loop and the window are gone.
        engine.Shutdown();
        // The handler must have seen nothing in either ending; freeing is left to the platform.
        EXPECT_TRUE(handler.events.empty());
    }
}

// Without any tasks, invalid requests are refused, and lookups report nothing without touching
// their output.
TEST(DownloaderManagerDispatchTest, RequestsAndQueriesWithoutTasks) {
    struct Case {
        std::wstring url;
        int id;
    };
    // An empty URL is refused when its id is 0 or negative; with a positive id it is accepted, as
    // a later test shows.
    const Case refused[] = {{L"", 0}, {L"", -1}, {L"", -200}};
    ns_ZOR::DownloaderManager engine;
    for (const Case& c : refused) {
        // AddTask returns -1 on refusal and the task id on acceptance.
        EXPECT_EQ(engine.AddTask(c.url, L"/tmp", L"0", c.id, L"", L"", 0), -1) << c.id;
    }
    ns_ZOR::TaskInfo info;
    info.taskId = 99;
    // GetTaskInfo returns 0 for an unknown id and leaves info as it was; nullptr is also accepted.
    EXPECT_EQ(engine.GetTaskInfo(4, &info), 0);
    EXPECT_EQ(info.taskId, 99); // left alone
    EXPECT_EQ(engine.GetTaskInfo(4, nullptr), 0);
    // Removing a missing task, or all tasks when there are none, reports false.
    EXPECT_FALSE(engine.RemoveTaskIfExists(4));
    EXPECT_FALSE(engine.RemoveAllTasks());
    EXPECT_EQ(engine.GetTaskCount(), 0);
    EXPECT_TRUE(engine.GetInfoText().empty());
    // Queued requests for unknown tasks are accepted and do nothing.
    EXPECT_TRUE(engine.CancelTask(4));
    EXPECT_TRUE(engine.ResumeTask(4));
    EXPECT_TRUE(engine.RemoveTask(4));
    // Shutdown succeeds with no tasks, and the count stays 0 afterwards.
    EXPECT_TRUE(engine.Shutdown());
    EXPECT_EQ(engine.GetTaskCount(), 0);
}

// ---------------------------------------------------------------------------
// Real transfers

class DownloaderManagerTest : public ::testing::Test {
protected:
    // HostTable is reached through a shared Instance(), so it is reset here to keep results from
    // an earlier test out of this one.
    void SetUp() override {
        ns_ZOR::HostTable::Instance().Reset();
        engine_ = std::make_unique<ns_ZOR::DownloaderManager>();
        engine_->SetCallback(&callback_);
    }
    // A test may already have destroyed the engine, hence the check.
    void TearDown() override {
        if (engine_) {
            engine_->Shutdown();
            engine_.reset();
        }
    }

    std::string Folder() const { return sandbox_.Path("dl"); }
    std::string FinalPath(const std::string& name) const { return Folder() + "/" + name; }
    // A download is written to the final name plus kTempSuffix until it completes.
    std::string TempPath(const std::string& name) const { return FinalPath(name) + ns_ZOR::kTempSuffix; }

    // Converts the URL and folder to wide text for AddTask and returns its result, which is the id
    // when the task is accepted.
    int Add(const CTestHttpServer& server, const std::string& path, int id, const std::string& md5 = "") {
        return engine_->AddTask(Utf8ToWide(server.Url(path)), Utf8ToWide(Folder()), L"0", id, L"4.5.11.1",
                                Utf8ToWide(md5), 0);
    }
    int Add(const std::string& path, int id, const std::string& md5 = "") { return Add(server_, path, id, md5); }
    // Waits until OnSucceeded or OnFailed is recorded for the id; the tests assert on the result.
    bool WaitForEnd(int id) {
        return callback_.WaitFor([id](const std::vector<Call>& calls) { return HasEnded(calls, id); });
    }
    // Polls GetTaskCount, because removal is a queued request that completes after RemoveTask or
    // RemoveTaskIfExists has returned.
    bool WaitForTaskGone() {
        return zel_test::WaitUntil([this] { return engine_->GetTaskCount() == 0; });
    }

    CSandbox sandbox_{false};
    CTestHttpServer server_;
    CRecordingCallback callback_;
    // Held by pointer so a test can destroy the engine early. Being declared last, it is also
    // destroyed before callback_, which it points to.
    std::unique_ptr<ns_ZOR::DownloaderManager> engine_;
};

TEST_F(DownloaderManagerTest, DownloadsAPackageWithCallbacksInOrder) {
    // A size of 2 MiB + 77 bytes; the expected MD5 is passed, so the sequence has to include the
    // MD5 steps.
    const std::string body = zel_test::MakePackage(2 * 1024 * 1024 + 77);
    const std::string md5 = Md5OfBuffer(body.data(), body.size());
    server_.SetRoute("/files/pkg.bin", PackageRoute(body, false));

    ASSERT_EQ(Add("/files/pkg.bin", 7, md5), 7);
    ASSERT_TRUE(WaitForEnd(7));
    const std::vector<Call> calls = callback_.Calls();
    const std::string all = Describe(calls);

    EXPECT_EQ(calls.back().Describe(), "OnSucceeded(7,0)") << all;
    for (const Call& call : calls) {
        EXPECT_EQ(call.taskId, 7) << call.Describe();
    }
    // Each step must occur and come strictly after the one before. {0} picks the first attempt's
    // OnRetry, and {0, 0} picks the end of attempt 0 with result 0.
    const std::vector<int> order = {IndexOf(calls, "OnPrepare"),    IndexOf(calls, "OnStarted"),
                                    IndexOf(calls, "OnFileName"),   IndexOf(calls, "OnTotalSize"),
                                    IndexOf(calls, "OnSizing"),     IndexOf(calls, "OnRangeEvent"),
                                    IndexOf(calls, "OnRetry", {0}), IndexOf(calls, "OnFileMd5"),
                                    IndexOf(calls, "OnMd5Matched"), IndexOf(calls, "OnAttemptEnd", {0, 0}),
                                    IndexOf(calls, "OnSucceeded")};
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_GE(order[i], 0) << "step " << i << ": " << all;
        if (i > 0) {
            EXPECT_LT(order[i - 1], order[i]) << "step " << i << ": " << all;
        }
    }
    EXPECT_EQ(CRecordingCallback::Find(calls, "OnFileName")->text, "pkg.bin");
    EXPECT_EQ(CRecordingCallback::Find(calls, "OnTotalSize")->numbers[0], static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(Upper(CRecordingCallback::Find(calls, "OnFileMd5")->text), Upper(md5));
    // Scans backward for the last progress call, which must report downloaded and total both equal
    // to the body size.
    const int lastProgress = [&] {
        for (int i = static_cast<int>(calls.size()) - 1; i >= 0; --i) {
            if (calls[i].name == "OnProgress") {
                return i;
            }
        }
        return -1;
    }();
    ASSERT_GE(lastProgress, 0) << all;
    EXPECT_EQ(calls[lastProgress].numbers[0], static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(calls[lastProgress].numbers[1], static_cast<std::int64_t>(body.size()));

    EXPECT_EQ(ReadFileText(FinalPath("pkg.bin")), body);
    // The test takes a size of 0 to mean the temporary file is gone after success.
    EXPECT_EQ(GetFileSize64(TempPath("pkg.bin")), 0) << "temporary file left behind";

    // The finished task stays in the table until removed.
    ns_ZOR::TaskInfo info;
    // GetTaskInfo returns 1 once the size is known; a finished task still answers.
    ASSERT_EQ(engine_->GetTaskInfo(7, &info), 1);
    EXPECT_EQ(info.taskId, 7);
    EXPECT_EQ(info.totalSize, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(WideToUtf8(info.url), server_.Url("/files/pkg.bin"));
    // The folder comes back with a trailing slash added.
    EXPECT_EQ(WideToUtf8(info.folder), Folder() + "/");
    EXPECT_EQ(info.fileName, L"pkg.bin");
    EXPECT_EQ(engine_->GetTaskCount(), 1);
    // A wrong id removes nothing, and the right one reports true.
    EXPECT_FALSE(engine_->RemoveTaskIfExists(8));
    EXPECT_TRUE(engine_->RemoveTaskIfExists(7));
    ASSERT_TRUE(WaitForTaskGone());
    EXPECT_EQ(engine_->GetTaskInfo(7, &info), 0);
    // Removing a finished task reports nothing more.
    EXPECT_EQ(callback_.Calls().size(), calls.size());
}

// An empty URL with a positive id is accepted, then fails with kResultSavePathError without
// starting any attempt.
TEST_F(DownloaderManagerTest, EmptyUrlWithAPositiveIdIsAcceptedAndFails) {
    ASSERT_EQ(engine_->AddTask(L"", Utf8ToWide(Folder()), L"0", 5, L"", L"", 0), 5);
    ASSERT_TRUE(WaitForEnd(5));
    const std::vector<Call> calls = callback_.Calls();
    const Call* failed = CRecordingCallback::Find(calls, "OnFailed", 5);
    ASSERT_NE(failed, nullptr) << Describe(calls);
    EXPECT_EQ(failed->numbers[0], ns_ZOR::kResultSavePathError) << Describe(calls);
    EXPECT_EQ(CRecordingCallback::Find(calls, "OnSucceeded", 5), nullptr);
    EXPECT_EQ(CRecordingCallback::Find(calls, "OnRetry", 5), nullptr) << "no attempt for an empty URL";
}

TEST_F(DownloaderManagerTest, SecondAddTaskWithTheSameIdReplacesTheFirst) {
    const std::string first = zel_test::MakePackage(2 * 1024 * 1024, 1);
    const std::string second = zel_test::MakePackage(1024 * 1024 + 5, 2);
    // The first package comes from a slow route so that it is still running when the second
    // AddTask arrives. The second comes from another server, because the stalled route keeps the
    // first server's threads busy.
    server_.SetRoute("/slow/a.bin", PackageRoute(first, true));
    CTestHttpServer fastServer;
    fastServer.SetRoute("/b.bin", PackageRoute(second, false));

    ASSERT_EQ(Add("/slow/a.bin", 9), 9);
    // Waits until task 9 has received data, so that the replacement hits a task that is running.
    ASSERT_TRUE(callback_.WaitForData(9));
    ASSERT_EQ(Add(fastServer, "/b.bin", 9), 9);
    ASSERT_TRUE(WaitForEnd(9));
    const std::vector<Call> calls = callback_.Calls();
    const std::string all = Describe(calls);

    // The replaced task ended quietly: one end in all, the second task's success.
    EXPECT_EQ(CountOf(calls, "OnSucceeded") + CountOf(calls, "OnFailed"), 1u) << all;
    EXPECT_EQ(calls.back().Describe(), "OnSucceeded(9,0)") << all;
    for (const Call& call : calls) {
        // No attempt may end as user-canceled; the replaced task must leave no trace of its end.
        EXPECT_FALSE(call.name == "OnAttemptEnd" && call.numbers[1] == ns_ZOR::kResultUserCanceled) << all;
    }
    // After the second task's first event, nothing of the first one arrives.
    const int secondStart = [&] {
        int index = -1;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].name == "OnPrepare") {
                index = static_cast<int>(i);
            }
        }
        return index;
    }();
    // Greater than 0, because the first task's own events must come before that index.
    ASSERT_GT(secondStart, 0) << all;
    for (std::size_t i = static_cast<std::size_t>(secondStart); i < calls.size(); ++i) {
        EXPECT_NE(calls[i].Describe(), "OnFileName(9,a.bin)") << all;
    }
    EXPECT_EQ(ReadFileText(FinalPath("b.bin")), second);
    // a.bin never completed, so no final file exists under its name.
    EXPECT_EQ(GetFileSize64(FinalPath("a.bin")), 0);
    ns_ZOR::TaskInfo info;
    ASSERT_EQ(engine_->GetTaskInfo(9, &info), 1);
    EXPECT_EQ(info.fileName, L"b.bin");
    // The replacement reuses the table entry: one task, now named b.bin.
    EXPECT_EQ(engine_->GetTaskCount(), 1);
}

TEST_F(DownloaderManagerTest, CancelSilencesTheTaskKeepsItsTrailerAndAddTaskResumes) {
    const std::string body = zel_test::MakePackage(2 * 1024 * 1024 + 3, 3);
    const std::int64_t size = static_cast<std::int64_t>(body.size());
    server_.SetRoute("/slow/c.bin", PackageRoute(body, true));

    ASSERT_EQ(Add("/slow/c.bin", 11), 11);
    ASSERT_TRUE(callback_.WaitForData(11));
    ns_ZOR::TaskInfo info;
    ASSERT_EQ(engine_->GetTaskInfo(11, &info), 1);
    // Data has arrived but the stall holds the transfer, so downloaded lies strictly between 0 and
    // the size.
    EXPECT_EQ(info.totalSize, size);
    EXPECT_GT(info.downloaded, 0);
    EXPECT_LT(info.downloaded, size);
    EXPECT_EQ(info.fileName, L"c.bin");

    ASSERT_TRUE(engine_->CancelTask(11));
    ASSERT_TRUE(engine_->RemoveTask(11)); // waits for the task's thread; it has nothing to say any more
    ASSERT_TRUE(WaitForTaskGone());
    {
        const std::vector<Call> calls = callback_.Calls();
        // A cancelled task reports neither an end nor an attempt end.
        EXPECT_EQ(CountOf(calls, "OnSucceeded") + CountOf(calls, "OnFailed"), 0u) << Describe(calls);
        EXPECT_EQ(CountOf(calls, "OnAttemptEnd"), 0u) << Describe(calls);
    }
    EXPECT_EQ(GetFileSize64(FinalPath("c.bin")), 0);
    std::map<std::int64_t, std::int64_t> missing;
    // Reads the missing ranges from the temporary file; each entry maps a first byte to a last
    // byte.
    ASSERT_TRUE(ns_ZOR::ReadResumeTrailer(TempPath("c.bin"), size, missing));
    std::int64_t missingBytes = 0;
    for (const auto& [from, to] : missing) {
        // Ranges are inclusive: {0, 99} counts 100 bytes.
        missingBytes += to - from + 1;
    }
    // Less than the whole size is missing, so the first run's data was kept.
    EXPECT_LT(missingBytes, size);

    // The next run of the same package (same file name, another server) fetches
    // only the missing ranges.
    CTestHttpServer resumeServer;
    resumeServer.SetRoute("/c.bin", PackageRoute(body, false));
    // Cleared so that only the resumed run's calls are checked.
    callback_.Clear();
    ASSERT_EQ(Add(resumeServer, "/c.bin", 11, Md5OfBuffer(body.data(), body.size())), 11);
    ASSERT_TRUE(WaitForEnd(11));
    const std::vector<Call> calls = callback_.Calls();
    EXPECT_EQ(calls.back().Describe(), "OnSucceeded(11,0)") << Describe(calls);
    // The ranges started before the first attempt began are exactly the missing ones.
    std::int64_t started = 0;
    const int retry = IndexOf(calls, "OnRetry", {0});
    ASSERT_GT(retry, 0) << Describe(calls);
    for (int i = 0; i < retry; ++i) {
        if (calls[i].name == "OnRangeEvent") {
            // The third number of a range event is its byte count.
            started += calls[i].numbers[2];
        }
    }
    EXPECT_EQ(started, missingBytes) << Describe(calls);
    // Bytes requested through Range headers since request 0 on the fresh server: some, and never
    // more than was missing.
    EXPECT_GT(zel_test::RequestedRangeBytes(resumeServer, "/c.bin", 0), 0);
    EXPECT_LE(zel_test::RequestedRangeBytes(resumeServer, "/c.bin", 0), missingBytes);
    EXPECT_EQ(ReadFileText(FinalPath("c.bin")), body);
    EXPECT_EQ(GetFileSize64(TempPath("c.bin")), 0);
}

TEST_F(DownloaderManagerTest, RemovingARunningTaskReportsItsEndDuringRemoval) {
    const std::string body = zel_test::MakePackage(2 * 1024 * 1024, 4);
    server_.SetRoute("/r.bin", PackageRoute(body, true));

    ASSERT_EQ(Add("/r.bin", 12), 12);
    ASSERT_TRUE(callback_.WaitForData(12));
    ASSERT_TRUE(engine_->RemoveTask(12));
    ASSERT_TRUE(WaitForTaskGone());
    std::vector<Call> calls = callback_.Calls();
    // Progress calls are dropped so that the last two entries are the attempt end and the task
    // end.
    calls.erase(std::remove_if(calls.begin(), calls.end(), [](const Call& call) { return call.name == "OnProgress"; }),
                calls.end());
    ASSERT_GE(calls.size(), 2u);
    // Removing a running task without a cancel reports its end: OnAttemptEnd for attempt 0, then
    // OnFailed, both with 13; the resume trailer is kept.
    EXPECT_EQ(calls.back().Describe(), "OnFailed(12,13)") << Describe(calls);
    EXPECT_EQ(calls[calls.size() - 2].Describe(), "OnAttemptEnd(12,0,13)") << Describe(calls);
    std::map<std::int64_t, std::int64_t> missing;
    EXPECT_TRUE(ns_ZOR::ReadResumeTrailer(TempPath("r.bin"), static_cast<std::int64_t>(body.size()), missing));
    EXPECT_EQ(GetFileSize64(FinalPath("r.bin")), 0);
}

TEST_F(DownloaderManagerTest, GetTaskInfoBeforeTheSizeIsKnown) {
    std::atomic<bool> release{false};
    server_.SetHandler("/held.bin", [&release](const httplib::Request&, httplib::Response& response) {
        // Holds the response for up to 30000 ms, so the task stays waiting for its size until the
        // test releases it.
        zel_test::WaitUntil([&] { return release.load(); }, 30000);
        response.status = 503;
        response.set_content("<html>busy</html>", "text/html");
    });

    ASSERT_EQ(Add("/held.bin", 13), 13);
    ASSERT_TRUE(callback_.WaitForCall("OnPrepare", 13));
    ns_ZOR::TaskInfo info;
    // A stale URL is set first, to show that GetTaskInfo clears it.
    info.url = L"stale";
    // Before the size is known, the result is kTaskInfoSizeUnknown, the numbers are -1 and the URL
    // is empty, but the id is filled in.
    EXPECT_EQ(engine_->GetTaskInfo(13, &info), ns_ZOR::kTaskInfoSizeUnknown);
    EXPECT_EQ(info.taskId, 13);
    EXPECT_EQ(info.totalSize, -1);
    EXPECT_EQ(info.downloaded, -1);
    EXPECT_EQ(info.rate, -1);
    EXPECT_TRUE(info.url.empty());

    // A size that never comes ends the task with "Get site information failed".
    release = true;
    ASSERT_TRUE(WaitForEnd(13));
    const std::vector<Call> calls = callback_.Calls();
    EXPECT_NE(IndexOf(calls, "OnPackageInfoFailed", {2}), -1) << Describe(calls);
    EXPECT_EQ(calls.back().Describe(), "OnFailed(13,5)") << Describe(calls);
    // A task that ended without a size keeps answering kTaskInfoSizeUnknown.
    EXPECT_EQ(engine_->GetTaskInfo(13, &info), ns_ZOR::kTaskInfoSizeUnknown);
}

// Receives a task's posted events until its end.
class CTaskEndWindow : public IWindowHandler {
public:
    // Takes over each posted event and ends the loop on kEventFinished, so the last event kept is
    // the finish, whose number is the result.
    LRESULT HandleMessage(HWND, UINT message, WPARAM, LPARAM lParam) override {
        if (message == kMessage) {
            events.push_back(ns_ZOR::TakePostedDownloadEvent(lParam));
            if (events.back()->type == ns_ZOR::kEventFinished) {
                PostQuitMessage(0);
            }
        }
        return 0;
    }
    static constexpr UINT kMessage = WM_APP + 18;
    std::vector<std::unique_ptr<DownloadEvent>> events;
};

// A package of 5 GiB: its size must reach the client whole from either size probe
// (the address probe of the host table, the task's own HEAD) and by either delivery
// (callback, window). Nothing is fetched: the folder cannot be made, so the task
// ends after the size with a file error, and GET would be refused anyway.
TEST_F(DownloaderManagerTest, ASizeAbove4GiBReachesTheClientWhole) {
    // 5 × 1024^3 = 5368709120, above 2^32 = 4294967296.
    constexpr std::int64_t kSize = 5368709120LL;
    struct Case {
        const char* name;
        bool fromHostProbe; // the other probe is refused
        bool toWindow;
    };
    const Case cases[] = {
        {"address probe, callback", true, false},
        {"task probe, callback", false, false},
        {"address probe, window", true, true},
    };
    // A file named blocker sits where the folder's parent should be, so the folder cannot be
    // created.
    WriteFileText(sandbox_.Path("blocker"), "a file where the folder should be");
    const std::string folder = sandbox_.Path("blocker") + "/dl";
    int id = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        // Reset for every case, so that each case probes afresh instead of reusing a size the
        // table already holds.
        ns_ZOR::HostTable::Instance().Reset();
        callback_.Clear();
        const std::string path = "/big" + std::to_string(id) + ".bin";
        const bool fromHostProbe = c.fromHostProbe;
        // fromHostProbe is captured by value, because the handler is called on server threads
        // after this iteration.
        server_.SetHandler(path, [fromHostProbe](const httplib::Request& request, httplib::Response& response) {
            // The host table's probe sends "Pragma: no-cache"; the task's own HEAD does not.
            const bool hostProbe = request.get_header_value("Pragma") == "no-cache";
            // Anything but the HEAD of the chosen probe gets a 503, so the size can reach the task
            // in only one way.
            if (request.method != "HEAD" || hostProbe != fromHostProbe) {
                response.status = 503;
                response.set_content("<html>busy</html>", "text/html");
                return;
            }
            response.set_header("Accept-Ranges", "bytes");
            // The content provider declares kSize as the length, then returns false and writes
            // nothing.
            response.set_content_provider(static_cast<std::size_t>(kSize), "application/octet-stream",
                                          [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        });

        // Starts at -1, so a missing total-size event fails the comparison.
        std::int64_t reported = -1;
        CMessageLoop loop;
        CTaskEndWindow handler;
        HWND window = 0;
        if (c.toWindow) {
            window = CWindowManager::Instance().CreateWindowHandle(L"ZelEngineTest", L"sizes", &handler);
            ASSERT_NE(window, 0u);
            // Choosing the window turns the callback off, so the callback is set again after the
            // loop for the cases that follow.
            engine_->SetNotifyWindow(window, CTaskEndWindow::kMessage);
        }
        ASSERT_EQ(engine_->AddTask(Utf8ToWide(server_.Url(path)), Utf8ToWide(folder), L"0", id, L"", L"", 0), id);
        if (c.toWindow) {
            // Run returns when the handler sees the finish event.
            loop.Run();
            CWindowManager::Instance().DestroyWindowHandle(window);
            engine_->SetCallback(&callback_);
            for (const auto& event : handler.events) {
                if (event->type == ns_ZOR::kEventTotalSize) {
                    reported = event->number;
                }
            }
            ASSERT_FALSE(handler.events.empty());
            // The last event, the finish, carries kResultFileOperationFailed from the folder that
            // cannot be created.
            EXPECT_EQ(handler.events.back()->number, ns_ZOR::kResultFileOperationFailed);
        } else {
            ASSERT_TRUE(WaitForEnd(id));
            const std::vector<Call> calls = callback_.Calls();
            const Call* size = CRecordingCallback::Find(calls, "OnTotalSize", id);
            ASSERT_NE(size, nullptr) << Describe(calls);
            reported = size->numbers[0];
            EXPECT_EQ(calls.back().Describe(), "OnFailed(" + std::to_string(id) + ",9)") << Describe(calls);
        }
        EXPECT_EQ(reported, kSize);
        ns_ZOR::TaskInfo info;
        // The stored size is whole as well.
        EXPECT_EQ(engine_->GetTaskInfo(id, &info), 1);
        EXPECT_EQ(info.totalSize, kSize);
        // Each case uses a new id (31, 32, 33), and the task is removed before the next case
        // starts.
        engine_->RemoveTask(id);
        ASSERT_TRUE(WaitForTaskGone());
    }
}

TEST_F(DownloaderManagerTest, AlreadyDownloadedCountsAsSuccess) {
    const std::string body = zel_test::MakePackage(512 * 1024 + 9, 5);
    // The expected MD5 is passed in upper case, and the first run still has to succeed with it.
    const std::string md5 = Upper(Md5OfBuffer(body.data(), body.size()));
    server_.SetRoute("/d.bin", PackageRoute(body, false));

    ASSERT_EQ(Add("/d.bin", 14, md5), 14);
    ASSERT_TRUE(WaitForEnd(14));
    ASSERT_EQ(callback_.Calls().back().Describe(), "OnSucceeded(14,0)");

    callback_.Clear();
    // Counts the requests made so far, so that only the second run's Range requests are counted
    // below.
    const std::size_t mark = server_.Requests().size();
    ASSERT_EQ(Add("/d.bin", 14, md5), 14);
    ASSERT_TRUE(WaitForEnd(14));
    const std::vector<Call> calls = callback_.Calls();
    // A file that is already complete ends with OnSucceeded and 1, with no attempt and no range
    // requested.
    EXPECT_EQ(calls.back().Describe(), "OnSucceeded(14,1)") << Describe(calls);
    EXPECT_EQ(IndexOf(calls, "OnRetry"), -1) << Describe(calls);
    EXPECT_EQ(zel_test::RequestedRangeBytes(server_, "/d.bin", mark), 0);
    EXPECT_EQ(ReadFileText(FinalPath("d.bin")), body);
}

TEST_F(DownloaderManagerTest, DestroyingTheEngineEndsRunningTasksWhileTheCallbackListens) {
    const std::string body = zel_test::MakePackage(2 * 1024 * 1024, 6);
    server_.SetRoute("/s.bin", PackageRoute(body, true));

    ASSERT_EQ(Add("/s.bin", 17), 17);
    ASSERT_TRUE(callback_.WaitForData(17));
    // The callback is still alive, so the running task's end must be reported while the engine
    // shuts down.
    EXPECT_TRUE(engine_->Shutdown());
    // The engine is destroyed before the calls are read, so any calls made during destruction are
    // counted too.
    engine_.reset();
    const std::vector<Call> calls = callback_.Calls();
    // The running task ends with OnFailed and 13, as a removal does, and its resume trailer stays
    // on disk.
    EXPECT_EQ(calls.back().Describe(), "OnFailed(17,13)") << Describe(calls);
    std::map<std::int64_t, std::int64_t> missing;
    EXPECT_TRUE(ns_ZOR::ReadResumeTrailer(TempPath("s.bin"), static_cast<std::int64_t>(body.size()), missing));
}

} // namespace
