// One package the manager downloads and installs, and the kinds of packages.
#pragma once

#include <cstdint>
#include <string>

enum TaskKind : std::int32_t {
    PT_FRAMEWORK = 0, // the framework runtime the product needs
    PT_DEPENDENT = 1, // a product installed with the main one
    PT_PRODUCT = 2,   // the main product
};

// The framework task's fixed id, and the companion product's id.
inline constexpr std::int32_t kFrameworkTaskId = 9876;
inline constexpr std::int32_t kCompanionProductId = 10819;

// Download states (downState) and install states (installState).
enum TaskState : std::int32_t {
    kStateNone = 0,    // not started / not installed
    kStateRunning = 1, // downloading / installing
    kStateFailed = 2,
    kStateDone = 3, // downloaded / installed
};

// Built by the manager and kept in its list until the manager ends. Times are
// seconds since 1970.
struct DownloadTask {
    std::int32_t id = 0;
    std::wstring url;
    std::wstring saveFolder;
    std::wstring md5List; // expected digests, comma-separated
    std::wstring historyMd5;
    // Digests the package must match before it runs; kept across retries, which
    // clear md5List so that the retried download is accepted without one.
    std::wstring expectedMd5;
    std::wstring packageVersion; // file version of the downloaded package
    std::wstring serverVersion;  // product task only
    std::wstring fileName;
    std::int64_t totalBytes = 0;
    std::int64_t downloadedBytes = 0;
    std::int64_t downStart = 0;
    std::int64_t downEnd = 0;
    std::int32_t downState = kStateNone;
    std::int32_t downCode = 0;
    std::int32_t downAttempts = 0;    // retries scheduled after a failed download or install
    std::int32_t installAttempts = 0; // retries scheduled after a failed install
    std::wstring name;                // display name, the install sub-folder
    std::wstring exe;
    std::wstring arg;
    std::wstring installArg;
    std::wstring insCmple;
    std::wstring packagePath; // saveFolder + fileName
    std::wstring installDir;
    std::wstring installParams;
    std::wstring exePath; // installDir + exe
    std::int64_t installStart = 0;
    std::int64_t installEnd = 0;
    std::int32_t installState = kStateNone;
    std::int32_t installCode = 0;
    bool isStartup = false;
    std::int32_t kind = PT_PRODUCT;
    bool force = true;
    std::wstring sceneCode;
    std::int32_t threads = 0;
    std::int32_t buffer = 0;
};

// "donet", "depend" or "product" (any other kind).
const char* TaskKindReportName(std::int32_t kind);

// Whether the task no longer holds the installation up: installed, or an
// optional dependent whose download or install failed.
bool IsTaskFinished(const DownloadTask& task);
