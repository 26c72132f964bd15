// libcurl codes mapped to download results.
#include "download/transfer_result.h"

#include <curl/curl.h>

#include "download/download_types.h"

namespace ns_ZOR {

// Only these three codes count as TLS failures. The check runs only in the default branch of
// ResultForCurlCode, so a code listed there with its own case never reaches it.
bool IsTlsFailure(int curlCode) {
    return curlCode == CURLE_SSL_CONNECT_ERROR || curlCode == 51 || curlCode == CURLE_PEER_FAILED_VERIFICATION;
}

int ResultForCurlCode(int curlCode) {
    switch (curlCode) {
    case CURLE_OK:
    case CURLE_WRITE_ERROR:
    case CURLE_ABORTED_BY_CALLBACK:
        return kResultOk;
    case CURLE_COULDNT_RESOLVE_HOST:
        return kResultDnsFailed;
    case CURLE_COULDNT_CONNECT:
        return kResultConnectFailed;
    case CURLE_OPERATION_TIMEDOUT:
        return kResultTimeout;
    case CURLE_RANGE_ERROR:
    case CURLE_RECV_ERROR:
        return kResultReceiveFailed;
    case CURLE_SEND_ERROR:
        return kResultSendFailed;
    case CURLE_TOO_MANY_REDIRECTS:
        return kResultTooManyRedirects;
    case CURLE_GOT_NOTHING:
        return kResultServerClosed;
    default:
        // Any code without its own case ends up here. For example, CURLE_COULDNT_CONNECT has a
        // case and gives kResultConnectFailed, while an unlisted code that is not a TLS failure
        // gives kResultOtherCurlError.
        return IsTlsFailure(curlCode) ? kResultSslFailed : kResultOtherCurlError;
    }
}

} // namespace ns_ZOR
