// Faults found in skin files and texts (bad values, missing images, broken
// markup): each distinct fault is logged once per process, so a window that
// redraws a broken image does not flood the log.
#pragma once

#include <string>

class CSkinFaults {
public:
    // Logs "[WARN] skin: <where>: <what>" the first time this pair is seen.
    // Returns true when it was logged now.
    static bool Report(const std::wstring& where, const std::wstring& what);
    // How many distinct faults were reported (tests).
    static int Count();

    // While one lives on a thread, faults reported there name the file being
    // read before their own place ("skin.xml: Button 'btn_ok'").
    class CScope {
    public:
        explicit CScope(const std::wstring& source);
        ~CScope();
        CScope(const CScope&) = delete;
        CScope& operator=(const CScope&) = delete;

    private:
        const std::wstring* previous_;
    };
};
