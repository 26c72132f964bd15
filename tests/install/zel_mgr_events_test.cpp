// The install manager's handling of the engine's events, driven directly: task
// records, what the view is told (and that it may call back into the manager
// meanwhile), the error reports, the report items, and the queries.
#include <gtest/gtest.h>
#include <limits>
#include <mutex>

#include "analytics/track/track_report.h"
#include "install/zel_mgr.h"
#include "platform/text_convert.h"
#include "tests/support/log_tail.h"
#include "tests/support/sandbox.h"

namespace {

// Records one call to the manager's errorSender: the subject, whether the installer log was
// requested, and the remark text.
struct SentErrorReport {
    ErrorReportSubject subject;
    bool includeInstallerLog = false;
    std::wstring remark;
};

// The view: records every call, and reads the manager back from inside each
// call as the window does, which must not block.
class RecordingView : public ZelNotifyHandler {
public:
    // Keeps a reference to the manager, so the manager must not call this view after it has been
    // destroyed. The fixture's TearDown destroys the manager first for this reason.
    explicit RecordingView(ZelMgr& manager) : manager_(manager) {}

    struct Finished {
        DownloadTask task;
        int result = 0;
        DownloadTask listed; // the record as the list held it during the call
    };
    struct Progress {
        std::int64_t total, downloaded;
        int taskCount, startedCount;
    };

    // Reads the task list and updates the run config from inside the notification. If the manager
    // could not be read back during its own notification, this test would hang. The lookup of the
    // listed record happens before the local lock is taken.
    void OnFinished(const DownloadTask& task, int result) override {
        const std::optional<DownloadTask> listed = manager_.Tasks().Find(task.id);
        manager_.UpdateRunConfig([](RunConfig&) {});
        // The lock guards the two record vectors against notifications arriving from another
        // thread.
        std::lock_guard<std::mutex> guard(lock_);
        finished.push_back({task, result, listed.value_or(DownloadTask{})});
    }
    // Calls ProgressSums during the callback for the same re-entrancy check as OnFinished, then
    // records the four values it was given.
    void OnProgress(std::int64_t total, std::int64_t downloaded, int taskCount, int startedCount) override {
        manager_.Tasks().ProgressSums();
        std::lock_guard<std::mutex> guard(lock_);
        progress.push_back({total, downloaded, taskCount, startedCount});
    }
    void OnInstall(const DownloadTask&, int) override {}

    std::vector<Finished> finished;
    std::vector<Progress> progress;

private:
    ZelMgr& manager_;
    std::mutex lock_;
};

// Builds a task record as the manager's list holds it. The URL includes the id, so every task gets
// a distinct address.
DownloadTask Listed(std::int32_t id, std::int32_t kind, bool force, const std::wstring& folder) {
    DownloadTask task;
    task.id = id;
    task.kind = kind;
    task.force = force;
    task.saveFolder = folder;
    task.url = L"http://127.0.0.1:9/p" + std::to_wstring(id);
    return task;
}

class ZelMgrEvents : public ::testing::Test {
protected:
    // The manager is built without an engine, so every event in these tests is injected by calling
    // the manager's handlers directly. The error sender records each report and reports success.
    // Four tasks are listed: the framework, the forced product 4711, the optional dependent 501
    // (force false) and the forced dependent 502.
    void SetUp() override {
        GetTrackReport().Reset();
        ZelMgrOptions options;
        options.machine = {true, false};
        options.errorSender = [this](const ErrorReportSubject& subject, bool withLog, const std::wstring& remark) {
            std::lock_guard<std::mutex> guard(reportLock_);
            reports_.push_back({subject, withLog, remark});
            return true;
        };
        manager_ = std::make_unique<ZelMgr>(nullptr, options);
        view_ = std::make_unique<RecordingView>(*manager_);
        // The view is installed before any event is sent, so the first notification is recorded
        // too.
        manager_->SetNotifyHandler(view_.get());
        folder_ = Utf8ToWide(sandbox_.Path("Download/"));
        manager_->MutableProduct().ProductID = L"4711";
        // The run config file sits in the sandbox download folder, and one test reads it back from
        // disk.
        manager_->MutableProduct().RunConfigPath = folder_ + L"ZEL_DOWNTASK_4711.xml";
        manager_->SetDownloadFolder(folder_);
        manager_->Tasks().Append(Listed(kFrameworkTaskId, PT_FRAMEWORK, true, folder_));
        manager_->Tasks().Append(Listed(4711, PT_PRODUCT, true, folder_));
        manager_->Tasks().Append(Listed(501, PT_DEPENDENT, false, folder_));
        manager_->Tasks().Append(Listed(502, PT_DEPENDENT, true, folder_));
    }
    // The manager is reset first because members are destroyed in reverse order. Otherwise view_,
    // reports_ and reportLock_ would be destroyed before the manager, and the manager holds
    // pointers to the view and a sender that captures this fixture.
    void TearDown() override {
        manager_.reset();
        GetTrackReport().Reset();
    }

    // Returns a copy taken under the lock, so callers never see the vector while the sender is
    // appending to it.
    std::vector<SentErrorReport> Reports() {
        std::lock_guard<std::mutex> guard(reportLock_);
        return reports_;
    }

    CSandbox sandbox_;
    std::wstring folder_;
    std::unique_ptr<ZelMgr> manager_;
    std::unique_ptr<RecordingView> view_;
    std::mutex reportLock_;
    std::vector<SentErrorReport> reports_;
};

// Drives the product through one event sequence. OnStarted marks it running and stamps downStart.
// OnSizing stores the thread count and buffer size. OnFileName joins the folder and the file name
// into packagePath. OnProgress stores the byte counts and notifies the view.
TEST_F(ZelMgrEvents, DownloadOfTheProductFromNameToSuccess) {
    ZelMgr& m = *manager_;
    const std::string packagePath = sandbox_.Path("Download/writer.bin");
    // The version marker in this file is read when the download succeeds, which gives
    // packageVersion 7.1.2.9.
    WriteFileText(packagePath, "#!/bin/sh\n# ZEL_FILE_VERSION=7.1.2.9\n");

    m.OnPrepare(4711);
    m.OnStarted(4711);
    m.OnSizing(4711, 6, 65536);
    m.OnFileName(4711, L"writer.bin");
    m.OnTotalSize(4711, 1000);
    m.OnProgress(4711, 400, 1000, 123);

    DownloadTask task = *m.Tasks().Find(4711);
    EXPECT_EQ(task.downState, kStateRunning);
    EXPECT_GT(task.downStart, 0);
    EXPECT_EQ(task.threads, 6);
    EXPECT_EQ(task.buffer, 65536);
    EXPECT_EQ(task.fileName, L"writer.bin");
    EXPECT_EQ(task.packagePath, Utf8ToWide(packagePath));
    EXPECT_EQ(task.downloadedBytes, 400);
    EXPECT_EQ(task.totalBytes, 1000);
    // The engine's temporary file is remembered for a resumed run, on disk.
    EXPECT_EQ(m.GetRunConfig().TmpPackagePath, Utf8ToWide(packagePath) + L".~P2S");
    EXPECT_NE(ReadFileText(sandbox_.Path("Download/ZEL_DOWNTASK_4711.xml")).find("writer.bin.~P2S"), std::string::npos);

    ASSERT_EQ(view_->progress.size(), 1u);
    EXPECT_EQ(view_->progress[0].total, 1000);
    EXPECT_EQ(view_->progress[0].downloaded, 400);
    // taskCount counts all four listed tasks, while startedCount counts only the one task that has
    // started.
    EXPECT_EQ(view_->progress[0].taskCount, 4);
    EXPECT_EQ(view_->progress[0].startedCount, 1);

    // Success sets the downloaded count to the total, stamps downEnd, and sends a second progress
    // notification with the full 1000 bytes.
    m.OnSucceeded(4711, 0);
    ASSERT_EQ(view_->finished.size(), 1u);
    const RecordingView::Finished& done = view_->finished[0];
    EXPECT_EQ(done.result, 0);
    // The view is told after the event is recorded: the copy and the list agree.
    EXPECT_EQ(done.task.downState, kStateDone);
    EXPECT_EQ(done.listed.downState, kStateDone);
    EXPECT_EQ(done.task.downloadedBytes, 1000);
    EXPECT_GE(done.task.downEnd, done.task.downStart);
    EXPECT_EQ(done.task.packageVersion, L"7.1.2.9");
    ASSERT_EQ(view_->progress.size(), 2u);
    EXPECT_EQ(view_->progress[1].downloaded, 1000);
}

// Each handler first looks up the task id. An id that is not in the list changes nothing: no
// notification, no error report, no report item, no remark, no log line and no run config change.
TEST_F(ZelMgrEvents, EventsForAnUnlistedTaskAreIgnored) {
    ZelMgr& m = *manager_;
    const std::vector<DownloadTask> before = m.Tasks().Snapshot();
    CLogTail log;
    constexpr int kStranger = 999;
    m.OnFileName(kStranger, L"x.bin");
    m.OnTotalSize(kStranger, 10);
    m.OnProgress(kStranger, 5, 10, 1);
    m.OnSucceeded(kStranger, 0);
    m.OnFailed(kStranger, 7);
    m.OnRangeEvent(kStranger, 0, 1, 5);
    m.OnStarted(kStranger);
    m.OnHostIp(kStranger, "10.0.0.1");
    m.OnRetry(kStranger, 3);
    m.OnAttemptEnd(kStranger, 1, 0);
    m.OnFileMd5(kStranger, "abc");
    m.OnMd5Matched(kStranger);
    m.OnFileError(kStranger, 1, 2);
    m.OnPackageInfoFailed(kStranger, 3);
    m.OnDnsCacheCleared(kStranger, 4);
    m.OnDnsQueried(kStranger, "example.test", "10.0.0.1");
    m.OnPrepare(kStranger);
    m.OnSizing(kStranger, 2, 3);

    EXPECT_TRUE(view_->finished.empty());
    EXPECT_TRUE(view_->progress.empty());
    EXPECT_TRUE(Reports().empty());
    EXPECT_FALSE(m.IsVerified(kStranger));
    EXPECT_TRUE(GetTrackReport().Remarks1().empty());
    EXPECT_EQ(GetReportField("retrytips"), "");
    EXPECT_EQ(GetReportField("downpackagemd5"), "");
    EXPECT_TRUE(m.GetRunConfig().TmpPackagePath.empty());
    // A log line naming the unknown task would contain its id, so a count of zero shows that no
    // handler logged anything.
    EXPECT_EQ(log.Count("task_id=[999]"), 0);
    const std::vector<DownloadTask> after = m.Tasks().Snapshot();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].downState, before[i].downState);
        EXPECT_EQ(after[i].fileName, before[i].fileName);
        EXPECT_EQ(after[i].totalBytes, before[i].totalBytes);
    }
}

// Download error reports are deduplicated by error code. The first failure with code 12 is
// reported, and a later one from another task with the same code is only counted. The remark names
// the failing task's id, so the framework's report reads pid=9876.
TEST_F(ZelMgrEvents, FailuresAndTheirErrorReports) {
    ZelMgr& m = *manager_;
    m.MutableProduct().ProductID = L"4711";
    m.OnFailed(4711, 12);
    m.OnFailed(502, 12);              // same code: counted, no second report
    m.OnFailed(kFrameworkTaskId, 10); // another code: its own report
    // A failed optional dependent is reported to the view with result 0, which lets the run carry
    // on. Its record still shows the failure and its code, and it counts as finished.
    m.OnFailed(501, 99);              // an optional dependent: no report, told as done

    const std::vector<SentErrorReport> reports = Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].remark, L"pid=4711, download err=12");
    EXPECT_FALSE(reports[0].includeInstallerLog);
    EXPECT_EQ(reports[0].subject.productId, L"4711");
    EXPECT_EQ(reports[1].remark, L"pid=9876, download err=10");

    ASSERT_EQ(view_->finished.size(), 4u);
    EXPECT_EQ(view_->finished[0].result, 12);
    EXPECT_EQ(view_->finished[1].result, 12);
    EXPECT_EQ(view_->finished[2].result, 10);
    EXPECT_EQ(view_->finished[3].result, 0);
    EXPECT_EQ(view_->finished[3].task.downState, kStateFailed);
    EXPECT_EQ(view_->finished[3].task.downCode, 99);
    EXPECT_TRUE(IsTaskFinished(view_->finished[3].task));
    // Every notification arrived after the list was updated: the listed copy already shows the
    // failure, and downEnd is already stamped.
    for (const RecordingView::Finished& f : view_->finished) {
        EXPECT_EQ(f.listed.downState, kStateFailed);
        EXPECT_GT(f.task.downEnd, 0);
    }
    // Only the optional dependent's failure code is written to a bind entry. The forced dependent
    // 502 gets no entry.
    EXPECT_EQ(GetTrackReport().BindTasks().at(501).downFailCode, 99);
    EXPECT_EQ(GetTrackReport().BindTasks().count(502), 0u);

    // Install failures: one report per code, with the installer log.
    m.CountInstallError(4711, 1603);
    m.CountInstallError(502, 1603);
    m.CountInstallError(502, 5);
    const std::vector<SentErrorReport> all = Reports();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2].remark, L"pid=4711, install err=1603");
    EXPECT_TRUE(all[2].includeInstallerLog);
    EXPECT_EQ(all[3].remark, L"pid=502, install err=5");
}

// Shows which events produce remarks. The digest, the digest match, the package error (its two
// numbers joined as "2-28"), the package info failure and the DNS cache clear each add one JSON
// remark, in call order. The host IP, DNS query, range and attempt events add none. The DNS query
// and the two failures are logged instead.
TEST_F(ZelMgrEvents, ReportItemsOfTheEvents) {
    ZelMgr& m = *manager_;
    CLogTail log;
    m.OnHostIp(4711, "127.0.0.2");
    m.OnRetry(4711, 3);
    m.OnFileMd5(4711, "0123abcd");
    m.OnMd5Matched(4711);
    m.OnFileError(502, 2, 28);
    m.OnPackageInfoFailed(502, 6);
    m.OnDnsCacheCleared(501, 0);
    m.OnDnsQueried(501, "cdn.test", "127.0.0.2,127.0.0.3");
    m.OnRangeEvent(4711, 0, 1, 100);
    m.OnAttemptEnd(4711, 1, 0);

    EXPECT_EQ(GetReportField("retrytips"), "3");
    EXPECT_EQ(GetReportField("downpackagemd5"), "0123abcd");
    // Only the task that received OnMd5Matched counts as verified.
    EXPECT_TRUE(m.IsVerified(4711));
    EXPECT_FALSE(m.IsVerified(502));
    const std::vector<std::wstring> remarks = GetTrackReport().Remarks1();
    const std::vector<std::wstring> expected = {
        L"{\"filemd5_4711\":\"0123abcd\"}", L"{\"matchmd5_4711\":1}",       L"{\"pkg_opt_failed_502\":\"2-28\"}",
        L"{\"get_pkg_info_failed_502\":6}", L"{\"clear_dns_cache_501\":0}",
    };
    EXPECT_EQ(remarks, expected);
    EXPECT_EQ(log.Count("[INFO] get pkg info failed! task_id=[502], err=[6]."), 1);
    EXPECT_EQ(log.Count("[INFO] clear dns cache, task_id=[501], err=[0]."), 1);
    EXPECT_EQ(log.Count("[INFO] query dns, domain=[cdn.test], ips=[127.0.0.2,127.0.0.3]."), 1);
}

// A negative total size or progress value is stored as 0, so the view's sums stay at 0.
// OnTotalSize sends no progress notification; only OnProgress does.
TEST_F(ZelMgrEvents, AbsurdSizesFromTheEngineAreNotSummed) {
    ZelMgr& m = *manager_;
    m.OnTotalSize(4711, -1);
    m.OnProgress(502, -5, -10, 0);
    const DownloadTask product = *m.Tasks().Find(4711);
    const DownloadTask dependent = *m.Tasks().Find(502);
    EXPECT_EQ(product.totalBytes, 0);
    EXPECT_EQ(dependent.totalBytes, 0);
    EXPECT_EQ(dependent.downloadedBytes, 0);
    ASSERT_EQ(view_->progress.size(), 1u);
    EXPECT_EQ(view_->progress[0].total, 0);
    EXPECT_EQ(view_->progress[0].downloaded, 0);

    // Sizes near the largest value: the sums hold there instead of wrapping.
    constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max() - 10;
    // Two values near the maximum would overflow when added. Instead the sums saturate at the
    // largest value. Both tasks given progress count as started, even though neither received
    // OnStarted.
    m.OnProgress(4711, kHuge, kHuge, 0);
    m.OnProgress(502, kHuge, kHuge, 0);
    ASSERT_EQ(view_->progress.size(), 3u);
    EXPECT_EQ(view_->progress[2].total, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(view_->progress[2].downloaded, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(view_->progress[2].startedCount, 2);
}

// CountRetry with false adds a download attempt and with true adds an install attempt. An id that
// is not listed is ignored.
TEST_F(ZelMgrEvents, CountersAndQueries) {
    ZelMgr& m = *manager_;
    m.CountRetry(4711, false);
    m.CountRetry(4711, true);
    m.CountRetry(999, true);
    const DownloadTask task = *m.Tasks().Find(4711);
    EXPECT_EQ(task.downAttempts, 2);
    EXPECT_EQ(task.installAttempts, 1);

    struct HoldCase {
        const wchar_t* privacyPost;
        bool hold;
        bool canInstall;
    };
    // Installation is blocked only when PrivacyPost is "1" and the hold is set. A value of "0" or
    // an empty value never blocks.
    for (const HoldCase& c : {HoldCase{L"1", true, false}, HoldCase{L"1", false, true}, HoldCase{L"0", true, true},
                              HoldCase{L"", true, true}}) {
        m.MutableProduct().PrivacyPost = c.privacyPost;
        m.SetInstallHold(c.hold);
        EXPECT_EQ(m.CanInstall(), c.canInstall) << WideToUtf8(c.privacyPost) << c.hold;
    }

    m.MutableProduct().ProductName = L"Quillmark Writer";
    EXPECT_EQ(m.GetDisplayName(), L"Quillmark Writer");
    EXPECT_EQ(m.GetDownloadProcessShare(), 40.0);

    // The startup product is parsed from the product's string field into a number.
    m.MutableProduct().StartupProduct = L"502";
    EXPECT_EQ(m.StartupProductId(), 502);

    DependentItem companion;
    companion.ProductID = L"10819";
    m.MutableProduct().Dependents = {companion};
    // A dependent counts as a companion fork dependent only when its ForkInstall is "1".
    EXPECT_FALSE(m.IsCompanionForkDependent());
    m.MutableProduct().Dependents[0].ForkInstall = L"1";
    EXPECT_TRUE(m.IsCompanionForkDependent());
    EXPECT_FALSE(m.IsForkPending());

    // With no task downloaded, filling the report still succeeds, and the product's download
    // status is 0.
    EXPECT_TRUE(m.FillReportFields());
    EXPECT_EQ(GetReportField("downstatus"), "0");
}

// With no engine, StartDownTask logs an error and leaves the run status at "0". In the engine test
// below, a real start sets it to "1". RetryTask leaves the failed record unchanged, and
// CancelAllTasks must still return normally.
TEST_F(ZelMgrEvents, WithoutAnEngineNothingIsHandedOver) {
    ZelMgr& m = *manager_;
    CLogTail log;
    m.StartDownTask(PT_PRODUCT);
    EXPECT_EQ(log.Count("[ERROR] function interface is null."), 1);
    EXPECT_EQ(m.GetRunConfig().Status, L"0");
    m.OnFailed(4711, 12);
    m.RetryTask(4711); // no engine: the record stays as the failure left it
    EXPECT_EQ(m.Tasks().Find(4711)->downState, kStateFailed);
    m.CancelAllTasks();
}

} // namespace
