// Which certificate authorities HTTPS exchanges trust.
#pragma once

#include <string>

// The CA bundle file that replaces the system's trust store, or empty for the
// system's own. Tests name their own CA through ZEL_CA_BUNDLE (ignored in
// builds without test seams).
std::string TrustedCaBundle();
