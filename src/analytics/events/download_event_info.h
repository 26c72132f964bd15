// The values of one "downloader_download" event, and how the install manager
// derives its task kind and domain.
#pragma once

#include <string>

struct DownloadEventInfo {
    std::string type;      // DownloadTypeName of the task kind
    std::string state;     // "begin", "running" or "finish"
    int times = 0;         // attempt number, 1 for the first
    int resumedown = 0;    // 1 when this run resumes an earlier download
    std::string domain;    // DomainOfUrl of the download URL
    int speed = 0;         // bytes per second over the attempt (0 when the duration is not positive)
    int duration = 0;      // seconds from task start to end
    int error_code = 0;    // download result code, 0 on success
    std::string error_msg; // GetDownloadErrorText of error_code
    int thread = 0;        // connections used
    int buffer = 0;        // buffer size used
};

// "donet" for the framework task (kind 0), "depend" for a dependent product
// (kind 1), "product" for anything else.
const char* DownloadTypeName(int taskKind);

// The text between "://" and the next "/" (to the end when there is none); the
// whole URL when it has no "://".
std::string DomainOfUrl(const std::string& url);
