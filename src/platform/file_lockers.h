// Which other processes hold a file open: named in the log when a package
// cannot be moved to its final name.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Processes other than this one that hold path open: (pid, command name).
std::vector<std::pair<int, std::string>> ListFileLockers(const std::string& path);
