// Splitting and joining command lines with the Windows quoting rules, so that a
// command line built as one string (installer parameters, the fork instance)
// becomes an argument vector without a shell, and a vector can be written back.
#pragma once

#include <string>
#include <vector>

// Splits the arguments of a command line (no program-name rule): blanks separate
// arguments outside quotes; 2n backslashes before a quote give n backslashes and
// toggle quoting; 2n+1 give n backslashes and a literal quote; "" inside quotes
// is a literal quote. Never fails; unbalanced quotes run to the end.
std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine);

// Joins arguments so that SplitCommandLine gives them back unchanged.
std::wstring JoinCommandLine(const std::vector<std::wstring>& arguments);

// Quotes one argument for JoinCommandLine; plain arguments stay as they are.
std::wstring QuoteCommandLineArgument(const std::wstring& argument);

// Always quotes value, so that it can follow a switch ("/DIR=" + value) and
// SplitCommandLine gives back exactly the value: a quote is written as \",
// backslashes before a quote or the closing quote are doubled. A value without
// quotes or trailing backslashes is only wrapped in quotes.
std::wstring QuoteCommandLineValue(const std::wstring& value);
