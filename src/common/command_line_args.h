// The command line as an ordered key/value map: each token is cut at its first
// "="; a token without "=" is a key with an empty value; a later key wins.
#pragma once

#include <map>
#include <string>
#include <vector>

class CommandLineArgs {
public:
    // The value of a key (compared case-sensitively); empty when absent.
    std::wstring Get(const std::wstring& key) const;
    bool Has(const std::wstring& key) const { return values_.count(key) != 0; }
    void Set(const std::wstring& key, const std::wstring& value) { values_[key] = value; }
    const std::map<std::wstring, std::wstring>& Values() const { return values_; }

private:
    std::map<std::wstring, std::wstring> values_;
};

// From tokens that are already split (the process's argv without the program).
CommandLineArgs ParseCommandLine(const std::vector<std::wstring>& tokens);

// From one command-line string, split with the Windows quoting rules.
CommandLineArgs ParseCommandLine(const std::wstring& commandLine);
