// The download results a connection's libcurl codes stand for.
#pragma once

namespace ns_ZOR {

// The download result of a connection's libcurl code; 0 for success, a write
// refused by the range end (23) and a transfer stopped by its callbacks (42).
int ResultForCurlCode(int curlCode);

// A TLS handshake or certificate failure: retrying will not make it go away.
bool IsTlsFailure(int curlCode);

} // namespace ns_ZOR
