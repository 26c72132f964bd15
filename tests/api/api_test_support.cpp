// Shared helpers of the maker API tests.
#include "tests/api/api_test_support.h"

#include <filesystem>

#include "api/report_log_files.h"
#include "common/simple_log.h"
#include "platform/platform_paths.h"
#include "platform/registry.h"
#include "tests/support/sandbox.h"

void StoreClientSign(const std::wstring& maker, const std::wstring& sign) {
    CRegistry::WriteString(RegistryRoot::LocalMachine, L"Software\\" + maker + L"\\" + maker + L" Vireo\\",
                           L"ClientSign", sign, RegistryView::Wow32);
}

void WriteOwnLog(const std::string& text) {
    // The process's log is this file: it is opened (and an older one set aside) first.
    InitLogFile(L"qmZEL.log");
    WriteFileText(OwnLogPath(), text);
}

void RemoveReportLogs() {
    std::filesystem::remove(OwnLogPath());
    for (const auto& entry : std::filesystem::directory_iterator(CPlatformPaths::TempFolder())) {
        if (entry.path().filename().string().rfind("ZEL-", 0) == 0) {
            std::filesystem::remove_all(entry.path());
        }
    }
}

std::string TempPath(const std::string& name) {
    return CPlatformPaths::TempFolder() + name;
}

std::vector<std::string> SentHeaders(const RawRequest& request) {
    return CRawCaptureListener::HeadersWithout(request, {"Host", "Accept", "Content-Length"});
}
