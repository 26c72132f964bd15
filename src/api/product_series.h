// Tells the maker which product this client is installing, once the local
// configuration is loaded.
#pragma once

#include <string>

// {"product_id":<digits>, "client_sign":"<serial>"} posted to "/v1/product/series"
// with a reporter token (version "1.1.1"), falling back to the second host on a
// non-zero code. True when the answer's code is 0; failures are only logged.
bool PostProductSeries(const std::string& productId, const std::string& clientSerial);

// The body as it is sent: the product id's decimal number, and the serial as a
// JSON string (so a serial that holds a quote cannot change the object).
std::string ProductSeriesBody(const std::string& productId, const std::string& clientSerial);
