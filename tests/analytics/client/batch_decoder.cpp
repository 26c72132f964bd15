// Decoding helpers for the analytics client tests.
#include "tests/analytics/client/batch_decoder.h"

#include <regex>
#include <zlib.h>

// Only a '%' followed by two upper-case hex digits is decoded, and every other byte, '+' included,
// is copied as it is. Example: "a%2Bb" gives "a+b", while "a%2bb" or a trailing "%4" gives
// nullopt.
std::optional<std::string> PercentDecodeForTest(std::string_view text) {
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1; // lower-case hex is not what the client writes
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(high * 16 + low));
        // Skips both digits; the loop's ++i then moves past the second one.
        i += 2;
    }
    return out;
}

// Turns each group of four characters into three bytes, one fewer per '=', and '=' counts only as
// the third or fourth character of the last group. Example: "QQ==" builds 16<<18 | 16<<12, whose
// top byte is 65, so the result is "A".
std::optional<std::string> Base64DecodeForTest(std::string_view text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        unsigned value = 0;
        int padding = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Shifting for '=' as well keeps the six-bit slots in place, so the byte extraction
            // below works the same for padded groups.
            value <<= 6;
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                ++padding;
                continue;
            }
            // A real character after '=', as in "QQ=A", fails.
            if (padding > 0) {
                return std::nullopt;
            }
            const auto position = alphabet.find(c);
            if (position == std::string::npos) {
                return std::nullopt;
            }
            value |= static_cast<unsigned>(position);
        }
        out.push_back(static_cast<char>((value >> 16) & 0xFF));
        if (padding < 2)
            out.push_back(static_cast<char>((value >> 8) & 0xFF));
        if (padding < 1)
            out.push_back(static_cast<char>(value & 0xFF));
    }
    return out;
}

// Window bits 31 (15 plus 16) makes zlib accept only the gzip wrapper. Output is appended one 16
// KiB chunk per inflate call until the stream ends or fails.
std::optional<std::string> GunzipForTest(std::string_view bytes) {
    z_stream stream{};
    if (inflateInit2(&stream, 31) != Z_OK) {
        return std::nullopt;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    std::string out;
    char chunk[16384];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - stream.avail_out);
        // Z_BUF_ERROR with all input used means the data was cut short. Breaking ends the loop,
        // and the check below then returns nullopt.
        if (result == Z_BUF_ERROR && stream.avail_in == 0) {
            break;
        }
    }
    const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!whole) {
        return std::nullopt;
    }
    return out;
}

// A body of exactly "data_list=&gzip=1" passes the framing check and decodes to empty text at both
// middle layers. GunzipForTest then refuses it.
std::optional<std::string> DecodeBatchBodyForTest(std::string_view body) {
    const std::string_view prefix = "data_list=";
    const std::string_view suffix = "&gzip=1";
    if (body.size() < prefix.size() + suffix.size() || body.substr(0, prefix.size()) != prefix ||
        body.substr(body.size() - suffix.size()) != suffix) {
        return std::nullopt;
    }
    const auto base64 = PercentDecodeForTest(body.substr(prefix.size(), body.size() - prefix.size() - suffix.size()));
    if (!base64) {
        return std::nullopt;
    }
    const auto gzip = Base64DecodeForTest(*base64);
    if (!gzip) {
        return std::nullopt;
    }
    return GunzipForTest(*gzip);
}

// Nested objects stay inside their top-level record, and elements that are not objects are
// skipped. Example: "[{"a":{"b":1}},1,{}]" yields {"a":{"b":1}} and {}.
std::vector<std::string> SplitRecordsForTest(std::string_view array) {
    std::vector<std::string> records;
    if (array.size() < 2 || array.front() != '[' || array.back() != ']') {
        return records;
    }
    int depth = 0;
    bool inString = false;
    std::size_t start = 0;
    for (std::size_t i = 1; i + 1 < array.size(); ++i) {
        const char c = array[i];
        if (inString) {
            // Skips the escaped character, so an escaped quote does not end the string.
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{') {
            if (depth++ == 0) {
                start = i;
            }
        } else if (c == '}') {
            if (--depth == 0) {
                records.emplace_back(array.substr(start, i - start + 1));
            }
        }
    }
    return records;
}

// The pattern needs exactly 13 digits followed by ',' or '}', so a 12-digit time gives an empty
// result. Only the first match changes: {"time":1234567890123,"a":1} becomes {"time":0,"a":1}.
std::string WithoutTimeForTest(const std::string& record) {
    static const std::regex time("\"time\":[0-9]{13}(,|\\})");
    if (!std::regex_search(record, time)) {
        return std::string();
    }
    return std::regex_replace(record, time, "\"time\":0$1", std::regex_constants::format_first_only);
}
