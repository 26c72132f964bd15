// Windows-style command-line splitting and joining.
#include "platform/command_line.h"

namespace {
// These five characters separate arguments, but only outside quotes.
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\r'; }
} // namespace

std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine) {
    std::vector<std::wstring> args;
    const std::size_t n = commandLine.size();
    std::size_t i = 0;
    // Each pass yields one argument after skipping blanks. Empty or all-blank input gives an empty
    // vector.
    while (true) {
        while (i < n && IsBlank(commandLine[i])) {
            ++i;
        }
        if (i >= n) {
            break;
        }
        std::wstring arg;
        bool quoted = false;
        while (i < n) {
            const wchar_t c = commandLine[i];
            if (!quoted && IsBlank(c)) {
                break;
            }
            if (c == L'\\') {
                std::size_t slashes = 0;
                while (i < n && commandLine[i] == L'\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && commandLine[i] == L'"') {
                    arg.append(slashes / 2, L'\\');
                    if (slashes % 2 == 1) {
                        arg.push_back(L'"');
                        ++i;
                    }
                    // An even count leaves the quote to the next pass, where it toggles quoting.
                } else {
                    arg.append(slashes, L'\\');
                }
                continue;
            }
            if (c == L'"') {
                // Inside quotes a doubled quote is a literal quote and quoting stays on, so "a""b"
                // gives a"b.
                if (quoted && i + 1 < n && commandLine[i + 1] == L'"') {
                    arg.push_back(L'"');
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            arg.push_back(c);
            ++i;
        }
        // The argument is pushed even when empty, so "" alone yields one empty argument.
        args.push_back(std::move(arg));
    }
    return args;
}

std::wstring QuoteCommandLineArgument(const std::wstring& argument) {
    // An empty argument must be quoted, or splitting would drop it.
    bool needsQuotes = argument.empty();
    for (wchar_t c : argument) {
        // Backslashes alone need no quotes: without a following quote, splitting keeps them
        // literally.
        if (IsBlank(c) || c == L'"') {
            needsQuotes = true;
            break;
        }
    }
    if (!needsQuotes) {
        return argument;
    }
    return QuoteCommandLineValue(argument);
}

std::wstring QuoteCommandLineValue(const std::wstring& value) {
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    // Backslashes are counted, then written once the next character shows whether they precede a
    // quote. For example, a\" becomes "a\\\"" and splits back to a\".
    for (wchar_t c : value) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        if (c == L'"') {
            out.append(slashes * 2 + 1, L'\\');
            out.push_back(L'"');
        } else {
            out.append(slashes, L'\\');
            out.push_back(c);
        }
        slashes = 0;
    }
    // Backslashes before the closing quote must be doubled or they would escape it.
    out.append(slashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

std::wstring JoinCommandLine(const std::vector<std::wstring>& arguments) {
    std::wstring out;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // One space is enough as a separator, because SplitCommandLine skips any run of blanks.
        if (i > 0) {
            out.push_back(L' ');
        }
        out += QuoteCommandLineArgument(arguments[i]);
    }
    return out;
}
