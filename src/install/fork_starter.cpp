// The fork instance's command line and its start.
#include "install/fork_starter.h"

#include "common/simple_log.h"
#include "platform/command_line.h"
#include "platform/text_convert.h"

namespace {

// The executable always in quotes, as the instance's first token.
std::wstring QuoteExecutable(const std::wstring& executable) {
    // The helper quotes only when it needs to, so a result that already starts with a quote is
    // used as it is.
    const std::wstring quoted = QuoteCommandLineArgument(executable);
    if (!quoted.empty() && quoted.front() == L'"') {
        return quoted;
    }
    // Without blanks or quotes inside, only trailing backslashes need doubling:
    // they stand before the closing quote.
    std::size_t trailing = 0;
    while (trailing < executable.size() && executable[executable.size() - 1 - trailing] == L'\\') {
        ++trailing;
    }
    return L"\"" + executable + std::wstring(trailing, L'\\') + L"\"";
}

} // namespace

// ReapEnded requires lock_ to be held.
CForkStarter::~CForkStarter() {
    std::lock_guard<std::mutex> guard(lock_);
    ReapEnded();
}

std::wstring CForkStarter::BuildCommandLine(const std::wstring& executable, const std::wstring& language,
                                            const std::wstring& hostVersion, std::int64_t hostWindow) {
    // The value alone is quoted: "HostLang="a b"" splits back into the one
    // token HostLang=a b.
    return QuoteExecutable(executable) + L" OnlyForkInstallDependent=1" + L" HostLang=" +
           QuoteCommandLineArgument(language) + L" HostVersion=" + QuoteCommandLineArgument(hostVersion) +
           L" HostHwnd=" + std::to_wstring(hostWindow);
}

bool CForkStarter::Start(const std::wstring& commandLine, const std::string& execPath) {
    const std::vector<std::wstring> tokens = SplitCommandLine(commandLine);
    // A command line that yields no tokens, or whose program token is empty, is refused before
    // anything is launched.
    if (tokens.empty() || tokens.front().empty()) {
        Log(1, "[ERROR] Fork install dependent, empty command line.");
        return false;
    }
    std::vector<std::string> argv;
    argv.reserve(tokens.size());
    for (const std::wstring& token : tokens) {
        // Each token goes into the argument vector on its own, converted to UTF-8, with no quoting
        // added back.
        argv.push_back(WideToUtf8(token));
    }
    ChildOptions options;
    options.env = ChildEnvironment();
    options.quiet = true;
    options.execPath = execPath;
    auto child = std::make_unique<CChildProcess>();
    // On failure the child object is dropped and nothing is recorded, so StartedCount counts only
    // successful launches.
    if (!child->Launch(argv, options)) {
        Log(1, "[ERROR] Fork install dependent, start failed! err=[%d].", child->Error());
        return false;
    }
    // The lock is taken only after the launch, so a slow start does not hold up Wait or
    // StartedCount.
    std::lock_guard<std::mutex> guard(lock_);
    // Ended instances are removed first, so running_ holds only live children plus the new one.
    ReapEnded();
    running_.push_back(std::move(child));
    ++started_;
    return true;
}

std::optional<int> CForkStarter::Wait(int timeoutMs) {
    std::lock_guard<std::mutex> guard(lock_);
    std::optional<int> last;
    for (auto& child : running_) {
        // The children are waited on one after another, so with a positive timeout the whole call
        // can last up to timeoutMs times their number. A later child's exit code overwrites an
        // earlier one's.
        if (const std::optional<int> code = child->Wait(timeoutMs)) {
            last = code;
        }
    }
    ReapEnded();
    return last;
}

std::size_t CForkStarter::StartedCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    // started_ only grows; reaping never lowers it.
    return started_;
}

void CForkStarter::ReapEnded() {
    // A zero timeout only polls. Each child that has an exit code is erased, which destroys its
    // object.
    std::erase_if(running_, [](const std::unique_ptr<CChildProcess>& child) { return child->Wait(0).has_value(); });
}
