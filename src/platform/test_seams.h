// Variables through which tests move the system's locations and its trust
// (ZEL_ROOT, ZEL_CA_BUNDLE, ZEL_HOSTS_FILE). A build configured with
// -DZEL_TEST_SEAMS=OFF, as a packager's should be, ignores them.
#pragma once

#include <string>

// True in builds that honour the test variables.
bool TestSeamsEnabled();

// The value of a test variable; empty when it is unset or the build ignores it.
std::string TestSeamVariable(const char* name);
