// Runs one downloaded installer as root, only when it is the package that was
// verified: the file is opened once, checked, hashed and executed from that one
// descriptor, with its command line split into an argument vector (no shell).
#pragma once

#include <string>
#include <vector>

class CInstallerProcess {
public:
    // The exit code that stands for an installer that could not be started.
    static constexpr int kNotStarted = -1;

    // The digests of a comma-separated list, upper-cased, blanks around them
    // removed; entries of three characters or fewer are no digests and are left out.
    static std::vector<std::string> ParseDigestList(const std::wstring& md5List);

    // The argument vector of an installer: the package path, then the parameters
    // split with the command-line quoting rules.
    static std::vector<std::string> BuildArguments(const std::wstring& packagePath, const std::wstring& parameters);

    // Opens packagePath, checks that root may run it and, when md5List holds a
    // digest, that its MD5 is one of them; then runs it with parameters and waits
    // for its end. The installer's exit code, or kNotStarted with a log line when
    // the package cannot be opened, fails a check or does not start. An empty
    // list (a download accepted without digest) runs the package unhashed.
    // digestMismatch (when given) tells whether the bytes differed from the list.
    static int Run(const std::wstring& packagePath, const std::wstring& md5List, const std::wstring& parameters,
                   bool* digestMismatch = nullptr);
};
