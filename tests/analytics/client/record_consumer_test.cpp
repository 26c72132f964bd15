// The record queue: its bound, the batches, putting a failed batch back, and
// the staging file read at the first flush and written at shutdown.
#include "analytics/client/record_consumer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/analytics/client/batch_decoder.h"
#include "tests/support/sandbox.h"

using namespace qm_analytics;

namespace {

std::string Record(int n) {
    return "{\"n\":" + std::to_string(n) + "}";
}

std::deque<std::string> Records(int first, int last) {
    std::deque<std::string> records;
    for (int n = first; n <= last; ++n) {
        records.push_back(Record(n));
    }
    return records;
}

class RecordConsumerTest : public testing::Test {
protected:
    // A consumer whose sender records each decoded batch and answers with the
    // next scripted result (true once the script is used up).
    std::unique_ptr<RecordConsumer> MakeConsumer(RecordConsumer::BodyEncoder encoder = {}) {
        return std::make_unique<RecordConsumer>(staging_, std::vector<std::string>{}, std::move(encoder),
                                                [this](const std::string& body) {
                                                    const auto array = DecodeBatchBodyForTest(body);
                                                    EXPECT_TRUE(array.has_value());
                                                    batches_.push_back(SplitRecordsForTest(array.value_or("")));
                                                    if (duringSend_) {
                                                        duringSend_();
                                                    }
                                                    if (answers_.empty()) {
                                                        return true;
                                                    }
                                                    const bool answer = answers_.front();
                                                    answers_.erase(answers_.begin());
                                                    return answer;
                                                });
    }

    static void AddAll(RecordConsumer& consumer, int first, int last) {
        for (int n = first; n <= last; ++n) {
            consumer.Add(Record(n));
        }
    }

    CSandbox sandbox_{false};
    std::string staging_ = sandbox_.Path("zel_analytics");
    std::vector<std::vector<std::string>> batches_;
    std::vector<bool> answers_;
    std::function<void()> duringSend_;
};

} // namespace

TEST_F(RecordConsumerTest, AnEmptyQueueFlushesWithoutARequest) {
    auto consumer = MakeConsumer();
    EXPECT_TRUE(consumer->Flush());
    EXPECT_TRUE(batches_.empty());
}

TEST_F(RecordConsumerTest, TheHundredAndFirstRecordEvictsTheOldest) {
    auto consumer = MakeConsumer();
    AddAll(*consumer, 1, 101);
    EXPECT_EQ(consumer->QueuedRecords(), Records(2, 101));
}

TEST_F(RecordConsumerTest, SendsTheOldestThirtyPerFlushInOrder) {
    auto consumer = MakeConsumer();
    AddAll(*consumer, 1, 70);
    EXPECT_TRUE(consumer->Flush());
    EXPECT_TRUE(consumer->Flush());
    EXPECT_TRUE(consumer->Flush());
    EXPECT_TRUE(consumer->Flush());
    ASSERT_EQ(batches_.size(), 3u);
    auto expected = [](int first, int last) {
        const auto records = Records(first, last);
        return std::vector<std::string>(records.begin(), records.end());
    };
    EXPECT_EQ(batches_[0], expected(1, 30));
    EXPECT_EQ(batches_[1], expected(31, 60));
    EXPECT_EQ(batches_[2], expected(61, 70));
    EXPECT_EQ(consumer->QueueLength(), 0u);
}

TEST_F(RecordConsumerTest, AFailedBatchGoesBackToTheFrontAsFarAsThereIsRoom) {
    auto consumer = MakeConsumer();
    AddAll(*consumer, 1, 100);
    // While the batch 1-30 is out, ten more arrive (adding is not held up by
    // the send): 80 queued when the send fails, so only 20 fit back, the
    // newest of the batch, in their order.
    duringSend_ = [&] {
        AddAll(*consumer, 101, 110);
        duringSend_ = nullptr;
    };
    answers_ = {false};
    EXPECT_FALSE(consumer->Flush());
    EXPECT_EQ(consumer->QueuedRecords(), Records(11, 110));

    // With room for all of it, the whole batch goes back.
    auto roomy = MakeConsumer();
    AddAll(*roomy, 1, 40);
    answers_ = {false};
    EXPECT_FALSE(roomy->Flush());
    EXPECT_EQ(roomy->QueuedRecords(), Records(1, 40));
    // The next flush sends the same batch again.
    EXPECT_TRUE(roomy->Flush());
    EXPECT_EQ(batches_.back().front(), Record(1));
    EXPECT_EQ(roomy->QueuedRecords(), Records(31, 40));
}

TEST_F(RecordConsumerTest, ABatchThatCannotBeEncodedIsPutBackLikeAFailedSend) {
    auto failing = MakeConsumer([](std::string_view, std::string&) { return false; });
    AddAll(*failing, 1, 40);
    EXPECT_FALSE(failing->Flush());
    EXPECT_TRUE(batches_.empty());
    EXPECT_EQ(failing->QueuedRecords(), Records(1, 40));

    auto throwing = MakeConsumer([](std::string_view, std::string&) -> bool { throw std::bad_alloc(); });
    AddAll(*throwing, 1, 40);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(throwing->Flush());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Exception when flush failed: (std::bad_alloc) \n");
    EXPECT_EQ(throwing->QueuedRecords(), Records(1, 40));
}

TEST_F(RecordConsumerTest, TheFirstFlushPutsTheStagingRecordsAheadAndEmptiesTheFile) {
    // A record, an empty line, a line of other text, a record.
    WriteFileText(staging_, Record(-2) + "\r\n\r\nnot a record\r\n" + Record(-1) + "\r\n");
    auto consumer = MakeConsumer();
    AddAll(*consumer, 1, 2);
    EXPECT_TRUE(consumer->Flush());
    ASSERT_EQ(batches_.size(), 1u);
    EXPECT_EQ(batches_[0], (std::vector<std::string>{Record(-2), Record(-1), Record(1), Record(2)}));
    EXPECT_TRUE(std::filesystem::exists(staging_));
    EXPECT_EQ(std::filesystem::file_size(staging_), 0u);

    // The file is read once per run: records written later wait for the next run.
    WriteFileText(staging_, Record(-3) + "\r\n");
    consumer->Add(Record(3));
    EXPECT_TRUE(consumer->Flush());
    EXPECT_EQ(batches_.back(), std::vector<std::string>{Record(3)});
}

TEST_F(RecordConsumerTest, StagingRecordsFillOnlyTheRoomLeftAndTheNewestOfThemAreKept) {
    std::string file;
    for (int n = 1; n <= 10; ++n) {
        file += Record(-n) + "\r\n";
    }
    WriteFileText(staging_, file);
    auto consumer = MakeConsumer();
    AddAll(*consumer, 1, 95);
    answers_ = {false};
    EXPECT_FALSE(consumer->Flush());
    std::deque<std::string> expected = {Record(-6), Record(-7), Record(-8), Record(-9), Record(-10)};
    const auto current = Records(1, 95);
    expected.insert(expected.end(), current.begin(), current.end());
    EXPECT_EQ(consumer->QueuedRecords(), expected);

    // A full queue: the file is not read, only emptied.
    WriteFileText(staging_, file);
    auto full = MakeConsumer();
    AddAll(*full, 1, 100);
    answers_ = {false};
    EXPECT_FALSE(full->Flush());
    EXPECT_EQ(full->QueuedRecords(), Records(1, 100));
    EXPECT_EQ(std::filesystem::file_size(staging_), 0u);
}

TEST_F(RecordConsumerTest, ShutdownWritesEveryQueuedRecordForTheNextRun) {
    WriteFileText(staging_, Record(-1) + "\r\n");
    {
        auto consumer = MakeConsumer();
        AddAll(*consumer, 1, 3);
        consumer->Shutdown(); // the pending load comes first, so the earlier record survives
    }
    EXPECT_EQ(ReadFileText(staging_),
              Record(-1) + "\r\n" + Record(1) + "\r\n" + Record(2) + "\r\n" + Record(3) + "\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(staging_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The next run sends them first.
    auto next = MakeConsumer();
    next->Add(Record(4));
    EXPECT_TRUE(next->Flush());
    EXPECT_EQ(batches_.back(), (std::vector<std::string>{Record(-1), Record(1), Record(2), Record(3), Record(4)}));

    // After a failed flush, the records put back are the ones written.
    auto failed = MakeConsumer();
    AddAll(*failed, 1, 35);
    answers_ = {false};
    EXPECT_FALSE(failed->Flush());
    failed->Shutdown();
    std::string expected;
    for (const std::string& record : Records(1, 35)) {
        expected += record + "\r\n";
    }
    EXPECT_EQ(ReadFileText(staging_), expected);
}
