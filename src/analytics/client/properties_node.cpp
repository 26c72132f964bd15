// Property setters with the string checks.
#include "analytics/client/properties_node.h"

#include "analytics/client/client_diagnostics.h"
#include "analytics/client/record_validation.h"

namespace qm_analytics {

void PropertiesNode::SetInt(std::string_view key, std::int64_t value) {
    Put(key, value);
}

bool PropertiesNode::SetString(std::string_view key, std::string_view value) {
    const char* problem = nullptr;
    // Length is checked first, so a string that is both too long and invalid UTF-8 is reported as
    // too long. The diagnostic line carries the whole value.
    if (value.size() > kMaxStringBytes) {
        problem = "' is too long, value: ";
    } else if (!IsValidUtf8(value)) {
        problem = "' is not valid UTF-8 string, value: ";
    }
    if (problem != nullptr) {
        std::string line = "String property '";
        line.append(key).append(problem).append(value).push_back('\n');
        WriteDiagnostic(line);
        return false;
    }
    Put(key, std::string(value));
    return true;
}

void PropertiesNode::SetObject(std::string_view key, const utils::ObjectNode& object) {
    // The object is copied into an immutable shared node, so later changes to object do not reach
    // this property.
    Put(key, std::make_shared<const utils::ObjectNode>(object));
}

} // namespace qm_analytics
