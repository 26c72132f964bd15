// Scripted answers: a queue per route and the script file reader.
#include "tools/maker-server/maker_answers.h"

#include <fstream>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "tools/maker-server/json_values.h"

namespace {

// Keeps a queue of scripted answers per route key behind one mutex. Set replaces a route's queue
// with a single answer, Add appends to it, Clear empties every queue, and Take hands out the front
// answer while counting down its uses. The MakerAnswer factories set the mode, the use count and
// at most one mode-specific field. LoadScript checks every entry of a JSON array into a local list
// and only then Adds them, so one bad entry leaves the queues untouched. Mode names map both ways
// through one table.
struct ModeNameEntry {
    MakerAnswer::Mode mode;
    const char* name;
};

constexpr ModeNameEntry kModeNames[] = {
    {MakerAnswer::Mode::Success, "success"},   {MakerAnswer::Mode::Code, "code"},
    {MakerAnswer::Mode::Status, "status"},     {MakerAnswer::Mode::Slow, "slow"},
    {MakerAnswer::Mode::Garbage, "garbage"},   {MakerAnswer::Mode::None, "none"},
    {MakerAnswer::Mode::Throttle, "throttle"},
};

// The match is exact and case-sensitive. When nothing matches, mode is left unchanged and the
// caller reports the error.
bool ModeOfName(const std::string& name, MakerAnswer::Mode& mode) {
    for (const ModeNameEntry& entry : kModeNames) {
        if (name == entry.name) {
            mode = entry.mode;
            return true;
        }
    }
    return false;
}

// Reads an optional integer member; false when it is there but not an integer in int range.
bool ReadInt(const CJsonNode& object, const char* key, int& value) {
    const CJsonNode* member = object.FindMember(key);
    // An absent member leaves value as it was, so a script entry only needs the fields its mode
    // uses.
    if (member == nullptr) {
        return true;
    }
    // The range check keeps the cast below lossless: 3000000000 is a JSON integer, but it lies
    // above int's maximum and is rejected.
    if (member->kind != CJsonNode::Kind::Integer || member->integer < std::numeric_limits<int>::min() ||
        member->integer > std::numeric_limits<int>::max()) {
        return false;
    }
    value = static_cast<int>(member->integer);
    return true;
}

} // namespace

namespace {

// This is the shared start of every factory: it sets the mode and the number of uses, and every
// other field keeps the value a default MakerAnswer has.
MakerAnswer Make(MakerAnswer::Mode mode, int times) {
    MakerAnswer answer;
    answer.mode = mode;
    answer.times = times;
    return answer;
}

} // namespace

MakerAnswer MakerAnswer::Success(std::string body, int times) {
    MakerAnswer answer = Make(Mode::Success, times);
    answer.body = std::move(body);
    return answer;
}

MakerAnswer MakerAnswer::ErrorCode(int code, int times) {
    MakerAnswer answer = Make(Mode::Code, times);
    answer.code = code;
    return answer;
}

MakerAnswer MakerAnswer::HttpStatus(int status, int times) {
    MakerAnswer answer = Make(Mode::Status, times);
    answer.status = status;
    return answer;
}

MakerAnswer MakerAnswer::Slow(int delayMs, int times) {
    MakerAnswer answer = Make(Mode::Slow, times);
    answer.delayMs = delayMs;
    return answer;
}

MakerAnswer MakerAnswer::Garbage(int times) {
    return Make(Mode::Garbage, times);
}

MakerAnswer MakerAnswer::None(int times) {
    return Make(Mode::None, times);
}

MakerAnswer MakerAnswer::Throttle(int bytesPerSecond, int times) {
    MakerAnswer answer = Make(Mode::Throttle, times);
    answer.bytesPerSecond = bytesPerSecond;
    return answer;
}

void CMakerAnswers::Set(const std::string& route, MakerAnswer answer) {
    std::lock_guard<std::mutex> guard(lock_);
    // operator[] creates an empty queue for a new route. Clearing it makes this answer the only
    // one and drops any answers queued before.
    std::deque<MakerAnswer>& queue = answers_[RouteKey(route)];
    queue.clear();
    queue.push_back(std::move(answer));
}

void CMakerAnswers::Add(const std::string& route, MakerAnswer answer) {
    std::lock_guard<std::mutex> guard(lock_);
    answers_[RouteKey(route)].push_back(std::move(answer));
}

void CMakerAnswers::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    answers_.clear();
}

MakerAnswer CMakerAnswers::Take(const std::string& route) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = answers_.find(route);
    if (found == answers_.end()) {
        return {};
    }
    std::deque<MakerAnswer>& queue = found->second;
    // Answers with times 0 are never handed out; they are dropped here before the front is read.
    while (!queue.empty() && queue.front().times == 0) {
        queue.pop_front();
    }
    // With nothing left, the default-constructed answer is returned and the emptied queue stays in
    // the map.
    if (queue.empty()) {
        return {};
    }
    // The copy is taken before the count drops. With times 2, the first Take returns times 2 and
    // leaves 1; the second returns times 1 and pops the answer. A times of -1 fails the > 0 test,
    // so that answer is never used up and hides every answer queued behind it.
    MakerAnswer answer = queue.front();
    if (queue.front().times > 0 && --queue.front().times == 0) {
        queue.pop_front();
    }
    return answer;
}

bool CMakerAnswers::LoadScript(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read the script " + path;
        return false;
    }
    // The whole file is read as raw bytes, so ParseJsonText also sees any zero byte or trailing
    // text.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::unique_ptr<CJsonNode> root = ParseJsonText(text);
    if (!root || root->kind != CJsonNode::Kind::Array) {
        error = "the script " + path + " is not a JSON array";
        return false;
    }
    std::vector<std::pair<std::string, MakerAnswer>> entries;
    for (std::size_t i = 0; i < root->children.size(); ++i) {
        const CJsonNode& item = *root->children[i];
        // Entries are numbered from 1 in messages, so the third object is reported as "script
        // entry 3: ".
        const std::string where = "script entry " + std::to_string(i + 1) + ": ";
        if (item.kind != CJsonNode::Kind::Object) {
            error = where + "not an object";
            return false;
        }
        const CJsonNode* route = item.FindMember("route");
        const CJsonNode* mode = item.FindMember("mode");
        // The route must be non-empty and start with '/'. It is stored as written, and Add applies
        // RouteKey, so "/sa/" and "/sa" share one queue.
        if (route == nullptr || route->kind != CJsonNode::Kind::String || route->text.empty() ||
            route->text[0] != '/') {
            error = where + "\"route\" must be a path";
            return false;
        }
        MakerAnswer answer;
        if (mode == nullptr || mode->kind != CJsonNode::Kind::String || !ModeOfName(mode->text, answer.mode)) {
            error = where + "\"mode\" must be success, code, status, slow, garbage, none or throttle";
            return false;
        }
        if (!ReadInt(item, "code", answer.code) || !ReadInt(item, "status", answer.status) ||
            !ReadInt(item, "delay_ms", answer.delayMs) || !ReadInt(item, "times", answer.times) ||
            !ReadInt(item, "rate", answer.bytesPerSecond)) {
            error = where + "\"code\", \"status\", \"delay_ms\", \"rate\" and \"times\" must be integers";
            return false;
        }
        // These bounds hold for every entry whatever its mode, so even a slow answer needs a
        // status in range. The only negative times allowed is -1.
        if (answer.status < 100 || answer.status > 599 || answer.delayMs < 0 || answer.times < -1) {
            error = where + "status 100-599, delay_ms >= 0 and times >= -1 expected";
            return false;
        }
        if (answer.mode == MakerAnswer::Mode::Throttle && answer.bytesPerSecond < 1) {
            error = where + "throttle needs a \"rate\" of at least 1 byte per second";
            return false;
        }
        if (const CJsonNode* body = item.FindMember("body"); body != nullptr) {
            // A string is sent as it is; any other value as its JSON text.
            answer.body = body->kind == CJsonNode::Kind::String ? body->text : JsonText(*body);
        }
        entries.emplace_back(route->text, std::move(answer));
    }
    // Entries are added only after every one has passed, one lock per Add, in file order. Entries
    // for the same route therefore queue in the order they were written.
    for (auto& [route, answer] : entries) {
        Add(route, std::move(answer));
    }
    return true;
}

std::string CMakerAnswers::RouteKey(const std::string& path) {
    std::string key = path;
    // Trailing slashes are stripped, but one character always stays: "/sa//" becomes "/sa" and "/"
    // stays "/".
    while (key.size() > 1 && key.back() == '/') {
        key.pop_back();
    }
    return key;
}

const char* CMakerAnswers::ModeName(MakerAnswer::Mode mode) {
    for (const ModeNameEntry& entry : kModeNames) {
        if (entry.mode == mode) {
            return entry.name;
        }
    }
    // Any mode that is not in the table is named "success".
    return "success";
}
