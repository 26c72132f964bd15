// The maker API client shared by the report senders and the retention client:
// the two hosts and the rule for falling back from the first to the second, the
// header lines by which the installer identifies itself, and the access token.
#pragma once

#include <string>
#include <vector>

inline constexpr char kMakerAppKey[] = "c3e07fa1b95d2e48a6f01b7c.test";
inline constexpr char kTokenPath[] = "/v3/user/client/token";
// The client-credentials request, byte for byte.
inline constexpr char kTokenBody[] =
    "{\"grant_type\":\"client_credentials\",\"app_secret\":\"Rw7Kd2LmXs9QvT4hGz1NbY6cFp3JeA8uWn\"}";

// "name: value". Control characters (CR and LF above all) are dropped from the
// value: values come from the registry, the configuration and server answers,
// and none of them may add a header line or end the header block.
std::string HeaderLine(const std::string& name, const std::string& value);

// What a caller says about itself (UTF-8 texts).
struct ApiIdentity {
    std::string productId;
    std::string clientSerial;
    std::string productVersion;
    std::string language;
    std::string appKey = kMakerAppKey;
};

// The report senders' upload headers: "Authorization: Bearer " + token,
// "Content-Type: multipart/form-data", then, with an identity, X-App-Key,
// X-Client-Type, X-Lang, X-Client-Sn, X-Prod-Id, X-Prod-Ver.
std::vector<std::string> ReporterUploadHeaders(const std::string& token, const ApiIdentity* identity);

// The report senders' token request headers: X-Client-Type, Content-Type
// (application/json), X-App-Key, X-Client-Sn, X-Prod-Id, X-Prod-Ver.
std::vector<std::string> ReporterTokenHeaders(const ApiIdentity& identity);

// POSTs body (HTTP/1.0) to the primary base + path; when the answer's code is not
// 0 (transport failures and refusals alike) sends it once more to the fallback
// base and returns that answer unchanged. warnOnSwitch logs "[WARN] switch host
// domain." before the second attempt.
std::string PostWithHostRule(const std::string& path, const std::vector<std::string>& headers, const std::string& body,
                             bool warnOnSwitch);

// PostWithHostRule with the warning line: the JSON endpoints of the report senders.
std::string ApiPost(const std::string& path, const std::vector<std::string>& headers, const std::string& body);

// Uploads bytes as the form part "file" named fileName, with the host rule of
// ApiPost; identity adds the identity headers (null: none).
std::string ApiUpload(const std::string& path, const std::string& token, const ApiIdentity* identity,
                      const std::string& fileName, const std::string& bytes);

// The report senders' access token; empty (after "[ERROR] get token failed!
// result=[...]") when the answer's code is not 0.
std::string RequestReporterToken(const std::string& productId, const std::string& clientSerial,
                                 const std::string& productVersion);
