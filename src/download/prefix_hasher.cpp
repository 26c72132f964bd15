// The prefix hasher: an interval set of the bytes written, a thread that reads the
// gap-free prefix back from the file, and the tail read at the end.
#include "download/prefix_hasher.h"

#include <algorithm>
#include <system_error>

#include "common/simple_log.h"

namespace ns_ZOR {

namespace {

constexpr std::int64_t kBlockBytes = 1 << 20;

} // namespace

CPrefixHasher::~CPrefixHasher() {
    Stop();
}

bool CPrefixHasher::Begin(const std::string& path, std::int64_t total,
                          const std::vector<std::pair<std::int64_t, std::int64_t>>& present) {
    Stop();
    std::lock_guard<std::mutex> guard(lock_);
    present_.clear();
    md5_.Init();
    total_ = total;
    hashed_ = 0;
    reading_ = 0;
    stop_ = false;
    valid_ = false;
    int error = 0;
    if (total <= 0 || !reader_.Open(path, error)) {
        Log(2, "[WARN] multi, package not hashed while it arrives, err=[%d].", error);
        return false;
    }
    if (!block_) {
        block_ = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(kBlockBytes));
    }
    for (const auto& [first, last] : present) {
        AddPresentLocked(first, last + 1);
    }
    valid_ = true;
    following_ = true;
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // Without the thread the whole file is hashed at the end.
    }
    return true;
}

void CPrefixHasher::OnWrite(std::int64_t offset, std::int64_t size, bool ok) {
    if (size <= 0 || offset < 0) {
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!following_ || !valid_) {
        return;
    }
    const std::int64_t end = std::min(total_, offset + size);
    if (offset >= end) {
        return; // beyond the package (the resume trailer)
    }
    if (offset < reading_) {
        // Bytes already read back were written again (or a write over them failed
        // half-way): what was hashed may not be what the file holds now.
        Log(2, "[WARN] multi, write at [%lld] below the hashed prefix [%lld]; the digest reads the whole file.",
            static_cast<long long>(offset), static_cast<long long>(reading_));
        valid_ = false;
        wake_.notify_all();
        return;
    }
    if (!ok) {
        return; // not in the file: the range is fetched and written again
    }
    AddPresentLocked(offset, end);
    if (FrontierLocked() > hashed_) {
        wake_.notify_all();
    }
}

std::string CPrefixHasher::Finish() {
    JoinThread();
    std::lock_guard<std::mutex> guard(lock_);
    if (!following_) {
        return {};
    }
    following_ = false;
    if (!valid_) {
        reader_.Close();
        return {};
    }
    // The tail is read as the file holds it now, whatever was reported about it.
    Log(3, "[INFO] multi, md5 of the package: hashed while arriving=[%lld], read at the end=[%lld].",
        static_cast<long long>(hashed_), static_cast<long long>(total_ - hashed_));
    reading_ = total_;
    int error = 0;
    while (hashed_ < total_) {
        const std::int64_t count = std::min(kBlockBytes, total_ - hashed_);
        if (!reader_.ReadAt(hashed_, block_.get(), count, error)) {
            Log(1, "[ERROR] multi, read of the package tail at [%lld] failed! err=[%d].",
                static_cast<long long>(hashed_), error);
            valid_ = false;
            reader_.Close();
            return {};
        }
        md5_.Update(block_.get(), static_cast<std::size_t>(count));
        hashed_ += count;
    }
    reader_.Close();
    const std::array<std::uint8_t, 16> digest = md5_.Final();
    return HexOfBytes(digest.data(), digest.size());
}

void CPrefixHasher::Stop() {
    JoinThread();
    std::lock_guard<std::mutex> guard(lock_);
    following_ = false;
    reader_.Close();
}

std::int64_t CPrefixHasher::Hashed() const {
    std::lock_guard<std::mutex> guard(lock_);
    return hashed_;
}

bool CPrefixHasher::Valid() const {
    std::lock_guard<std::mutex> guard(lock_);
    return valid_;
}

void CPrefixHasher::Run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stop_ || !valid_ || FrontierLocked() > hashed_; });
        if (stop_ || !valid_) {
            return;
        }
        const std::int64_t from = hashed_;
        const std::int64_t to = std::min(FrontierLocked(), from + kBlockBytes);
        reading_ = to;
        guard.unlock();
        int error = 0;
        const bool read = reader_.ReadAt(from, block_.get(), to - from, error);
        if (read) {
            md5_.Update(block_.get(), static_cast<std::size_t>(to - from));
        }
        guard.lock();
        if (!read) {
            Log(2, "[WARN] multi, read back at [%lld] failed, err=[%d]; the digest reads the whole file.",
                static_cast<long long>(from), error);
            valid_ = false;
            return;
        }
        if (!valid_) {
            return;
        }
        hashed_ = to;
    }
}

std::int64_t CPrefixHasher::FrontierLocked() const {
    auto it = present_.upper_bound(hashed_);
    if (it == present_.begin()) {
        return hashed_;
    }
    --it;
    return std::max(it->second, hashed_);
}

void CPrefixHasher::AddPresentLocked(std::int64_t from, std::int64_t to) {
    from = std::max<std::int64_t>(from, 0);
    to = std::min(to, total_);
    if (from >= to) {
        return;
    }
    // Join every interval that overlaps or touches [from, to).
    auto it = present_.upper_bound(from);
    if (it != present_.begin()) {
        auto before = std::prev(it);
        if (before->second >= from) {
            from = before->first;
            to = std::max(to, before->second);
            it = present_.erase(before);
        }
    }
    while (it != present_.end() && it->first <= to) {
        to = std::max(to, it->second);
        it = present_.erase(it);
    }
    present_.emplace(from, to);
}

void CPrefixHasher::JoinThread() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

} // namespace ns_ZOR
