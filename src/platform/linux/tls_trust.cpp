// The CA bundle from the test variable ZEL_CA_BUNDLE.
#include "platform/tls_trust.h"

#include <cstdlib>

std::string TrustedCaBundle() {
    const char* bundle = std::getenv("ZEL_CA_BUNDLE");
    return bundle != nullptr ? std::string(bundle) : std::string();
}
