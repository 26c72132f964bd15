// Linux backend of environment settings: getenv.
#include "platform/environment_setting.h"

#include <cstdlib>

// False for a null name or an unset variable; a variable set to empty gives true and an empty
// value.
bool GetEnvironmentSetting(const char* name, std::string& value) {
    const char* text = name != nullptr ? std::getenv(name) : nullptr;
    if (text == nullptr) {
        return false;
    }
    value = text;
    return true;
}
