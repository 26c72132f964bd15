// Sending a batch to the first server that accepts it.
#include "analytics/client/batch_sender.h"

#include "analytics/client/client_diagnostics.h"
#include "analytics/client/http_post_client.h"

namespace qm_analytics {

bool BatchSender::Send(const std::string& body) const {
    const HttpPostClient client;
    HttpAnswer last;
    for (const std::string& url : urls_) {
        last = client.Post(url, body);
        if (last.status == 200) {
            return true;
        }
    }
    WriteDiagnostic("QmAnalytics SDK send failed: " + last.body + "\n");
    return false;
}

} // namespace qm_analytics
