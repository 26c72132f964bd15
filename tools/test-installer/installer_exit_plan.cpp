// Parsing the exit code setting and counting runs for "fail the first N times".
#include "tools/test-installer/installer_exit_plan.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/file_system.h"

namespace {

// Accepts only a whole decimal number inside [low, high]. strtoll sets errno on overflow, and end
// must reach the terminator, so "12x" fails. strtoll still skips leading blanks and takes a sign.
// On failure out is left unchanged.
bool ParseInt(const std::string& text, long long low, long long high, int& out) {
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high) {
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

// Splits at the first '@'. Without one, substr(0, npos) is the whole text and failRuns stays
// empty. "3@2" gives code 3 and failRuns 2. "3@" and "@2" fail on their empty part. "3@0" is
// accepted, and Resolve then never fails with it.
std::optional<CInstallerExitPlan::Choice> ParseChoice(const std::string& text) {
    CInstallerExitPlan::Choice choice;
    const auto at = text.find('@');
    if (!ParseInt(text.substr(0, at), INT_MIN, INT_MAX, choice.code)) {
        return std::nullopt;
    }
    if (at != std::string::npos) {
        int runs = 0;
        if (!ParseInt(text.substr(at + 1), 0, INT_MAX, runs)) {
            return std::nullopt;
        }
        choice.failRuns = runs;
    }
    return choice;
}

} // namespace

std::optional<CInstallerExitPlan::Choice> CInstallerExitPlan::Select(const std::string& setting,
                                                                     const std::string& productId) {
    std::optional<Choice> general;
    std::optional<Choice> specific;
    std::size_t start = 0;
    // The <= lets a trailing comma yield a last, empty entry, which ParseChoice rejects. A later
    // valid entry of the same kind replaces an earlier one, so "1,2" selects 2. A malformed entry
    // leaves the earlier valid one in place.
    while (start <= setting.size()) {
        const auto comma = setting.find(',', start);
        const std::string entry = setting.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const auto colon = entry.find(':');
        // An entry naming another product id is skipped. With an empty productId no "PID:" entry
        // matches at all.
        if (colon == std::string::npos) {
            if (auto choice = ParseChoice(entry)) {
                general = choice;
            }
        } else if (entry.substr(0, colon) == productId && !productId.empty()) {
            if (auto choice = ParseChoice(entry.substr(colon + 1))) {
                specific = choice;
            }
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    // A matching "PID:CODE" entry wins wherever it stands in the list, e.g. "5,7:3" gives 3 for id
    // 7 and 5 for others.
    return specific ? specific : general;
}

int CInstallerExitPlan::Resolve(const std::string& setting, const std::string& stateFolder,
                                const std::string& productId, int buildDefault) {
    const std::optional<Choice> choice = Select(setting, productId);
    if (!choice) {
        return buildDefault;
    }
    // Without "@N" the code applies to every run and no counter file is touched.
    if (!choice->failRuns) {
        return choice->code;
    }
    // Runs are counted per product id; without a state folder every run counts as the first.
    int runsBefore = 0;
    if (!stateFolder.empty()) {
        const std::string counter = WithSlash(stateFolder) + "runs-" + (productId.empty() ? "none" : productId);
        std::string text;
        // A missing, unreadable or corrupt counter counts as no earlier runs. The INT_MAX - 1
        // bound keeps runsBefore + 1 from overflowing.
        if (ReadWholeFile(counter, text, 64)) {
            if (!ParseInt(text, 0, INT_MAX - 1, runsBefore)) {
                runsBefore = 0;
            }
        }
        // The counter is advanced before the decision on every run that has a state folder; a
        // failed write is not checked.
        WriteFileAtomically(counter, std::to_string(runsBefore + 1), 0644);
    }
    // With "5@2", runs one and two read 0 and 1 and end with 5; the third reads 2 and ends with 0,
    // not buildDefault.
    return runsBefore < *choice->failRuns ? choice->code : 0;
}
