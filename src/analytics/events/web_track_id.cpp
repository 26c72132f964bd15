// The tracking id request and its local fallback.
#include "analytics/events/web_track_id.h"

#include <cstdint>
#include <string_view>

#include "analytics/client/batch_body.h"
#include "analytics/track/track_report.h"
#include "common/md5.h"
#include "common/simple_log.h"
#include "config/maker_addresses.h"
#include "net/curl_request.h"
#include "platform/local_clock.h"
#include "platform/random_source.h"
#include "platform/text_convert.h"

namespace {

// Fallback id: with pid "p1", time 100 and random 42, the MD5 of "p1_100_42" is taken.
std::string MakeLocalTrackId(const std::string& productId) {
    const auto timestamp = static_cast<unsigned>(UnixTimeNow());
    std::uint32_t random = 0;
    if (!FillRandomBytes(&random, sizeof(random))) {
        // A failed fill may leave partial bytes, so the value is reset to give a known text.
        random = 0; // the time still tells runs apart
    }
    const std::string text = productId + "_" + std::to_string(timestamp) + "_" + std::to_string(random);
    const std::string id = Md5OfBuffer(text.data(), text.size());
    Log(3, "[INFO] generate local tid: pid=[%s], timestamp=[%u], random=[%u], tid=[%s]", productId.c_str(), timestamp,
        static_cast<unsigned>(random), id.c_str());
    return id;
}

} // namespace

std::string WebTrackIdOfAnswer(const std::string& answer) {
    static const std::string kCodeZero = "\"code\":0";
    static const std::string kData = "\"data\":\"";
    bool success = false;
    // Each occurrence is checked, resuming one past the last match, so an earlier "code":012
    // cannot hide a later exact "code":0.
    for (auto at = answer.find(kCodeZero); at != std::string::npos; at = answer.find(kCodeZero, at + 1)) {
        // "code":0 itself, not "code":012 or "code":0.5.
        const std::size_t next = at + kCodeZero.size();
        // "code":0} passes because '}' is not in the set; "code":01 and "code":0.5 fail, and the
        // search continues.
        if (next == answer.size() || std::string_view("0123456789.eE").find(answer[next]) == std::string_view::npos) {
            success = true;
            break;
        }
    }
    // The first "data":" anywhere in the answer is taken, wherever it lies relative to the code
    // member.
    const std::size_t data = answer.find(kData);
    if (!success || data == std::string::npos) {
        return {};
    }
    const std::size_t start = data + kData.size();
    // The id ends at the next quote. Escapes are not decoded, and a backslash fails the character
    // check below.
    const std::size_t end = answer.find('"', start);
    // An empty data text passes these checks and returns an empty id, which the caller treats as a
    // failure.
    if (end == std::string::npos || end - start > kMaxWebTrackIdLength) {
        return {};
    }
    // The id goes into logs, reports and later requests: a short printable
    // token only, never control bytes or separators a server slipped in.
    const std::string id = answer.substr(start, end - start);
    for (const char c : id) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '-' || c == '_' || c == '.';
        if (!allowed) {
            return {};
        }
    }
    return id;
}

std::wstring FetchWebTrackId(const std::wstring& productId) {
    const std::string pid = WideToUtf8(productId);
    const std::string url =
        GetMakerAddresses().webTrack + "/api/v1/prodweb/trk?pid=" + qm_analytics::PercentEncode(pid) + "&os=Linux";
    Log(3, "[INFO] get tid: %s", url.c_str());
    int resultCode = -1;
    // The result code is not checked; only the answer text decides whether the site's id is used.
    const std::string answer = CurlRequest(Get, Utf8ToWide(url), {}, true, false, "", resultCode);
    Log(3, "[INFO] response tid: %s", answer.c_str());
    std::string id = WebTrackIdOfAnswer(answer);
    if (id.empty()) {
        id = MakeLocalTrackId(pid);
    }
    const std::wstring wide = Utf8ToWide(id);
    // A site id and a local fallback are stored in the same way.
    GetTrackReport().SetWebTrackId(wide);
    return wide;
}
