// The maker server: request dispatch, scripted answers and the journal entry of
// every request.
#include "tools/maker-server/maker_server.h"

#include <algorithm>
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
#include "tools/maker-server/maker_request_entry.h"
#include "tools/maker-server/maker_route.h"

namespace {

// Bodies up to 256 MiB are accepted; the limit is given to the library in Start.
constexpr std::size_t kMaxRequestBody = 256 * 1024 * 1024;
// The default body of the Garbage mode; the length drops the array's terminating zero.
constexpr char kGarbage[] = "\x89<html>garbage \x01\xfe\xff {{[ not json";

// The gzip note is journaled whether or not decoding worked; a failed batch gets its error
// recorded and a 400 JSON answer.
void ServeAnalytics(const httplib::Request& request, CJsonNode& entry, MakerReply& reply) {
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
    // The records are cloned, and the clone's name cleared, before being added to the entry as
    // "records".
    auto records = batch.Records()->Clone();
    records->name.clear();
    AddMember(entry, "records", std::move(records));
    reply.body = "{\"code\":0}";
}

} // namespace

// Nothing is opened or bound here; Start does that.
CMakerServer::CMakerServer(MakerServerOptions options)
    : options_(std::move(options)), answers_(std::make_unique<CMakerAnswers>()),
      journal_(std::make_unique<CMakerJournal>()), api_(std::make_unique<CMakerApi>()),
      files_(std::make_unique<CMakerFiles>(options_.dataDir)) {}

// Stop joins the listening thread before the members it uses are destroyed.
CMakerServer::~CMakerServer() {
    Stop();
}

// Steps run in order: script, data folder, journal, HTTP server, TLS, binding, then the listening
// thread; each failure leaves its reason in lastError_ and returns false.
bool CMakerServer::Start() {
    if (http_) {
        lastError_ = "already started";
        return false;
    }
    // The script is optional; scripted answers can also be set through SetAnswer and AddAnswer.
    if (!options_.scriptFile.empty() && !answers_->LoadScript(options_.scriptFile, lastError_)) {
        return false;
    }
    if (!files_->Open(lastError_) || !journal_->Open(options_.journalPath, lastError_)) {
        return false;
    }
    http_ = std::make_unique<CMakerHttpServer>();
    // Setting either TLS option requires both.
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
    // GET and OPTIONS requests go straight to Handle without reading a body.
    auto handler = [this](const httplib::Request& request, httplib::Response& response) { Handle(request, response); };
    // Bodies are read here rather than by the library, which refuses form bodies
    // beyond a few KiB (an analytics batch is a form body).
    auto reading = [this](const httplib::Request& request, httplib::Response& response,
                          const httplib::ContentReader& reader) {
        // A body that cannot be read answers 400 without a journal entry, since Handle is never
        // reached.
        if (!ReadBody(request, reader)) {
            response.status = 400;
            return;
        }
        Handle(request, response);
    };
    http_->Get(".*", handler);
    http_->Options(".*", handler);
    http_->Post(".*", reading);
    http_->Put(".*", reading);
    http_->Patch(".*", reading);
    http_->Delete(".*", reading);
    // Port 0 takes any free port on the loopback address; a failed bind gives -1 either way.
    if (options_.port == 0) {
        port_ = http_->bind_to_any_port("127.0.0.1");
    } else if (http_->bind_to_port("127.0.0.1", options_.port)) {
        port_ = options_.port;
    } else {
        port_ = -1;
    }
    // port_ is reset to 0 so Port() reports that nothing is listening.
    if (port_ <= 0) {
        lastError_ = "cannot listen on 127.0.0.1:" + std::to_string(options_.port);
        port_ = 0;
        return false;
    }
    // The API's base URL depends on the port and scheme, both known only now.
    api_->SetBaseUrl(BaseUrl());
    // listen_after_bind runs on its own thread; the loop below waits up to about 2 s (1000 × 2 ms)
    // for it to run, and Start returns true even if it is not yet running.
    thread_ = std::thread([this] { http_->listen_after_bind(); });
    for (int i = 0; i < 1000 && !http_->is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// stopping_ is set first so Pause and throttled bodies end promptly; joining only when joinable
// lets Stop run again from the destructor.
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

// Always the loopback address with the bound port; the scheme is https only when a TLS context
// loaded.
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

// Sleeps in 10 ms steps so Stop interrupts it; 25 ms takes about three steps.
void CMakerServer::Pause(int ms) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stopping_ && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The library passes the request as const; the body is written back into it so Handle and the API
// read it where the library would have put it.
bool CMakerServer::ReadBody(const httplib::Request& request, const httplib::ContentReader& reader) {
    // The handlers below see the body where the library would have put it.
    auto& editable = const_cast<httplib::Request&>(request);
    if (!request.is_multipart_form_data()) {
        return reader([&editable](const char* data, std::size_t size) {
            editable.body.append(data, size);
            return true;
        });
    }
    std::vector<httplib::MultipartFormData> parts;
    // The first callback starts a part from its headers and the second appends content to the
    // latest part.
    const bool read = reader(
        [&parts](const httplib::MultipartFormData& part) {
            parts.push_back(part);
            return true;
        },
        [&parts](const char* data, std::size_t size) {
            // Content arriving before any part header has nowhere to go and is dropped.
            if (!parts.empty()) {
                parts.back().content.append(data, size);
            }
            return true;
        });
    // Parts are filed under their form names; duplicate names are kept as separate entries.
    for (httplib::MultipartFormData& part : parts) {
        std::string name = part.name;
        editable.files.emplace(std::move(name), std::move(part));
    }
    return read;
}

// The Range header is read once here and is empty when absent; every other kind, including
// Unknown, goes to the API.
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
        ServeAnalytics(request, entry, reply);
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

// Matches the route, starts the entry, takes the scripted answer, checks authorisation, serves,
// lets the answer's mode replace the reply, journals, then sends.
void CMakerServer::Handle(const httplib::Request& request, httplib::Response& response) {
    // Ranges are answered here; the library must not slice the body again.
    const_cast<httplib::Request&>(request).ranges.clear();
    // Null when the request did not come through CMakerHttpServer's loop; the entry then takes
    // headers from the parsed request.
    CMakerConnection* connection = CMakerConnection::Current();
    const MakerRoute route = MakerRoute::Match(request.method, request.path);

    const std::unique_ptr<CJsonNode> entry = CMakerRequestEntry::Begin(
        request, connection != nullptr ? connection->RequestHead() : std::string(), port_, route.key);

    // The scripted answer for this key decides below how the reply built by Serve is used or
    // replaced.
    const MakerAnswer answer = answers_->Take(route.key);
    MakerReply reply;
    // Refused only when the route needs authorisation and the check fails; the route is then not
    // served at all.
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
    case Mode::Throttle:
        // A scripted body replaces the served reply whole, typed as JSON when it parses; a refused
        // request keeps its refusal.
        if (!answer.body.empty() && !refused) {
            reply.status = 200;
            reply.file.reset();
            reply.headers.clear();
            reply.body = answer.body;
            reply.contentType = ParseJsonText(answer.body) ? "application/json" : "text/plain";
        }
        break;
    // The status stays 200 with a JSON type; without a body, code 42 gives
    // {"code":42,"msg":"scripted error"}.
    case Mode::Code:
        reply = MakerReply();
        reply.body = !answer.body.empty() ? answer.body
                                          : "{\"code\":" + std::to_string(answer.code) + ",\"msg\":\"scripted error\"}";
        break;
    // Without a body, status 503 gives "<html>error 503</html>".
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
        // An empty reply, since no answer will be sent.
        reply = MakerReply();
        break;
    }

    CMakerRequestEntry::Finish(*entry, answer.mode, reply);
    // Journaled before the answer leaves, so that a client that has its answer finds the entry.
    journal_->Append(*entry);

    // The connection is aborted so nothing is written; the 500 only satisfies the library.
    if (answer.mode == Mode::None) {
        if (connection != nullptr) {
            connection->Abort();
        }
        response.status = 500;
        return;
    }
    // The delay comes before any byte of the answer is sent.
    if (answer.mode == Mode::Slow) {
        Pause(answer.delayMs);
    }
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) {
        response.set_header(name, value);
    }
    const bool paced = answer.mode == Mode::Throttle;
    // Sent in one piece when there is no file slice or it is empty, unless a throttle applies to a
    // non-empty body.
    if ((!reply.file || reply.file->length == 0) && (!paced || reply.body.empty())) {
        response.set_content(reply.body, reply.contentType.c_str());
        return;
    }
    // An empty slice with a throttled text body is dropped so the text is sent instead.
    if (reply.file && reply.file->length == 0) {
        reply.file.reset();
    }
    // The body goes out in pieces: from the file slice or the text, and with a
    // throttle at most bytesPerSecond per connection, paced from its first byte.
    struct Pacing {
        std::chrono::steady_clock::time_point start;
        bool started = false;
        std::uint64_t sent = 0;
    };
    // The provider outlives this call, so the file slice and text are held through shared pointers
    // it captures.
    std::shared_ptr<MakerFileBody> file = reply.file;
    auto text = std::make_shared<std::string>(file ? std::string() : std::move(reply.body));
    const std::uint64_t length = file ? file->length : text->size();
    // A throttle sends at least 1 byte per second; 0 means no pacing.
    const int rate = paced ? std::max(1, answer.bytesPerSecond) : 0;
    auto pacing = std::make_shared<Pacing>();
    response.set_content_provider(
        static_cast<std::size_t>(length), reply.contentType.c_str(),
        [this, file, text, rate, pacing](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            char buffer[64 * 1024];
            std::size_t count = std::min(length, sizeof(buffer));
            if (rate > 0) {
                // Pieces of a twentieth of a second keep the pace smooth.
                count = std::min(count, std::max<std::size_t>(1, static_cast<std::size_t>(rate) / 20));
                if (!pacing->started) {
                    pacing->start = std::chrono::steady_clock::now();
                    pacing->started = true;
                }
            }
            ssize_t n = 0;
            if (file) {
                // pread reads at the slice offset plus the offset reached, without moving a shared
                // file position.
                n = ::pread(file->fd, buffer, count, static_cast<off_t>(file->offset + offset));
            } else if (offset < text->size()) {
                n = static_cast<ssize_t>(std::min(count, text->size() - offset));
                std::copy_n(text->data() + offset, n, buffer);
            }
            // An offset past the end of the text also ends the body here.
            if (n <= 0) {
                return false; // the file shrank or failed: the connection is closed mid-body
            }
            if (!sink.write(buffer, static_cast<std::size_t>(n))) {
                return false;
            }
            if (rate > 0) {
                pacing->sent += static_cast<std::uint64_t>(n);
                // The due time follows from all bytes sent: 5000 bytes at 100000 bytes per second
                // are due 50 ms after the first piece, and the provider waits until then; a
                // stopping server ends the transfer.
                const auto due = pacing->start + std::chrono::milliseconds(pacing->sent * 1000 / rate);
                const auto now = std::chrono::steady_clock::now();
                if (due > now) {
                    Pause(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count()));
                }
                return !stopping_.load();
            }
            return true;
        });
}
