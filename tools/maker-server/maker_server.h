// A local stand-in for every server of the maker, on 127.0.0.1: the runtime
// query, channel files and packages (with byte ranges) from a data folder, the
// track report, the analytics endpoint (batches decoded record by record), the
// maker API (token, uploads, log report, support ticket, retention offer and
// apply, product series, related products), the product-web track id and the
// HTTPDNS query. Every request is journaled; the answer of each route can be
// scripted (an error code, an HTTP status, a slow answer, garbage, no answer,
// a body sent at a limited rate).
//
// Route keys (for SetAnswer and script files) are request paths without a
// trailing "/", e.g. "/v3/user/client/token", "/sa", "/packages/setup.bin";
// the two routes with a value in their path use their pattern path:
// "/v1/product/downloader/recovery/apply" and "/v5/product/get-relation-pid".
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct MakerAnswer {
    enum class Mode {
        Success, // the route's normal answer (or body)
        Code,    // HTTP 200 with {"code":code,"msg":"scripted error"}
        Status,  // HTTP status with a short error page
        Slow,    // waits delayMs (other connections go on), then the normal answer
        Garbage, // HTTP 200 with bytes that are not JSON
        None,    // the connection is closed without a byte of answer
        Throttle // the normal answer, its body sent at most bytesPerSecond per connection
    };
    Mode mode = Mode::Success;
    int code = 0;
    int status = 200;
    int delayMs = 0;
    int bytesPerSecond = 0; // Throttle: the rate of one connection's body (1 and more)
    std::string body;       // when not empty, the answer's body in every mode but None
    int times = -1;         // how many requests get this answer; -1: every request

    static MakerAnswer Success(std::string body, int times = -1);
    static MakerAnswer ErrorCode(int code, int times = -1);
    static MakerAnswer HttpStatus(int status, int times = -1);
    static MakerAnswer Slow(int delayMs, int times = -1);
    static MakerAnswer Garbage(int times = -1);
    static MakerAnswer None(int times = -1);
    static MakerAnswer Throttle(int bytesPerSecond, int times = -1);
};

struct MakerServerOptions {
    int port = 0;            // 0: an ephemeral port
    std::string dataDir;     // runtime documents, channel files, packages; empty: none
    std::string scriptFile;  // scripted answers (JSON), loaded by Start
    std::string journalPath; // JSON lines, appended; empty: the journal is kept in memory only
    std::string tlsCert;     // both set: HTTPS
    std::string tlsKey;
};

class CMakerAnswers;
class CMakerApi;
class CMakerFiles;
class CMakerHttpServer;
class CMakerJournal;
class CJsonNode;
struct MakerReply;
struct MakerRoute;

namespace httplib {
class ContentReader;
struct Request;
struct Response;
} // namespace httplib

class CMakerServer {
public:
    explicit CMakerServer(MakerServerOptions options = {});
    ~CMakerServer();
    CMakerServer(const CMakerServer&) = delete;
    CMakerServer& operator=(const CMakerServer&) = delete;

    // Loads the script, opens the journal, binds 127.0.0.1 and starts serving.
    // False (with LastError) when any of that fails.
    bool Start();
    // Stops serving and waits for the running requests; Start may not be called again.
    void Stop();

    int Port() const;
    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
    std::string BaseUrl() const;
    const std::string& LastError() const;

    // Replaces the scripted answers of route by this one.
    void SetAnswer(const std::string& route, MakerAnswer answer);
    // Queues an answer after those the route has (a route's answers are used in
    // order, each for its times requests).
    void AddAnswer(const std::string& route, MakerAnswer answer);
    // Every route returns to its normal answer.
    void ClearAnswers();

    // The JSON text of every journal entry so far, in order.
    std::vector<std::string> JournalLines() const;

private:
    // Reads a request body (multipart parts into the request's files).
    static bool ReadBody(const httplib::Request& request, const httplib::ContentReader& reader);
    void Handle(const httplib::Request& request, httplib::Response& response);
    // The route's normal answer; fills the route's own journal members.
    void Serve(const MakerRoute& route, const httplib::Request& request, CJsonNode& entry, MakerReply& reply);
    // Waits up to ms, less when the server stops.
    void Pause(int ms) const;

    MakerServerOptions options_;
    std::string lastError_;
    std::unique_ptr<CMakerAnswers> answers_;
    std::unique_ptr<CMakerJournal> journal_;
    std::unique_ptr<CMakerApi> api_;
    std::unique_ptr<CMakerFiles> files_;
    std::unique_ptr<CMakerHttpServer> http_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
};
