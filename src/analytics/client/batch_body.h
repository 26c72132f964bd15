// The HTTP body of one batch of records: gzip, base64 and percent-encoding.
#pragma once

#include <string>
#include <string_view>

namespace qm_analytics {

// Compresses text into the gzip format (zlib, level 9, window bits 31, memory
// level 8, 32 KiB output chunks). False, with a line on standard error, when
// zlib fails.
bool GzipCompress(std::string_view text, std::string& compressed);

// Every byte but A-Z, a-z, 0-9, "-", ".", "_" and "~" becomes "%" and two
// upper-case hexadecimal digits.
std::string PercentEncode(std::string_view text);

// body = "data_list=" + PercentEncode(base64(gzip(arrayText))) + "&gzip=1".
// False when compression fails.
bool EncodeBatchBody(std::string_view arrayText, std::string& body);

} // namespace qm_analytics
