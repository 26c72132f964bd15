// The record queue: adding, batching, putting back and the staging file.
#include "analytics/client/record_consumer.h"

#include <exception>

#include "analytics/client/batch_body.h"
#include "analytics/client/client_diagnostics.h"

namespace qm_analytics {

RecordConsumer::RecordConsumer(std::string stagingPath, std::vector<std::string> urls, BodyEncoder encoder,
                               BodySender sender)
    : staging_(std::move(stagingPath)), sender_(std::move(urls)), encode_(std::move(encoder)),
      send_(std::move(sender)) {
    if (!encode_) {
        encode_ = &EncodeBatchBody;
    }
    if (!send_) {
        // The default sender captures this, which is why copying the consumer is deleted.
        send_ = [this](const std::string& body) { return sender_.Send(body); };
    }
}

void RecordConsumer::Add(std::string record) {
    std::lock_guard<std::mutex> guard(queueLock_);
    queue_.push_back(std::move(record));
    // The queue never holds more than kMaxRecords: the push that makes it 101 drops the oldest
    // record, leaving 100.
    if (queue_.size() > kMaxRecords) {
        queue_.pop_front();
    }
}

void RecordConsumer::LoadStagingLocked() {
    if (!stagingLoadPending_) {
        return;
    }
    // Staged records are older than anything queued, so they go in front, and only as many as fit:
    // with 90 queued, at most 10 are read.
    if (queue_.size() < kMaxRecords) {
        std::deque<std::string> earlier = staging_.Read(kMaxRecords - queue_.size());
        queue_.insert(queue_.begin(), std::make_move_iterator(earlier.begin()), std::make_move_iterator(earlier.end()));
    }
    // The file is emptied even when it held more records than fit, and the pending flag is
    // cleared, so each consumer reads the file once.
    staging_.Truncate();
    stagingLoadPending_ = false;
}

namespace {

std::string ExceptionText(std::exception_ptr caught) {
    try {
        std::rethrow_exception(caught);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown exception";
    }
}

std::string JoinArray(const std::vector<std::string>& batch) {
    // Two bytes for the brackets plus one per record for its comma, one more than the commas need.
    std::size_t size = 2;
    for (const std::string& record : batch) {
        size += record.size() + 1;
    }
    std::string array;
    array.reserve(size);
    array.push_back('[');
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (i > 0) {
            array.push_back(',');
        }
        array.append(batch[i]);
    }
    array.push_back(']');
    return array;
}

} // namespace

bool RecordConsumer::Flush() {
    std::vector<std::string> batch;
    bool sent = false;
    try {
        {
            std::lock_guard<std::mutex> guard(queueLock_);
            // The staging file is loaded with only queueLock_ held, and the lock is released
            // before flushLock_ is taken. This keeps the rule that queueLock_ comes after
            // flushLock_.
            LoadStagingLocked();
        }
        // flushLock_ is held across the network send so flushes never overlap, while queueLock_ is
        // taken only briefly so Add is not blocked.
        std::lock_guard<std::mutex> flushGuard(flushLock_);
        {
            std::lock_guard<std::mutex> guard(queueLock_);
            // With 45 queued, n is 30 and 15 records stay in the queue.
            const std::size_t n = std::min(queue_.size(), kBatchSize);
            if (n == 0) {
                return true;
            }
            batch.reserve(n); // the only allocation here, made before a record leaves the queue
            for (std::size_t i = 0; i < n; ++i) {
                batch.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
        }
        std::string body;
        // A batch that cannot be encoded goes back like one no server accepted.
        sent = encode_(JoinArray(batch), body) && send_(body);
        if (!sent) {
            PutBack(batch);
        }
    } catch (...) {
        // The batch is still whole here, so it goes back like a failed send.
        WriteDiagnostic("Exception when flush failed: (" + ExceptionText(std::current_exception()) + ") \n");
        // flushGuard was released as the try block unwound, so the lock is taken again here. The
        // batch is empty if the exception came before any record left the queue.
        std::lock_guard<std::mutex> flushGuard(flushLock_);
        PutBack(batch);
    }
    return sent;
}

void RecordConsumer::PutBack(std::vector<std::string>& batch) {
    std::lock_guard<std::mutex> guard(queueLock_);
    // Free slots left, or zero when the queue is full. If Adds during the send leave 85 queued,
    // room is 15, and of a 30-record batch only the last 15 go back.
    const std::size_t room = kMaxRecords - std::min(kMaxRecords, queue_.size());
    const std::size_t keep = std::min(room, batch.size());
    // The newest `keep` records of the batch, in their order, ahead of the
    // queue (insertion at the front of a deque changes nothing if it throws).
    try {
        queue_.insert(queue_.begin(), std::make_move_iterator(batch.end() - static_cast<std::ptrdiff_t>(keep)),
                      std::make_move_iterator(batch.end()));
        // The batch is cleared only after the insert succeeded.
        batch.clear();
    } catch (...) {
        WriteDiagnostic("Exception when flush failed: (" + ExceptionText(std::current_exception()) + ") \n");
    }
}

void RecordConsumer::Shutdown() {
    // Both locks are taken in the required order; waiting for a running Flush means the records it
    // puts back are written too.
    std::lock_guard<std::mutex> flushGuard(flushLock_);
    std::lock_guard<std::mutex> guard(queueLock_);
    bool written = false;
    try {
        LoadStagingLocked();
        // A false return and an exception both end in the diagnostic below.
        written = staging_.Write(queue_);
    } catch (...) {
    }
    if (!written) {
        WriteDiagnostic("QmAnalytics SDK could not write the staging file " + staging_.Path() + "\n");
    }
}

std::size_t RecordConsumer::QueueLength() const {
    std::lock_guard<std::mutex> guard(queueLock_);
    return queue_.size();
}

std::deque<std::string> RecordConsumer::QueuedRecords() const {
    std::lock_guard<std::mutex> guard(queueLock_);
    return queue_;
}

} // namespace qm_analytics
