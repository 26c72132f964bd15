// Command-line map.
#include "common/command_line_args.h"

#include "platform/command_line.h"

std::wstring CommandLineArgs::Get(const std::wstring& key) const {
    // find keeps a lookup on the const map from ever inserting a key.
    const auto it = values_.find(key);
    return it == values_.end() ? std::wstring() : it->second;
}

CommandLineArgs ParseCommandLine(const std::vector<std::wstring>& tokens) {
    CommandLineArgs args;
    for (const std::wstring& token : tokens) {
        // A token is cut at its first "=": "a=b=c" gives key "a" with value "b=c", and "=x" gives
        // an empty key. Set overwrites, so a repeated key keeps its last value.
        const auto eq = token.find(L'=');
        if (eq == std::wstring::npos) {
            args.Set(token, L"");
        } else {
            args.Set(token.substr(0, eq), token.substr(eq + 1));
        }
    }
    return args;
}

CommandLineArgs ParseCommandLine(const std::wstring& commandLine) {
    return ParseCommandLine(SplitCommandLine(commandLine));
}
