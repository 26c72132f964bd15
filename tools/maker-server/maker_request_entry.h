// The journal entry of one maker server request: what arrived (line, query,
// headers as sent, body or multipart parts) and, once decided, the answer.
#pragma once

#include <memory>
#include <string>

#include "tools/maker-server/maker_server.h"

class CJsonNode;
struct MakerReply;

namespace httplib {
struct Request;
} // namespace httplib

class CMakerRequestEntry {
public:
    // The entry's members up to the body; head is the raw request head (empty:
    // the headers are taken from the parsed request, without their order).
    static std::unique_ptr<CJsonNode> Begin(const httplib::Request& request, const std::string& head, int port,
                                            const std::string& route);
    // Adds the member "answer".
    static void Finish(CJsonNode& entry, MakerAnswer::Mode mode, const MakerReply& reply);
};
