// Faults of skin files, each logged once per process.
#include "ui/toolkit/skin_faults.h"

#include <mutex>
#include <set>
#include <utility>

#include "common/simple_log.h"
#include "platform/text_convert.h"

namespace {

// A hostile skin could hold any number of distinct faults: past this many the
// rest are dropped, after one line saying so.
constexpr std::size_t kMaxRemembered = 512;
constexpr std::size_t kMaxTextLength = 200;

std::mutex g_lock;
std::set<std::pair<std::wstring, std::wstring>> g_seen;
bool g_overflowLogged = false;
thread_local const std::wstring* t_source = nullptr;

} // namespace

bool CSkinFaults::Report(const std::wstring& whereText, const std::wstring& whatText) {
    // Values quoted in a fault come from the skin: keep a line readable.
    std::wstring where = whereText.substr(0, kMaxTextLength);
    if (t_source != nullptr && *t_source != whereText) {
        where = t_source->substr(0, kMaxTextLength) + L": " + where;
    }
    const std::wstring what = whatText.substr(0, kMaxTextLength);
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_seen.count({where, what}) != 0) {
        return false;
    }
    if (g_seen.size() >= kMaxRemembered) {
        if (!g_overflowLogged) {
            g_overflowLogged = true;
            Log(2, "[WARN] skin: too many faults; further ones are not logged");
        }
        return false;
    }
    g_seen.emplace(where, what);
    Log(2, "[WARN] skin: %s: %s", WideToUtf8(where).c_str(), WideToUtf8(what).c_str());
    return true;
}

int CSkinFaults::Count() {
    std::lock_guard<std::mutex> lock(g_lock);
    return static_cast<int>(g_seen.size());
}

CSkinFaults::CScope::CScope(const std::wstring& source) : previous_(t_source) {
    t_source = &source;
}

CSkinFaults::CScope::~CScope() {
    t_source = previous_;
}
