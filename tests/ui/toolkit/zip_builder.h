// Builds a ZIP archive in memory for the toolkit's tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ZipMember {
    std::string name;
    std::string data;
    bool store = false; // stored rather than deflated
};

std::vector<std::uint8_t> BuildZip(const std::vector<ZipMember>& members);
