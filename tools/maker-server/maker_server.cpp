// The maker server: request dispatch, scripted answers and the journal entry of
// every request.
#include "tools/maker-server/maker_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <httplib.h>
#include <unistd.h>

#include "tools/maker-server/analytics_batch.h"
#include "tools/maker-server/json_values.h"
#include "tools/maker-server/maker_answers.h"
#include "tools/maker-server/maker_api.h"
#include "tools/maker-server/maker_connection.h"
#include "tools/maker-server/maker_files.h"
#include "tools/maker-server/maker_http_server.h"
#include "tools/maker-server/maker_journal.h"
#include "tools/maker-server/maker_reply.h"
#include "tools/maker-server/maker_route.h"

namespace {

// Request bodies are journaled up to this size; larger ones by size and MD5 only.
constexpr std::size_t kJournaledBodySize = 1024 * 1024;
// Answer bodies are journaled up to this size.
constexpr std::size_t kJournaledAnswerSize = 64 * 1024;
constexpr std::size_t kMaxRequestBody = 256 * 1024 * 1024;
constexpr char kGarbage[] = "\x89<html>garbage \x01\xfe\xff {{[ not json";

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// "header_lines": every header line as sent, in order; "headers": name as sent →
// value without the blanks around it (repeated names joined with ", ").
void JournalHeaders(const std::string& head, const httplib::Request& request, CJsonNode& entry) {
    CJsonNode& lines = AddMember(entry, "header_lines", JsonArray());
    CJsonNode& headers = AddMember(entry, "headers", JsonObject());
    auto addHeader = [&headers](const std::string& name, const std::string& value) {
        for (auto& member : headers.children) {
            if (SameName(member->name, name)) {
                member->text += ", " + value;
                return;
            }
        }
        AddText(headers, name, value);
    };
    if (head.empty()) {
        for (const auto& [name, value] : request.headers) {
            addHeader(name, value);
        }
        return;
    }
    std::size_t start = head.find('\n');
    while (start != std::string::npos && start + 1 < head.size()) {
        std::size_t end = head.find('\n', start + 1);
        std::string line = head.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        start = end;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            break;
        }
        lines.children.push_back(JsonString(line));
        if (!IsUtf8(line)) {
            lines.children.back() = JsonString(std::string("(not UTF-8)"));
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        addHeader(line.substr(0, colon), value);
    }
}

void JournalBody(const httplib::Request& request, CJsonNode& entry) {
    if (request.is_multipart_form_data()) {
        CMakerApi::JournalMultipart(request, entry);
        return;
    }
    if (request.body.empty()) {
        return;
    }
    AddMember(entry, "body_size", JsonInt(static_cast<std::int64_t>(request.body.size())));
    if (request.body.size() > kJournaledBodySize) {
        return;
    }
    AddText(entry, "body", request.body);
    if (std::unique_ptr<CJsonNode> json = ParseJsonText(request.body)) {
        AddMember(entry, "json", std::move(json));
    }
}

void JournalAnalytics(const httplib::Request& request, CJsonNode& entry, MakerReply& reply) {
    CAnalyticsBatch batch;
    const bool decoded = batch.Decode(request.body);
    AddText(entry, "gzip", batch.Gzip());
    if (!decoded) {
        AddText(entry, "error", batch.Error());
        reply.status = 400;
        reply.body = "{\"code\":400,\"msg\":\"bad batch\"}";
        return;
    }
    AddText(entry, "batch_text", batch.Text());
    auto records = batch.Records()->Clone();
    records->name.clear();
    AddMember(entry, "records", std::move(records));
    reply.body = "{\"code\":0}";
}

} // namespace

CMakerServer::CMakerServer(MakerServerOptions options)
    : options_(std::move(options)), answers_(std::make_unique<CMakerAnswers>()),
      journal_(std::make_unique<CMakerJournal>()), api_(std::make_unique<CMakerApi>()),
      files_(std::make_unique<CMakerFiles>(options_.dataDir)) {}

CMakerServer::~CMakerServer() {
    Stop();
}

bool CMakerServer::Start() {
    if (http_) {
        lastError_ = "already started";
        return false;
    }
    if (!options_.scriptFile.empty() && !answers_->LoadScript(options_.scriptFile, lastError_)) {
        return false;
    }
    if (!files_->Open(lastError_) || !journal_->Open(options_.journalPath, lastError_)) {
        return false;
    }
    http_ = std::make_unique<CMakerHttpServer>();
    if (!options_.tlsCert.empty() || !options_.tlsKey.empty()) {
        if (options_.tlsCert.empty() || options_.tlsKey.empty()) {
            lastError_ = "HTTPS needs both a certificate and a key";
            return false;
        }
        if (!http_->UseTls(options_.tlsCert, options_.tlsKey, lastError_)) {
            return false;
        }
    }
    http_->set_payload_max_length(kMaxRequestBody);
    auto handler = [this](const httplib::Request& request, httplib::Response& response) { Handle(request, response); };
    http_->Get(".*", handler);
    http_->Post(".*", handler);
    http_->Put(".*", handler);
    http_->Patch(".*", handler);
    http_->Delete(".*", handler);
    http_->Options(".*", handler);
    if (options_.port == 0) {
        port_ = http_->bind_to_any_port("127.0.0.1");
    } else if (http_->bind_to_port("127.0.0.1", options_.port)) {
        port_ = options_.port;
    } else {
        port_ = -1;
    }
    if (port_ <= 0) {
        lastError_ = "cannot listen on 127.0.0.1:" + std::to_string(options_.port);
        port_ = 0;
        return false;
    }
    api_->SetBaseUrl(BaseUrl());
    thread_ = std::thread([this] { http_->listen_after_bind(); });
    for (int i = 0; i < 1000 && !http_->is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void CMakerServer::Stop() {
    stopping_ = true;
    if (http_) {
        http_->stop();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

int CMakerServer::Port() const {
    return port_;
}

std::string CMakerServer::BaseUrl() const {
    const bool tls = http_ && http_->Tls();
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

const std::string& CMakerServer::LastError() const {
    return lastError_;
}

void CMakerServer::SetAnswer(const std::string& route, MakerAnswer answer) {
    answers_->Set(route, std::move(answer));
}

void CMakerServer::AddAnswer(const std::string& route, MakerAnswer answer) {
    answers_->Add(route, std::move(answer));
}

void CMakerServer::ClearAnswers() {
    answers_->Clear();
}

std::vector<std::string> CMakerServer::JournalLines() const {
    return journal_->Lines();
}

void CMakerServer::Pause(int ms) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stopping_ && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void CMakerServer::Serve(const MakerRoute& route, const httplib::Request& request, CJsonNode& entry,
                         MakerReply& reply) {
    using Kind = MakerRoute::Kind;
    const std::string range = request.get_header_value("Range");
    switch (route.kind) {
    case Kind::Runtime:
        files_->ServeRuntime(request.get_param_value("product_id"), range, entry, reply);
        return;
    case Kind::File:
        files_->Serve(request.path, range, entry, reply);
        return;
    case Kind::Analytics:
        JournalAnalytics(request, entry, reply);
        return;
    case Kind::WrongMethod:
        reply.status = 405;
        reply.contentType = "application/json";
        reply.body = "{\"code\":405,\"msg\":\"method not allowed\"}";
        return;
    default:
        api_->Serve(route, request, entry, reply);
        return;
    }
}

void CMakerServer::Handle(const httplib::Request& request, httplib::Response& response) {
    // Ranges are answered here; the library must not slice the body again.
    const_cast<httplib::Request&>(request).ranges.clear();
    CMakerConnection* connection = CMakerConnection::Current();
    const MakerRoute route = MakerRoute::Match(request.method, request.path);

    auto entry = JsonObject();
    AddMember(*entry, "seq", JsonInt(0));
    AddMember(*entry, "time_ms", JsonInt(NowMs()));
    AddMember(*entry, "port", JsonInt(port_));
    AddText(*entry, "method", request.method);
    AddText(*entry, "path", request.path);
    AddText(*entry, "target", request.target);
    AddText(*entry, "version", request.version);
    CJsonNode& query = AddMember(*entry, "query", JsonObject());
    for (const auto& [name, value] : request.params) {
        bool present = false; // a repeated parameter keeps its first value
        for (const auto& member : query.children) {
            present = present || member->name == name;
        }
        if (!present) {
            AddText(query, name, value);
        }
    }
    AddText(*entry, "route", route.key);
    JournalHeaders(connection != nullptr ? connection->RequestHead() : std::string(), request, *entry);
    JournalBody(request, *entry);

    const MakerAnswer answer = answers_->Take(route.key);
    MakerReply reply;
    const bool refused = route.authorised && !CMakerApi::Authorised(request);
    if (refused) {
        AddMember(*entry, "refused", JsonString("invalid token"));
        CMakerApi::Refuse(reply);
    } else {
        Serve(route, request, *entry, reply);
    }

    using Mode = MakerAnswer::Mode;
    switch (answer.mode) {
    case Mode::Success:
    case Mode::Slow:
        if (!answer.body.empty() && !refused) {
            reply.status = 200;
            reply.file.reset();
            reply.headers.clear();
            reply.body = answer.body;
            reply.contentType = ParseJsonText(answer.body) ? "application/json" : "text/plain";
        }
        break;
    case Mode::Code:
        reply = MakerReply();
        reply.body = !answer.body.empty() ? answer.body
                                          : "{\"code\":" + std::to_string(answer.code) + ",\"msg\":\"scripted error\"}";
        break;
    case Mode::Status:
        reply = MakerReply();
        reply.status = answer.status;
        reply.contentType = "text/html";
        reply.body = !answer.body.empty() ? answer.body : "<html>error " + std::to_string(answer.status) + "</html>";
        break;
    case Mode::Garbage:
        reply = MakerReply();
        reply.contentType = "text/plain";
        reply.body = !answer.body.empty() ? answer.body : std::string(kGarbage, sizeof(kGarbage) - 1);
        break;
    case Mode::None:
        reply = MakerReply();
        break;
    }

    CJsonNode& journaled = AddMember(*entry, "answer", JsonObject());
    AddMember(journaled, "mode", JsonString(CMakerAnswers::ModeName(answer.mode)));
    if (answer.mode != Mode::None) {
        AddMember(journaled, "status", JsonInt(reply.status));
        if (!reply.file && reply.body.size() <= kJournaledAnswerSize) {
            AddText(journaled, "body", reply.body);
        }
    }
    // Journaled before the answer leaves, so that a client that has its answer finds the entry.
    journal_->Append(*entry);

    if (answer.mode == Mode::None) {
        if (connection != nullptr) {
            connection->Abort();
        }
        response.status = 500;
        return;
    }
    if (answer.mode == Mode::Slow) {
        Pause(answer.delayMs);
    }
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) {
        response.set_header(name, value);
    }
    if (!reply.file || reply.file->length == 0) {
        response.set_content(reply.body, reply.contentType.c_str());
        return;
    }
    std::shared_ptr<MakerFileBody> file = reply.file;
    response.set_content_provider(static_cast<std::size_t>(file->length), reply.contentType.c_str(),
                                  [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                      char buffer[64 * 1024];
                                      const std::size_t count = std::min(length, sizeof(buffer));
                                      const ssize_t n =
                                          ::pread(file->fd, buffer, count, static_cast<off_t>(file->offset + offset));
                                      if (n <= 0) {
                                          return false; // the file shrank or failed: the connection is closed mid-body
                                      }
                                      return sink.write(buffer, static_cast<std::size_t>(n));
                                  });
}
