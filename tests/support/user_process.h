// Runs a program as another user (when the test runs as root), with its
// standard error captured in a file: for the non-administrator start.
#pragma once

#include <map>
#include <string>
#include <vector>

// uid < 0 keeps the current user. env entries replace or (empty value) remove
// variables. Returns the exit code, 128 + signal, or -1 when it could not run or
// did not end within timeoutMs.
int RunAsUser(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int uid,
              const std::string& stderrPath, int timeoutMs);
