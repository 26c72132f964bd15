// Test variables read from the environment, only in builds with test seams.
#include "platform/test_seams.h"

#include <cstdlib>

bool TestSeamsEnabled() {
#if ZEL_TEST_SEAMS
    return true;
#else
    return false;
#endif
}

std::string TestSeamVariable(const char* name) {
    if (!TestSeamsEnabled()) {
        return {};
    }
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}
