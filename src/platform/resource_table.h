// The executable's embedded resources: byte arrays keyed by (type, id) that the
// build compiles in (see zel_add_resources) and registers at start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

struct ResourceEntry {
    const char* type;
    int id;
    const unsigned char* begin;
    const unsigned char* end;
};

// A static object of this type registers a table of entries; the table must
// outlive the process (generated tables are static constants).
class CResourceRegistration {
public:
    CResourceRegistration(const ResourceEntry* entries, std::size_t count);
};

// The bytes of resource (type, id); an empty span when there is none.
// Types compare case-insensitively, as resource types do.
std::span<const std::uint8_t> FindResource(std::string_view type, int id);
