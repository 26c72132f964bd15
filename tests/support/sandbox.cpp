// Test sandboxes and small file helpers.
#include "tests/support/sandbox.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

CSandbox::CSandbox(bool exportRoot) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zel-test-XXXXXX";
    // mkdtemp replaces the six X characters in place, so pattern then holds the path of the
    // created folder; an empty TMPDIR counts as unset, and failure aborts the whole test program.
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    root_ = pattern;
    // mkdtemp creates the folder with mode 0700; widening it to 0755 lets processes of other users
    // enter and read it.
    std::filesystem::permissions(root_, std::filesystem::perms(0755));
    if (exportRoot) {
        // The earlier value is kept for the destructor to restore, and hadPreviousRoot_ tells an
        // unset variable apart from one set to an empty string.
        const char* previous = std::getenv("ZEL_ROOT");
        hadPreviousRoot_ = previous != nullptr;
        previousRoot_ = previous ? previous : "";
        ::setenv("ZEL_ROOT", root_.c_str(), 1);
        exported_ = true;
    }
}

CSandbox::~CSandbox() {
    if (exported_) {
        if (hadPreviousRoot_) {
            ::setenv("ZEL_ROOT", previousRoot_.c_str(), 1);
        } else {
            ::unsetenv("ZEL_ROOT");
        }
    }
    std::error_code ignored;
    // The error_code overload keeps a folder that is already gone or cannot be removed from
    // throwing out of the destructor.
    std::filesystem::remove_all(root_, ignored);
}

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A file that could not be opened gives nothing to copy, so the result is an empty string
    // rather than an exception.
    out << in.rdbuf();
    return out.str();
}

void WriteFileText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

bool WaitForFileText(const std::string& path, const std::string& text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ReadFileText(path).find(text) != std::string::npos) {
            return true;
        }
        // Polls every 20 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last check after the deadline, so a timeout of 0 or text written during the final sleep
    // still counts.
    return ReadFileText(path).find(text) != std::string::npos;
}
