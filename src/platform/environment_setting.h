// Settings the process reads from its environment (build-time defaults that a
// variable of the same name replaces).
#pragma once

#include <string>

// The value of the environment variable name; false (value untouched) when it is not set.
bool GetEnvironmentSetting(const char* name, std::string& value);
