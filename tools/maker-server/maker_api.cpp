// Maker API routes of the maker server.
#include "tools/maker-server/maker_api.h"

#include <atomic>
#include <cstdint>
#include <httplib.h>
#include <mutex>
#include <set>

#include "common/md5.h"
#include "platform/random_source.h"
#include "tools/maker-server/json_values.h"
#include "tools/maker-server/maker_reply.h"
#include "tools/maker-server/maker_route.h"

namespace {

// Answers the maker API routes. Serve switches on the route kind, fills the reply's status,
// content type and body, and adds route details to the caller's journal entry. Token puts random
// hex tokens into the process-wide g_tokens under g_tokenLock, and the static Authorised reads
// them from there, so a token issued by one server instance is accepted by any other in the
// process. Uploads and support tickets draw ids from the same atomic counter of their CMakerApi.
// Most replies use the {"code","msg","data"} shape, with code 0 for success. The lifetime constant
// only feeds expires_in in token answers.
constexpr int kTokenLifetimeSeconds = 7200;

std::mutex g_tokenLock;
std::set<std::string> g_tokens; // issued by any maker server of this process

std::string RandomHex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    if (!FillRandomBytes(raw.data(), raw.size())) {
        // Unique within the process even without the random source.
        static std::atomic<unsigned long long> counter{0};
        raw = std::to_string(++counter) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(&raw));
    }
    // The result is cut to at most bytes * 2 characters; a token of 20 bytes gives 40 hex
    // characters.
    return HexOfBytes(raw.data(), raw.size()).substr(0, bytes * 2);
}

// Letters, digits and "-._~" stay; every other byte becomes %XX.
std::string PercentEncode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            out.push_back(c);
        } else {
            // A space (0x20) becomes "%20", so "a b.txt" encodes to "a%20b.txt". Bytes of 0x80 and
            // above are encoded one at a time.
            out += {'%', hex[byte >> 4], hex[byte & 15]};
        }
    }
    return out;
}

void JsonAnswer(MakerReply& reply, int status, const CJsonNode& body) {
    reply.status = status;
    reply.contentType = "application/json";
    reply.body = JsonText(body);
}

// {"code":code,"msg":msg}
void CodeAnswer(MakerReply& reply, int status, int code, const std::string& msg) {
    // The HTTP status and the body code are separate values: bad credentials are answered with
    // HTTP 200 and code 10001.
    auto body = JsonObject();
    AddMember(*body, "code", JsonInt(code));
    AddMember(*body, "msg", JsonString(msg));
    JsonAnswer(reply, status, *body);
}

// {"code":0,"msg":"ok","data":data} (data left out when null)
void OkAnswer(MakerReply& reply, std::unique_ptr<CJsonNode> data) {
    auto body = JsonObject();
    AddMember(*body, "code", JsonInt(0));
    AddMember(*body, "msg", JsonString("ok"));
    // Only a null pointer leaves data out. JsonNull() returns a node, so the recovery route
    // answers with "data":null.
    if (data) {
        AddMember(*body, "data", std::move(data));
    }
    JsonAnswer(reply, 200, *body);
}

} // namespace

bool CMakerApi::Authorised(const httplib::Request& request) {
    const std::string header = request.get_header_value("Authorization");
    constexpr char kBearer[] = "Bearer ";
    // sizeof(kBearer) - 1 is 7, the prefix without its terminator. The rest of the header must
    // equal an issued token exactly.
    if (header.compare(0, sizeof(kBearer) - 1, kBearer) != 0) {
        return false;
    }
    std::lock_guard<std::mutex> guard(g_tokenLock);
    return g_tokens.count(header.substr(sizeof(kBearer) - 1)) != 0;
}

void CMakerApi::Refuse(MakerReply& reply) {
    CodeAnswer(reply, 401, 401, "invalid token");
}

void CMakerApi::Serve(const MakerRoute& route, const httplib::Request& request, CJsonNode& entry, MakerReply& reply) {
    using Kind = MakerRoute::Kind;
    switch (route.kind) {
    case Kind::Token:
        Token(request, entry, reply);
        return;
    case Kind::Upload:
        Upload(request, reply);
        return;
    case Kind::ApiPost:
    case Kind::Track:
        // The body is parsed only to check it. A body that fails gets HTTP 400 with code 400, and
        // a ticket then gets no id.
        if (ParseJsonText(request.body) == nullptr) {
            CodeAnswer(reply, 400, 400, "the body is not JSON");
        } else if (route.key == "/v1/support/tickets") {
            auto data = JsonObject();
            // nextId_ is shared with Upload, so a ticket filed after one upload gets id 2.
            AddMember(*data, "id", JsonInt(nextId_++));
            OkAnswer(reply, std::move(data));
        } else {
            OkAnswer(reply, nullptr);
        }
        return;
    case Kind::Recovery:
        // No offer.
        OkAnswer(reply, JsonNull());
        return;
    case Kind::Apply: {
        const std::unique_ptr<CJsonNode> body = ParseJsonText(request.body);
        const CJsonNode* email = body && body->kind == CJsonNode::Kind::Object ? body->FindMember("email") : nullptr;
        // offer_id is journaled before the email check, so refused applications are recorded too.
        // A missing or empty email is answered with HTTP 200 and code 422.
        AddText(entry, "offer_id", route.param);
        if (email == nullptr || email->kind != CJsonNode::Kind::String || email->text.empty()) {
            CodeAnswer(reply, 200, 422, "email required");
        } else {
            OkAnswer(reply, nullptr);
        }
        return;
    }
    case Kind::Relation:
        AddText(entry, "product_id", route.param);
        OkAnswer(reply, JsonArray());
        return;
    case Kind::WebTrack:
        OkAnswer(reply, JsonString(RandomHex(16)));
        return;
    case Kind::HttpDns:
        // This route leaves reply.status as it already is and sends a bare array instead of the
        // code/msg object.
        reply.contentType = "application/json";
        reply.body = "[\"127.0.0.1\"]";
        return;
    default:
        CodeAnswer(reply, 404, 404, "no such route");
        return;
    }
}

void CMakerApi::Token(const httplib::Request& request, CJsonNode& entry, MakerReply& reply) {
    // The comparison is byte for byte, so extra white space or reordered keys fail it.
    if (request.body != kCredentialsBody) {
        CodeAnswer(reply, 200, 10001, "invalid client credentials");
        return;
    }
    const std::string token = RandomHex(20);
    {
        std::lock_guard<std::mutex> guard(g_tokenLock);
        // The token is inserted before the reply is built, so Authorised already accepts it by the
        // time the client can read it.
        g_tokens.insert(token);
    }
    AddText(entry, "token", token);
    auto data = JsonObject();
    AddMember(*data, "access_token", JsonString(token));
    AddMember(*data, "token_type", JsonString("Bearer"));
    AddMember(*data, "expires_in", JsonInt(kTokenLifetimeSeconds));
    OkAnswer(reply, std::move(data));
}

void CMakerApi::Upload(const httplib::Request& request, MakerReply& reply) {
    if (!request.has_file("file")) {
        CodeAnswer(reply, 400, 400, "no multipart part \"file\"");
        return;
    }
    const httplib::MultipartFormData file = request.get_file_value("file");
    // An id of 3 and a file named "a b.txt" give the url baseUrl_ + "/uploads/3/a%20b.txt";
    // file_name carries the name unencoded.
    const long long id = nextId_++;
    auto data = JsonObject();
    AddMember(*data, "file_id", JsonInt(id));
    AddMember(*data, "file_name", JsonString(file.filename));
    AddMember(*data, "url",
              JsonString(baseUrl_ + "/uploads/" + std::to_string(id) + "/" + PercentEncode(file.filename)));
    AddMember(*data, "size", JsonInt(static_cast<std::int64_t>(file.content.size())));
    OkAnswer(reply, std::move(data));
}

void CMakerApi::JournalMultipart(const httplib::Request& request, CJsonNode& entry) {
    // fields and files refer to nodes inside entry. They stay valid while further members are
    // added, because each member is its own heap node.
    CJsonNode& fields = AddMember(entry, "fields", JsonObject());
    CJsonNode& files = AddMember(entry, "files", JsonArray());
    for (const auto& [name, part] : request.files) {
        // Parts without a file name are plain form fields and are journaled as text, or under a
        // "_base64" name when they are not UTF-8.
        if (part.filename.empty()) {
            AddText(fields, name, part.content);
            continue;
        }
        auto info = JsonObject();
        AddText(*info, "name", name);
        AddText(*info, "file_name", part.filename);
        AddText(*info, "content_type", part.content_type);
        AddMember(*info, "size", JsonInt(static_cast<std::int64_t>(part.content.size())));
        // Size and md5 are always journaled, but the content only up to kJournaledFileSize (64
        // KiB). A 65537-byte file therefore appears without its content.
        AddMember(*info, "md5", JsonString(Md5OfBuffer(part.content.data(), part.content.size())));
        if (part.content.size() <= kJournaledFileSize) {
            AddText(*info, "content", part.content);
        }
        files.children.push_back(std::move(info));
    }
}
