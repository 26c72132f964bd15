// Hosts, identity headers and the report senders' token.
#include "api/maker_api.h"

#include "api/api_answer.h"
#include "common/simple_log.h"
#include "config/maker_addresses.h"
#include "net/curl_form_data_request.h"
#include "net/curl_request.h"
#include "platform/text_convert.h"

namespace {

// Sends once to the primary base and, when its answer's code is not 0, once to the fallback base.
template <typename Send> std::string WithHostRule(const std::string& path, bool warnOnSwitch, const Send& send) {
    // The addresses are fetched on every call, so each send uses the current primary and fallback
    // bases.
    const MakerAddresses addresses = GetMakerAddresses();
    const std::string first = send(addresses.apiPrimary + path);
    // Only the answer's code decides: a transport failure and a server refusal both lead to the
    // fallback, and the fallback's answer is returned whatever its code.
    if (AnswerCode(first) == 0) {
        return first;
    }
    if (warnOnSwitch) {
        Log(2, "[WARN] switch host domain.");
    }
    return send(addresses.apiFallback + path);
}

} // namespace

std::string HeaderLine(const std::string& name, const std::string& value) {
    std::string line = name + ": ";
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes below 0x20 and DEL are dropped, while bytes from 0x80 up pass, so UTF-8 values
        // stay whole; for example the value "a\r\nb" becomes "ab".
        if (byte >= 0x20 && byte != 0x7F) {
            line.push_back(c);
        }
    }
    return line;
}

std::vector<std::string> ReporterUploadHeaders(const std::string& token, const ApiIdentity* identity) {
    std::vector<std::string> headers = {HeaderLine("Authorization", "Bearer " + token),
                                        "Content-Type: multipart/form-data"};
    // Without an identity (the support ticket uploads pass null) only the authorization and
    // content type lines are sent.
    if (identity != nullptr) {
        headers.push_back(HeaderLine("X-App-Key", identity->appKey));
        headers.push_back("X-Client-Type: 1");
        headers.push_back(HeaderLine("X-Lang", identity->language));
        headers.push_back(HeaderLine("X-Client-Sn", identity->clientSerial));
        headers.push_back(HeaderLine("X-Prod-Id", identity->productId));
        headers.push_back(HeaderLine("X-Prod-Ver", identity->productVersion));
    }
    return headers;
}

std::vector<std::string> ReporterTokenHeaders(const ApiIdentity& identity) {
    return {"X-Client-Type: 1",
            "Content-Type: application/json",
            HeaderLine("X-App-Key", identity.appKey),
            HeaderLine("X-Client-Sn", identity.clientSerial),
            HeaderLine("X-Prod-Id", identity.productId),
            HeaderLine("X-Prod-Ver", identity.productVersion)};
}

std::string PostWithHostRule(const std::string& path, const std::vector<std::string>& headers, const std::string& body,
                             bool warnOnSwitch) {
    return WithHostRule(path, warnOnSwitch, [&](const std::string& url) {
        int code = 0;
        // The curl status left in code is not looked at; WithHostRule judges only the returned
        // answer text.
        return CurlRequest(Post, Utf8ToWide(url), headers, true, false, body, code);
    });
}

std::string ApiPost(const std::string& path, const std::vector<std::string>& headers, const std::string& body) {
    return PostWithHostRule(path, headers, body, true);
}

std::string ApiUpload(const std::string& path, const std::string& token, const ApiIdentity* identity,
                      const std::string& fileName, const std::string& bytes) {
    // The headers are built once, so the primary and the fallback attempt carry the same lines.
    const std::vector<std::string> headers = ReporterUploadHeaders(token, identity);
    return WithHostRule(path, true, [&](const std::string& url) {
        int code = 0;
        return CurlFormDataRequest(url, headers, fileName, bytes, code);
    });
}

std::string RequestReporterToken(const std::string& productId, const std::string& clientSerial,
                                 const std::string& productVersion) {
    // Language stays empty and appKey keeps its default kMakerAppKey, so this request always sends
    // that X-App-Key.
    ApiIdentity identity;
    identity.productId = productId;
    identity.clientSerial = clientSerial;
    identity.productVersion = productVersion;
    // There is no switch warning for the token request; when the final answer's code is not 0, the
    // error line below is logged instead.
    const std::string answer = PostWithHostRule(kTokenPath, ReporterTokenHeaders(identity), kTokenBody, false);
    if (AnswerCode(answer) != 0) {
        Log(1, "[ERROR] get token failed! result=[%s].", answer.c_str());
        return {};
    }
    // The token is the text found at data.access_token in the answer.
    return AnswerObjectText(answer, "data", "access_token");
}
