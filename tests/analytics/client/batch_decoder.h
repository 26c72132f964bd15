// Test-side decoding of analytics batch bodies, written independently of the
// client's encoder: percent-decoding, base64 and gunzip.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

std::optional<std::string> PercentDecodeForTest(std::string_view text);
std::optional<std::string> Base64DecodeForTest(std::string_view text);
// Inflates one gzip member (window bits 31); nullopt unless it ends exactly at the end.
std::optional<std::string> GunzipForTest(std::string_view bytes);
// "data_list=<...>&gzip=1" back to the array text; nullopt when any layer is broken.
std::optional<std::string> DecodeBatchBodyForTest(std::string_view body);

// Splits a batch array "[r1,r2,...]" of records that are JSON objects into the
// record texts (brace and string aware).
std::vector<std::string> SplitRecordsForTest(std::string_view array);

// A record with its "time":<digits> value replaced by "time":0, so that texts
// can be compared byte for byte; empty when there is no such field.
std::string WithoutTimeForTest(const std::string& record);
