// The run's log file: one line per event from any thread, rotated at start so
// each run begins a fresh file and at most five older copies are kept.
#pragma once

#include <cstdarg>
#include <mutex>
#include <string>

class simpleLog {
public:
    explicit simpleLog(const std::string& path);

    // Rotation at start: purge the family down to five files, then move the
    // previous run's file to its first free dated name.
    void Open();

    // Appends "[date time] thread - " + the formatted message + "\n".
    void Write(const char* format, va_list args);

    std::string CurrentPath() const { return currentPath_; }

private:
    void PurgeOldLogFiles();
    void RotateLogFile();

    std::string currentPath_;
    std::mutex lock_;
    std::string configuredPath_;
    bool closed_ = false;
    bool backupOnOpen_ = true;
};

// The process's logger; null until InitLogFile has run.
extern simpleLog* g_logger;

// Creates the logger once, in the temporary folder's "Quillmark/ZEL/" (or the
// temporary folder itself when that cannot be made). Later calls do nothing.
void InitLogFile(const std::wstring& fileName);

// Level 1 error, 2 warning, 3 information; the format begins with its tag.
void Log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
