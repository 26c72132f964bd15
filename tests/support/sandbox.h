// A private folder per test binary (and per test when asked), named by ZEL_ROOT,
// so the platform layer never touches the real machine.
#pragma once

#include <string>

class CSandbox {
public:
    // Creates a fresh folder under $TMPDIR (or /tmp) and, with exportRoot, points ZEL_ROOT at it.
    explicit CSandbox(bool exportRoot = true);
    ~CSandbox(); // removes the folder and restores ZEL_ROOT
    CSandbox(const CSandbox&) = delete;
    CSandbox& operator=(const CSandbox&) = delete;

    const std::string& Root() const { return root_; }
    std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

private:
    std::string root_;
    std::string previousRoot_;
    bool hadPreviousRoot_ = false;
    bool exported_ = false;
};

// Reads a whole file; empty when it cannot be read.
std::string ReadFileText(const std::string& path);
// Writes a file, creating its folders.
void WriteFileText(const std::string& path, const std::string& text);
// Polls until the file contains the text or the time is up.
bool WaitForFileText(const std::string& path, const std::string& text, int timeoutMs);
