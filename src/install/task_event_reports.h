// What the install manager reports about a listed task's engine events: the
// track report's fields and items, and the analytics events.
#pragma once

#include <string>

#include "install/download_task.h"

class CTaskEventReports {
public:
    static void HostIp(const std::string& address);
    static void Retry(int attempt);
    static void FileMd5(int taskId, const std::string& md5);
    static void Md5Matched(int taskId);
    static void FileError(int taskId, int kind, int code);
    static void PackageInfoFailed(int taskId, int reason);
    static void DnsCacheCleared(int taskId, int code);
    static void DnsQueried(const std::string& domain, const std::string& addresses);
    // The "downloader_download" begin and running events of a task's first
    // preparation; a task the view has retried, or one already under way,
    // reports neither. True when they were sent.
    static bool FirstPreparation(const DownloadTask& task, bool resumedRun);
};
