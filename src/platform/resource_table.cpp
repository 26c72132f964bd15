// Process-wide table of registered resources.
#include "platform/resource_table.h"

#include <mutex>
#include <vector>

namespace {

// The table holds spans that point into the registered arrays without copying them, so each array
// must stay valid for as long as FindResource may be called. The mutex serialises registrations
// made by static constructors against concurrent lookups.
struct Table {
    std::mutex lock;
    std::vector<std::span<const ResourceEntry>> blocks;
};

Table& GetTable() {
    static Table table; // built on first use, so registration order does not matter
    return table;
}

// Folds only ASCII A–Z, so "RCDATA" matches "rcdata"; any other byte must be equal, and texts of
// different lengths never match.
bool SameType(std::string_view a, const char* b) {
    const std::string_view bv(b);
    if (a.size() != bv.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(bv[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

CResourceRegistration::CResourceRegistration(const ResourceEntry* entries, std::size_t count) {
    Table& table = GetTable();
    std::lock_guard<std::mutex> guard(table.lock);
    table.blocks.emplace_back(entries, count);
}

// Searches blocks in registration order and entries in table order, so when two entries share
// (type, id), the first one registered wins. Its size is end minus begin.
std::span<const std::uint8_t> FindResource(std::string_view type, int id) {
    Table& table = GetTable();
    std::lock_guard<std::mutex> guard(table.lock);
    for (const auto& block : table.blocks) {
        for (const ResourceEntry& entry : block) {
            if (entry.id == id && SameType(type, entry.type)) {
                return {reinterpret_cast<const std::uint8_t*>(entry.begin),
                        static_cast<std::size_t>(entry.end - entry.begin)};
            }
        }
    }
    return {};
}
