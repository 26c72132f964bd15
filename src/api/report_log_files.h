// Which files an error report may upload, and reading each as one consistent copy.
// Only the installer's own log and the product installer's log family in the
// private temporary folder qualify, whatever path a caller or a server names.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The most of one log that is uploaded (its last bytes when it is longer): every
// upload must fit the request helper's 10-second limit.
inline constexpr std::size_t kMaxReportLogBytes = std::size_t(4) << 20;

// The installer's own log: the temporary folder + "Quillmark/ZEL/qmZEL.log";
// empty when the temporary folder is unusable.
std::string OwnLogPath();

// True for a path of the form temporary folder + "ZEL-<digits>.log": the name a
// product installer is told to write its log to (its companions
// "ZEL-<digits>.SubPack<1-3>.log" are derived from it).
bool IsInstallerLogName(const std::string& path);

// The files a report tries, in order: the own log; then, when installerLog is not
// empty, installerLog and its ".SubPack1.log" to ".SubPack3.log" companions (its
// last four characters replaced). An installer log of any other name is refused
// with a log line and contributes nothing.
std::vector<std::string> ReportLogCandidates(const std::wstring& installerLog);

// Reads one candidate once, at most kMaxReportLogBytes. False, silently, when it
// does not exist; false with a log line when it is a link, not a regular file,
// another user's, or unreadable.
bool ReadReportLog(const std::string& path, std::string& bytes);
