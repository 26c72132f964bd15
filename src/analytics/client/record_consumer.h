// The bounded queue of serialised records, the staging file and the batch
// sending behind them.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/client/batch_sender.h"
#include "analytics/client/staging_file.h"

namespace qm_analytics {

class RecordConsumer {
public:
    // Turns an array text into a batch body; false when it cannot.
    using BodyEncoder = std::function<bool(std::string_view arrayText, std::string& body)>;
    // Delivers a batch body; false when no server accepted it.
    using BodySender = std::function<bool(const std::string& body)>;

    // Records go to the servers of urls; the staging file at stagingPath is read
    // at the first Flush (or in Shutdown). Tests may replace the encoder and the
    // sender to drive failures.
    RecordConsumer(std::string stagingPath, std::vector<std::string> urls, BodyEncoder encoder = {},
                   BodySender sender = {});
    RecordConsumer(const RecordConsumer&) = delete;
    RecordConsumer& operator=(const RecordConsumer&) = delete;

    // Queues one record; beyond kMaxRecords the oldest queued record is dropped.
    void Add(std::string record);

    // Sends the kBatchSize oldest records as one batch. True when the queue was
    // empty or a server accepted the batch. On failure the newest records of the
    // batch go back to the front of the queue, in their order, as far as there
    // is room. Flushes never overlap, and Add is not held up by a slow server.
    bool Flush();

    // Reads the staging file if it is still pending, then writes every queued
    // record into it; waits for a running Flush first.
    void Shutdown();

    std::size_t QueueLength() const;
    std::deque<std::string> QueuedRecords() const;

    static constexpr std::size_t kMaxRecords = 100;
    static constexpr std::size_t kBatchSize = 30;

private:
    // Puts the staging file's records in front of the queue and empties the
    // file, once; called with queueLock_ held.
    void LoadStagingLocked();
    // Returns batch records to the front of the queue as far as there is room.
    void PutBack(std::vector<std::string>& batch);

    mutable std::mutex queueLock_; // taken after flushLock_ when both are needed
    std::mutex flushLock_;
    std::deque<std::string> queue_;
    CStagingFile staging_;
    bool stagingLoadPending_ = true;
    BatchSender sender_;
    BodyEncoder encode_;
    BodySender send_;
};

} // namespace qm_analytics
