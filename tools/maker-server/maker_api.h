// The maker API of the maker server: access tokens for client credentials, the
// bearer check, file uploads, and the default answers of the JSON routes.
#pragma once

#include <atomic>
#include <string>

class CJsonNode;
struct MakerReply;
struct MakerRoute;

namespace httplib {
struct Request;
} // namespace httplib

class CMakerApi {
public:
    // The only body the token route accepts, byte for byte.
    static constexpr const char* kCredentialsBody =
        "{\"grant_type\":\"client_credentials\",\"app_secret\":\"Rw7Kd2LmXs9QvT4hGz1NbY6cFp3JeA8uWn\"}";
    // Uploaded files up to this size are journaled with their content.
    static constexpr std::size_t kJournaledFileSize = 64 * 1024;

    // Upload answers carry baseUrl + "/uploads/<id>/<name>" as the file's address.
    void SetBaseUrl(const std::string& baseUrl) { baseUrl_ = baseUrl; }

    // True when the request carries "Authorization: Bearer <token>" with a token
    // that a maker server of this process issued (primary and fallback servers
    // of a test share their tokens, as the real hosts do).
    static bool Authorised(const httplib::Request& request);
    static void Refuse(MakerReply& reply);

    // The normal answer of an API route; adds the route's members to the journal entry.
    void Serve(const MakerRoute& route, const httplib::Request& request, CJsonNode& entry, MakerReply& reply);

    // The multipart parts of a request as journal members "fields" and "files".
    static void JournalMultipart(const httplib::Request& request, CJsonNode& entry);

private:
    void Token(const httplib::Request& request, CJsonNode& entry, MakerReply& reply);
    void Upload(const httplib::Request& request, MakerReply& reply);

    std::string baseUrl_;
    std::atomic<long long> nextId_{1};
};
