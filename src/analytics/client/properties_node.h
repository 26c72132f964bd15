// The property set of one analytics event, with the checks a value must pass
// before it is stored.
#pragma once

#include <cstdint>
#include <string_view>

#include "analytics/client/object_node.h"

namespace qm_analytics {

class PropertiesNode : public utils::ObjectNode {
public:
    // 32-bit and 64-bit values alike are stored as 64-bit.
    void SetInt(std::string_view key, std::int64_t value);
    // Stored only when value is at most kMaxStringBytes long and valid UTF-8
    // (IsValidUtf8); otherwise one line on standard error and nothing stored.
    // Returns whether the value was stored.
    bool SetString(std::string_view key, std::string_view value);
    // Stores a copy of object.
    void SetObject(std::string_view key, const utils::ObjectNode& object);

    static constexpr std::size_t kMaxStringBytes = 8192;
};

} // namespace qm_analytics
