// The maker server address of a test build's product document. The test build
// zel-e2e embeds a product document whose addresses begin with the placeholder
// "@ZEL_E2E_MAKER@"; in builds with test seams the placeholder becomes the value
// of ZEL_E2E_MAKER, which must be a loopback base "http://127.0.0.1:PORT", so
// that tests running side by side each reach the maker server they started.
// The shipped product document holds no placeholder, and a build without test
// seams never reads the variable: its server host is the one it was built with.
#pragma once

#include <string>

inline constexpr char kMakerPlaceholder[] = "@ZEL_E2E_MAKER@";

// True for "http://127.0.0.1:PORT" with PORT 1 to 65535 written without a
// leading zero, and nothing else.
bool IsLoopbackMakerBase(const std::string& base);

// The document with every placeholder replaced by base; unchanged when base is
// not a loopback base.
std::string FillMakerPlaceholder(const std::string& document, const std::string& base);

// FillMakerPlaceholder with ZEL_E2E_MAKER (empty, so nothing changes, in builds
// without test seams).
std::string FillMakerPlaceholderFromTestSeam(const std::string& document);
