// Log file with start-of-run rotation and a purge that keeps five old copies.
#include "common/simple_log.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <vector>

#include "common/path_utils.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/local_clock.h"
#include "platform/platform_log.h"
#include "platform/platform_paths.h"
#include "platform/process_identity.h"
#include "platform/text_convert.h"

// Shared by Log and the platform sink; it is null until InitLogFile runs, and both drop lines
// while it is null.
simpleLog* g_logger = nullptr;

namespace {

// Size of the log family after a purge. The current log is part of the family, so the file renamed
// just after the purge is among these five.
constexpr std::size_t kKeptOldFiles = 5;

// The printf attribute lets the compiler check the arguments against the format.
void WriteLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void WriteLine(const char* format, ...) {
    if (g_logger == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    g_logger->Write(format, args);
    va_end(args);
}

// Platform lines go through "%s" so that a '%' in their text is not read as a format; the level is
// ignored.
void PlatformSink(int, const char* line) { WriteLine("%s", line); }

} // namespace

simpleLog::simpleLog(const std::string& path) : configuredPath_(path) {}

void simpleLog::Open() {
    // An empty path only prints a notice. Open goes on, and Write later drops every line because
    // currentPath_ stays empty.
    if (configuredPath_.empty()) {
        std::printf("[simpleLog::Log] log filename is empty\n");
    }
    // While closed_ is set, currentPath_ is never filled, so Write drops every line.
    if (closed_) {
        return;
    }
    currentPath_ = configuredPath_;
    if (backupOnOpen_ && !currentPath_.empty()) {
        // The purge runs while the previous log still has its plain name, so that file counts
        // toward the five kept before it is renamed.
        PurgeOldLogFiles();
        RotateLogFile();
    }
}

void simpleLog::PurgeOldLogFiles() {
    const std::string folder = GetFileDir(currentPath_);
    const std::string base = GetFileName(currentPath_, false);
    const std::string ext = GetFileExt(currentPath_);
    std::vector<std::string> files;
    ListDirFiles(folder, false, false, files);
    // Ordered by modification time; a file with the same second replaces the earlier one.
    std::map<std::int64_t, std::string> family;
    for (const std::string& path : files) {
        // Matched on the file name, so a folder whose name holds the base name does
        // not pull unrelated files into the family.
        const std::string name = GetFileName(path, true);
        // Both the base name and the extension must occur somewhere in the name. With base "app"
        // and ext ".log", "myapp_1.log" also belongs to the family.
        if (name.find(base) == std::string::npos || name.find(ext) == std::string::npos) {
            continue;
        }
        family[GetFileModifyTime(path)] = path;
    }
    // The map is ordered by ascending time, so begin() is the oldest file; removal goes on until
    // five remain.
    while (family.size() > kKeptOldFiles) {
        RemoveFile(family.begin()->second);
        family.erase(family.begin());
    }
}

void simpleLog::RotateLogFile() {
    const LocalDateTime today = LocalNow();
    const std::string folder = GetFileDir(currentPath_);
    const std::string base = GetFileName(currentPath_, false);
    const std::string ext = GetFileExt(currentPath_);
    char candidate[4096];
    // The dated name is tried first, then the same name with "_1", "_2" and so on; the first name
    // that does not exist is used.
    for (int n = 0;; ++n) {
        if (n == 0) {
            std::snprintf(candidate, sizeof(candidate), "%s%s_%4d-%02d-%02d%s", folder.c_str(), base.c_str(),
                          today.year, today.month, today.day, ext.c_str());
        } else {
            std::snprintf(candidate, sizeof(candidate), "%s%s_%4d-%02d-%02d_%d%s", folder.c_str(), base.c_str(),
                          today.year, today.month, today.day, n, ext.c_str());
        }
        if (!PathExists(candidate)) {
            break;
        }
    }
    RenameFile(currentPath_, candidate); // fails quietly when there is no previous log
}

void simpleLog::Write(const char* format, va_list args) {
    // The mutex makes threads of this process write one after another.
    std::lock_guard<std::mutex> guard(lock_);
    CFileStream file;
    int error = 0;
    // The file is opened for each line; if it cannot be opened, only that line is lost.
    if (currentPath_.empty() || !file.OpenAppend(currentPath_, 0600, error)) {
        return;
    }
    const LocalDateTime now = LocalNow();
    char prefix[64];
    std::snprintf(prefix, sizeof(prefix), "[%4d-%02d-%02d %d:%02d:%02d] %llu - ", now.year, now.month, now.day,
                  now.hour, now.minute, now.second, static_cast<unsigned long long>(CurrentThreadId()));
    std::string line = prefix;
    va_list copy;
    va_copy(copy, args);
    // The first vsnprintf only measures the length. It works on a copy because a va_list that has
    // been consumed cannot be used again for the real formatting.
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0) {
        return;
    }
    const std::size_t head = line.size();
    // The extra byte holds the NUL that vsnprintf writes, which is then replaced by the newline. A
    // 5-character message fills head..head+4, and the NUL at head+5 becomes '\n'.
    line.resize(head + static_cast<std::size_t>(length) + 1);
    std::vsnprintf(line.data() + head, static_cast<std::size_t>(length) + 1, format, args);
    line.back() = '\n';
    // One write per line, so lines of several threads or processes never interleave.
    file.WriteAll(line.data(), line.size(), error);
}

void InitLogFile(const std::wstring& fileName) {
    // A second call keeps the first logger and path unchanged.
    if (g_logger != nullptr) {
        return;
    }
    std::string folder = CPlatformPaths::TempFolder();
    if (!folder.empty()) {
        // The subfolder is joined onto folder without adding a separator.
        const std::string sub = folder + "Quillmark/ZEL/";
        if (CreateDirPath(sub)) {
            folder = sub;
        }
    }
    // Without a temporary folder the path stays relative-free and empty: lines are dropped.
    const std::string path = folder.empty() ? std::string() : folder + WideToUtf8(fileName);
    g_logger = new simpleLog(path);
    g_logger->Open();
    // The sink is registered after Open, so platform lines go into the fresh file left after
    // rotation.
    SetPlatformLogSink(&PlatformSink);
}

// The level is not used; every line is written the same way.
void Log(int, const char* format, ...) {
    if (g_logger == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    g_logger->Write(format, args);
    va_end(args);
}
