// The operation queue: FIFO dispatch of every operation type with its fields,
// binding rules, and Stop dropping what is still queued.
#include "download/task_operator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/multi_task_manager.h"
#include "platform/text_convert.h"
#include "tests/download/engine_test_support.h"

namespace {

using ns_ZOR::TaskOperation;

// Records the operations applied to it; CreateTask can be held until released.
class CFakeTaskManager : public ns_ZOR::ITaskManager {
public:
    void SetObserver(ns_ZOR::IObserver*) override {}
    int GetTaskCount() override { return 0; }
    // CreateTask records the call before it blocks, so WaitApplied can see that the worker has
    // entered CreateTask while the call is still held. It then returns the id it was given.
    int CreateTask(const std::wstring& url, const std::wstring& folder, const std::wstring& spare, int taskId,
                   const std::wstring& version, const std::wstring& md5, int value) override {
        // The fields appear in parameter order: id, url, folder, spare, version, md5, value. A
        // create with only its id set therefore reads "Create(1,,,,,,0)".
        Record("Create(" + std::to_string(taskId) + "," + WideToUtf8(url) + "," + WideToUtf8(folder) + "," +
               WideToUtf8(spare) + "," + WideToUtf8(version) + "," + WideToUtf8(md5) + "," + std::to_string(value) +
               ")");
        std::unique_lock<std::mutex> guard(lock_);
        // The predicate form returns at once if HoldCreate(false) came first, and it also survives
        // spurious wakeups. Record has already let go of lock_, so Applied() can still read the
        // list while this call is held.
        held_.wait(guard, [this] { return !holdCreate_; });
        return taskId;
    }
    bool CancelTask(int taskId) override { return Record("Cancel(" + std::to_string(taskId) + ")"); }
    bool ResumeTask(int taskId) override { return Record("Resume(" + std::to_string(taskId) + ")"); }
    void RemoveAllTasks() override { Record("RemoveAll"); }
    bool RemoveTask(int taskId) override { return Record("Remove(" + std::to_string(taskId) + ")"); }
    bool HasTask(int) override { return false; }
    bool GetTaskProgress(int, std::int64_t&, std::int64_t&, std::int64_t&, std::int32_t&) override { return false; }
    std::wstring GetInfoText() override { return {}; }
    bool GetTaskTexts(int, std::wstring&, std::wstring&, std::wstring&) override { return false; }

    // The flag changes under the lock and the notify comes after the lock is released.
    // HoldCreate(false) wakes every CreateTask that is waiting.
    void HoldCreate(bool hold) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            holdCreate_ = hold;
        }
        held_.notify_all();
    }
    // Returns a copy taken under the lock, so the test can compare it while the worker thread
    // keeps appending.
    std::vector<std::string> Applied() {
        std::lock_guard<std::mutex> guard(lock_);
        return applied_;
    }
    // Polls until at least count calls are recorded, for up to 10000 ms, and passes on WaitUntil's
    // result.
    bool WaitApplied(std::size_t count) {
        return zel_test::WaitUntil([&] { return Applied().size() >= count; }, 10000);
    }

private:
    // Each record reports true, so the Cancel, Resume and Remove overrides all report success.
    bool Record(const std::string& what) {
        std::lock_guard<std::mutex> guard(lock_);
        applied_.push_back(what);
        return true;
    }

    std::mutex lock_;
    std::condition_variable held_;
    bool holdCreate_ = false;
    std::vector<std::string> applied_;
};

// Only type and taskId are set; every other field keeps TaskOperation's defaults.
TaskOperation MakeOperation(ns_ZOR::OperationType type, int taskId) {
    TaskOperation operation;
    operation.type = type;
    operation.taskId = taskId;
    return operation;
}

TEST(TaskOperatorTest, AppliesEveryTypeInPostingOrderWithItsFields) {
    CFakeTaskManager manager;
    ns_ZOR::CTaskOperator taskOperator;
    ASSERT_TRUE(taskOperator.Start(&manager));

    TaskOperation create;
    create.type = ns_ZOR::kOperationCreate;
    // The test expects the create's id to come from pid: pid 7 shows up as Create(7,...), and
    // taskId is left at its default.
    create.pid = 7;
    create.value = 42;
    create.url = L"http://host/a.bin";
    create.folder = L"/tmp/dl";
    create.spare = L"0";
    create.md5 = L"ABC";
    create.version = L"1.2";
    taskOperator.Post(create);
    taskOperator.Post(MakeOperation(ns_ZOR::kOperationCancel, 7));
    taskOperator.Post(MakeOperation(ns_ZOR::kOperationResume, 8));
    taskOperator.Post(MakeOperation(ns_ZOR::kOperationRemove, 9));
    taskOperator.Post(MakeOperation(ns_ZOR::kOperationRemoveAll, 0));
    TaskOperation fresh; // type -1: not an operation
    // Seven posts but six expected records: this one produces no call, and Remove(10) posted after
    // it is still applied.
    taskOperator.Post(fresh);
    taskOperator.Post(MakeOperation(ns_ZOR::kOperationRemove, 10));

    // All six calls must be seen before Stop, because Stop drops whatever is still queued (see the
    // third test).
    ASSERT_TRUE(manager.WaitApplied(6));
    taskOperator.Stop();
    const std::vector<std::string> expected = {"Create(7,http://host/a.bin,/tmp/dl,0,1.2,ABC,42)",
                                               "Cancel(7)",
                                               "Resume(8)",
                                               "Remove(9)",
                                               "RemoveAll",
                                               "Remove(10)"};
    EXPECT_EQ(manager.Applied(), expected);
}

TEST(TaskOperatorTest, StartBindsOneManagerOnly) {
    CFakeTaskManager first;
    CFakeTaskManager second;
    ns_ZOR::CTaskOperator taskOperator;
    // A null manager is refused without binding anything, so the next Start can still bind first.
    EXPECT_FALSE(taskOperator.Start(nullptr));
    EXPECT_TRUE(taskOperator.Start(&first));
    // Once a manager is bound, a second Start fails, and second never receives a call.
    EXPECT_FALSE(taskOperator.Start(&second));

    taskOperator.Post(MakeOperation(ns_ZOR::kOperationRemove, 3));
    ASSERT_TRUE(first.WaitApplied(1));
    taskOperator.Stop();
    taskOperator.Stop(); // a second stop finds no thread and returns
    EXPECT_EQ(first.Applied(), std::vector<std::string>{"Remove(3)"});
    EXPECT_TRUE(second.Applied().empty());
}

TEST(TaskOperatorTest, StopFinishesTheCurrentOperationAndDropsTheQueue) {
    CFakeTaskManager manager;
    ns_ZOR::CTaskOperator taskOperator;
    ASSERT_TRUE(taskOperator.Start(&manager));
    // The hold is set before posting, so the worker stays inside CreateTask for the create below.
    manager.HoldCreate(true);

    TaskOperation create;
    create.type = ns_ZOR::kOperationCreate;
    create.pid = 1;
    taskOperator.Post(create);
    // The record is made before CreateTask blocks, so one recorded call means the worker is parked
    // in the hold.
    ASSERT_TRUE(manager.WaitApplied(1)); // the worker is inside CreateTask now
    taskOperator.Post(MakeOperation(ns_ZOR::kOperationRemove, 1));
    taskOperator.Post(MakeOperation(ns_ZOR::kOperationRemoveAll, 0));

    std::thread stopper([&] { taskOperator.Stop(); });
    // The hold is released only once Stop is seen in progress, so Remove(1) and RemoveAll are
    // still queued when Stop begins. The test expects both to be dropped.
    ASSERT_TRUE(zel_test::WaitUntil([&] { return taskOperator.Stopping(); }, 10000));
    manager.HoldCreate(false);
    stopper.join();

    EXPECT_EQ(manager.Applied(), std::vector<std::string>{"Create(1,,,,,,0)"});
}

TEST(TaskOperatorTest, StopWithoutStartAndPostsAfterStopAreHarmless) {
    CFakeTaskManager manager;
    {
        ns_ZOR::CTaskOperator neverStarted;
        neverStarted.Stop();
        // Stop on an operator that never started leaves Stopping false.
        EXPECT_FALSE(neverStarted.Stopping());
    }
    ns_ZOR::CTaskOperator taskOperator;
    ASSERT_TRUE(taskOperator.Start(&manager));
    taskOperator.Stop();
    // Posting after Stop is expected to reach no manager call.
    taskOperator.Post(MakeOperation(ns_ZOR::kOperationRemove, 4));
    EXPECT_TRUE(manager.Applied().empty());
}

} // namespace
