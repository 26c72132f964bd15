// Hashes a package's contiguous prefix while the rest of it is still arriving, so
// the digest check at the end of a download reads only what came last.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/md5.h"
#include "platform/package_reader.h"

namespace ns_ZOR {

// Follows one package file. Writes of the task are reported to it; a background
// thread reads the file from byte 0 as far as reported bytes reach without a gap
// and feeds an MD5. It never hashes data it was handed: every hashed byte is read
// back from the file after its write ended, and a write that touches bytes already
// read (a rewrite, a failed write) drops the running digest, so the final check
// then reads the whole file. Thread-safe; one Begin at a time.
class CPrefixHasher {
public:
    CPrefixHasher() = default;
    ~CPrefixHasher();
    CPrefixHasher(const CPrefixHasher&) = delete;
    CPrefixHasher& operator=(const CPrefixHasher&) = delete;

    // Starts following path, a package of total bytes. present lists the ranges
    // (first, last inclusive) already in the file, as a resumed file has them. False
    // when the file cannot be opened; Finish then yields no digest.
    bool Begin(const std::string& path, std::int64_t total,
               const std::vector<std::pair<std::int64_t, std::int64_t>>& present);
    // A write of [offset, offset + size) has ended; ok when all of it was written.
    void OnWrite(std::int64_t offset, std::int64_t size, bool ok);
    // Stops the background thread, hashes the rest of the file up to total by
    // reading it, and returns the digest as lower-case hex. Empty when the digest
    // was dropped, a read failed or nothing was begun. Writes after this are ignored.
    std::string Finish();
    // Stops following the file without a digest (the attempt failed or ended).
    void Stop();

    // Bytes of the prefix hashed so far; false once the digest was dropped.
    std::int64_t Hashed() const;
    bool Valid() const;

private:
    void Run();
    // End of the reported bytes that follow the hashed prefix without a gap.
    std::int64_t FrontierLocked() const;
    void AddPresentLocked(std::int64_t from, std::int64_t to); // [from, to)
    void JoinThread();

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::thread thread_;
    CPackageReader reader_;
    std::unique_ptr<std::uint8_t[]> block_;
    CMd5 md5_;                                     // the background thread's until it is joined
    std::map<std::int64_t, std::int64_t> present_; // start -> end (exclusive), disjoint, merged
    std::int64_t total_ = 0;
    std::int64_t hashed_ = 0;  // bytes fed to md5_
    std::int64_t reading_ = 0; // end of the bytes read or being read; a write below it drops the digest
    bool following_ = false;
    bool valid_ = false;
    bool stop_ = false;
};

} // namespace ns_ZOR
