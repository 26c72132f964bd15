// What a maker server route answers: a status, headers and a body held in
// memory or read from a file slice.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// An open file and the part of it to send; the descriptor is closed with the last owner.
struct MakerFileBody {
    MakerFileBody(int descriptor, std::uint64_t from, std::uint64_t count)
        : fd(descriptor), offset(from), length(count) {}
    ~MakerFileBody();
    MakerFileBody(const MakerFileBody&) = delete;
    MakerFileBody& operator=(const MakerFileBody&) = delete;

    int fd;
    std::uint64_t offset;
    std::uint64_t length;
};

struct MakerReply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::shared_ptr<MakerFileBody> file; // when set, the body is this slice of a file
    std::vector<std::pair<std::string, std::string>> headers;
};
