// The task results copied into the track report: which task fills the product
// fields, the framework fields, the dependents' entries and the run-wide spans.
#include "install/task_report_fields.h"

#include <gtest/gtest.h>
#include <limits>

#include "analytics/track/track_report.h"

namespace {

// Sets only the id, the kind, the four span stamps and the downloaded bytes. Every other field
// keeps the DownloadTask default, so the tests set states, codes, versions and sizes on the
// returned copy.
DownloadTask Task(std::int32_t id, std::int32_t kind, std::int64_t downStart, std::int64_t downEnd,
                  std::int64_t installStart, std::int64_t installEnd, std::int64_t downloaded) {
    DownloadTask task;
    task.id = id;
    task.kind = kind;
    task.downStart = downStart;
    task.downEnd = downEnd;
    task.installStart = installStart;
    task.installEnd = installEnd;
    task.downloadedBytes = downloaded;
    return task;
}

// The expected totals follow one rule. The download span runs from the earliest non-zero downStart
// to the latest downEnd, and the install span is built the same way. Bytes are summed, and the
// speed is bytes per download span. Example: starts 100 and 90 with ends 150 and 120 give 150 - 90
// = 60. Installs 200..300 give 100. Bytes are 1000 + 800 = 1800, and the speed is 1800 / 60 = 30.
TEST(TaskReportFields, RunWideSpans) {
    // A task whose end stamp is still 0 is treated as ending at this time. In the running case,
    // 10000 - 9990 = 10 for download and 10000 - 9995 = 5 for install, and the speed is 100 / 10 =
    // 10.
    constexpr std::int64_t kNow = 10000;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* name;
        std::vector<DownloadTask> tasks;
        TaskSpanTotals expected;
    };
    // Edge cases covered here: with no tasks every total is 0. An end before its start gives a
    // zero span and a zero speed rather than dividing by zero. Negative bytes add nothing. Two
    // maximal byte counts saturate at the largest value, and kMax / 1 keeps the speed at kMax.
    const Case cases[] = {
        {"no tasks", {}, {0, 0, 0, 0}},
        {"earliest start, latest end, summed bytes",
         {Task(1, PT_PRODUCT, 100, 150, 200, 260, 1000), Task(2, PT_DEPENDENT, 90, 120, 270, 300, 800)},
         {60, 100, 1800, 30}},
        {"an unstarted task's zero start is not the earliest",
         {Task(1, PT_PRODUCT, 100, 110, 0, 0, 500), Task(2, PT_DEPENDENT, 0, 0, 0, 0, 0)},
         {10, 0, 500, 50}},
        {"a running task ends now", {Task(1, PT_PRODUCT, 9990, 0, 9995, 0, 100)}, {10, 5, 100, 10}},
        {"an end before the start gives 0", {Task(1, PT_PRODUCT, 500, 400, 0, 0, 100)}, {0, 0, 100, 0}},
        {"negative bytes do not count", {Task(1, PT_PRODUCT, 100, 110, 0, 0, -50)}, {10, 0, 0, 0}},
        {"byte sum saturates",
         {Task(1, PT_PRODUCT, 100, 101, 0, 0, kMax), Task(2, PT_DEPENDENT, 0, 0, 0, 0, kMax)},
         {1, 0, kMax, kMax}},
    };
    // Each case is checked field by field, and SCOPED_TRACE adds the case name to any failure
    // message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TaskSpanTotals totals = ComputeTaskSpanTotals(c.tasks, kNow);
        EXPECT_EQ(totals.downTime, c.expected.downTime);
        EXPECT_EQ(totals.installTime, c.expected.installTime);
        EXPECT_EQ(totals.downloaded, c.expected.downloaded);
        EXPECT_EQ(totals.downSpeed, c.expected.downSpeed);
    }
}

// Each task fills a different part of the report. The framework task fills the dotnet fields, the
// product task fills the product fields, and each dependent fills its own bind entry. The expected
// strings show kStateFailed written as 2, kStateDone as 3, and an untouched state as 0. The spans
// cover all three tasks: downloads run from 10 to 22 and installs from 30 to 42, so both are 12.
// No bytes were downloaded, so the speed is 0.
TEST(TaskReportFields, ProductFrameworkAndDependentFields) {
    GetTrackReport().Reset();
    DownloadTask framework = Task(kFrameworkTaskId, PT_FRAMEWORK, 10, 20, 30, 40, 0);
    framework.downState = kStateDone;
    framework.installState = kStateFailed;
    framework.installCode = 1603;
    DownloadTask product = Task(4711, PT_PRODUCT, 11, 21, 31, 41, 0);
    product.totalBytes = 5000000000LL;
    product.downState = kStateFailed;
    product.downCode = 10;
    product.packageVersion = L"7.1.2.9";
    product.serverVersion = L"7.1.2";
    DownloadTask dependent = Task(501, PT_DEPENDENT, 12, 22, 32, 42, 0);
    dependent.totalBytes = 77;
    // The second argument marks a fork run, and the third is the time used as the end of any
    // unfinished span.
    FillTaskReportFields({framework, product, dependent}, false, 100);

    const std::pair<const char*, const char*> fields[] = {
        {"packagesize", "5000000000"},
        {"downstart", "11"},
        {"downend", "21"},
        {"installstart", "31"},
        {"installend", "41"},
        {"downstatus", "2"},
        {"downcode", "10"},
        {"installstatus", "0"},
        {"installcode", "0"},
        {"prodcutver", "7.1.2.9"},
        {"xmlprodcutver", "7.1.2"},
        {"dotnetdownstate", "3"},
        {"dotnetinstallstate", "2"},
        {"dotnetdowncode", "0"},
        {"dotnetinstallcode", "1603"},
        {"downtime", "12"},
        {"installtime", "12"},
        {"downspeed", "0"},
    };
    for (const auto& [key, value] : fields) {
        EXPECT_EQ(GetReportField(key), value) << key;
    }
    // Bind entries are keyed by task id. Only the dependent gets one, and the product's id has no
    // entry.
    const std::map<int, BindTask> binds = GetTrackReport().BindTasks();
    ASSERT_EQ(binds.count(501), 1u);
    EXPECT_EQ(binds.at(501).downStart, 12);
    EXPECT_EQ(binds.at(501).downEnd, 22);
    EXPECT_EQ(binds.at(501).installStart, 32);
    EXPECT_EQ(binds.at(501).installEnd, 42);
    EXPECT_EQ(binds.count(4711), 0u);

    // A fork run: the dependent (the last one listed) fills the product fields
    // and no per-product entry is written.
    GetTrackReport().Reset();
    // In a fork run the last listed task fills the product fields. Here that is this dependent, so
    // packagesize is its 88 bytes and downstart is its 13.
    DownloadTask second = Task(502, PT_DEPENDENT, 13, 23, 0, 0, 0);
    second.totalBytes = 88;
    FillTaskReportFields({dependent, second}, true, 100);
    EXPECT_EQ(GetReportField("packagesize"), "88");
    EXPECT_EQ(GetReportField("downstart"), "13");
    EXPECT_TRUE(GetTrackReport().BindTasks().empty());
    // With no framework task in the list, the dotnet fields stay empty.
    EXPECT_EQ(GetReportField("dotnetdownstate"), "");
    // The report comes from GetTrackReport and persists between tests, so it is reset on both
    // sides of this test.
    GetTrackReport().Reset();
}

} // namespace
