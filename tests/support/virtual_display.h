// An X server of the test's own (Xvfb, 24-bit colour, no TCP): windows of
// other tests running at the same time, and the pointer they move, never
// reach it, and screenshots have the same depth on every machine.
#pragma once

#include <string>

class CVirtualDisplay {
public:
    CVirtualDisplay() = default;
    ~CVirtualDisplay(); // ends the server
    CVirtualDisplay(const CVirtualDisplay&) = delete;
    CVirtualDisplay& operator=(const CVirtualDisplay&) = delete;

    // Starts Xvfb with a free display number; false with error when it cannot.
    bool Start(int width, int height, std::string& error);
    // ":N"; empty before Start.
    const std::string& Name() const { return name_; }

private:
    int pid_ = -1;
    std::string name_;
};
