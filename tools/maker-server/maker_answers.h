// The scripted answers of the maker server's routes: per route a queue of
// answers, each used for its number of requests, and the script file that fills it.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "tools/maker-server/maker_server.h"

class CMakerAnswers {
public:
    void Set(const std::string& route, MakerAnswer answer);
    void Add(const std::string& route, MakerAnswer answer);
    void Clear();

    // The answer for the next request of route (counting one use of it); the
    // normal answer when nothing is scripted or every scripted answer is used up.
    MakerAnswer Take(const std::string& route);

    // Appends the answers of a script file: a JSON array of objects
    // {"route":"/sa","mode":"status","status":500,"code":0,"delay_ms":0,"body":"...","times":2};
    // "route" and "mode" are required. Nothing is added when the file is unreadable or invalid.
    bool LoadScript(const std::string& path, std::string& error);

    // The route key of a path: without a trailing "/" (the root stays "/").
    static std::string RouteKey(const std::string& path);
    static const char* ModeName(MakerAnswer::Mode mode);

private:
    std::mutex lock_;
    std::map<std::string, std::deque<MakerAnswer>> answers_;
};
