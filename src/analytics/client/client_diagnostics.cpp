// Diagnostics on the standard error stream.
#include "analytics/client/client_diagnostics.h"

#include <cstdio>

namespace qm_analytics {

void WriteDiagnostic(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace qm_analytics
