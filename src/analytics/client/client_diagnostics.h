// Where the analytics client's diagnostics go: the standard error stream, never
// the log file.
#pragma once

#include <string_view>

namespace qm_analytics {

// Writes text to standard error as it is (the caller adds any line end).
void WriteDiagnostic(std::string_view text);

} // namespace qm_analytics
