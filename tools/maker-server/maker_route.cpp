// The route table of the maker server.
#include "tools/maker-server/maker_route.h"

#include "tools/maker-server/maker_answers.h"

namespace {

// One exact route key with its method and kind; authorised routes need a valid token, which Handle
// checks before serving.
struct FixedRoute {
    const char* method;
    const char* key;
    MakerRoute::Kind kind;
    bool authorised;
};

// Matched by exact key against RouteKey of the path; each key appears once, so the order does not
// decide between entries.
constexpr FixedRoute kFixedRoutes[] = {
    {"GET", "/rest/v2/downloader/runtime", MakerRoute::Kind::Runtime, false},
    {"POST", "/rest/v2/downloader/track", MakerRoute::Kind::Track, false},
    {"POST", "/sa", MakerRoute::Kind::Analytics, false},
    {"POST", "/v3/user/client/token", MakerRoute::Kind::Token, false},
    {"POST", "/v1/product/downloader/upload-log-file", MakerRoute::Kind::Upload, true},
    {"POST", "/v1/crm/ticket/file/upload", MakerRoute::Kind::Upload, true},
    {"POST", "/v1/product/logs/whitelist", MakerRoute::Kind::ApiPost, true},
    {"POST", "/v1/product/logs/report", MakerRoute::Kind::ApiPost, true},
    {"POST", "/v1/support/tickets", MakerRoute::Kind::ApiPost, true},
    {"POST", "/v1/product/series", MakerRoute::Kind::ApiPost, true},
    {"GET", "/v1/product/downloader/recovery", MakerRoute::Kind::Recovery, true},
    {"GET", "/api/v1/prodweb/trk", MakerRoute::Kind::WebTrack, false},
    {"GET", "/resolve", MakerRoute::Kind::HttpDns, false},
};

// The apply route carries an offer id between this prefix and kApplySuffix; matches are journaled
// and scripted under kApplyKey.
constexpr char kApplyPrefix[] = "/v1/product/downloader/recovery/";
constexpr char kApplySuffix[] = "/apply";
constexpr char kApplyKey[] = "/v1/product/downloader/recovery/apply";
// The relation route carries a product id after this prefix; matches use kRelationKey as their
// key.
constexpr char kRelationPrefix[] = "/v5/product/get-relation-pid/";
constexpr char kRelationKey[] = "/v5/product/get-relation-pid";

// A prefix longer than the text compares unequal, so no size check is needed.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A HEAD is answered like a GET.
bool SameMethod(const std::string& expected, const std::string& method) {
    return method == expected || (expected == "GET" && method == "HEAD");
}

} // namespace

// Fixed keys are tried first, then the apply and relation patterns; anything else is a data-folder
// file for GET or HEAD, or Unknown.
MakerRoute MakerRoute::Match(const std::string& method, const std::string& path) {
    MakerRoute route;
    route.key = CMakerAnswers::RouteKey(path);
    for (const FixedRoute& fixed : kFixedRoutes) {
        if (route.key == fixed.key) {
            // A known key with the wrong method becomes WrongMethod but keeps its authorised flag,
            // so a request without a valid token is refused before it can get a 405.
            route.kind = SameMethod(fixed.method, method) ? fixed.kind : Kind::WrongMethod;
            route.authorised = fixed.authorised;
            return route;
        }
    }
    const std::string applyPrefix = kApplyPrefix;
    // The size test requires a non-empty id: ".../recovery/abc/apply" yields "abc", while
    // ".../recovery//apply" is exactly prefix plus suffix and does not match.
    if (StartsWith(route.key, applyPrefix) && EndsWith(route.key, kApplySuffix) &&
        route.key.size() > applyPrefix.size() + sizeof(kApplySuffix) - 1) {
        const std::string id =
            route.key.substr(applyPrefix.size(), route.key.size() - applyPrefix.size() - (sizeof(kApplySuffix) - 1));
        // An id containing '/' is not this route; the request falls through to the later checks.
        if (id.find('/') == std::string::npos) {
            route.param = id;
            route.key = kApplyKey;
            // Only POST applies; GET or HEAD here answer 405.
            route.kind = method == "POST" ? Kind::Apply : Kind::WrongMethod;
            route.authorised = true;
            return route;
        }
    }
    const std::string relationPrefix = kRelationPrefix;
    // Needs a non-empty id with no further slash: ".../get-relation-pid/123" gives param "123",
    // while ".../get-relation-pid/1/2" falls through.
    if (StartsWith(route.key, relationPrefix) && route.key.size() > relationPrefix.size() &&
        route.key.find('/', relationPrefix.size()) == std::string::npos) {
        route.param = route.key.substr(relationPrefix.size());
        route.key = kRelationKey;
        route.kind = SameMethod("GET", method) ? Kind::Relation : Kind::WrongMethod;
        route.authorised = true;
        return route;
    }
    // The file route uses the request path itself in Serve; route.key only names it for scripting
    // and the journal.
    route.kind = method == "GET" || method == "HEAD" ? Kind::File : Kind::Unknown;
    return route;
}
