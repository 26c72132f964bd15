// The CA bundle from the test variable ZEL_CA_BUNDLE, in builds that honour it.
#include "platform/tls_trust.h"

#include "platform/test_seams.h"

std::string TrustedCaBundle() {
    return TestSeamVariable("ZEL_CA_BUNDLE");
}
