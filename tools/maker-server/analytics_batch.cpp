// Decoding of analytics batch bodies: form field, base64, gzip, JSON.
#include "tools/maker-server/analytics_batch.h"

#include <zlib.h>

#include "net/base64.h"
#include "tools/maker-server/json_values.h"

namespace {

// Gives the value of one hex digit in either case, and -1 for anything else so the caller can
// reject the escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

// Example: "a+b%2Fc" decodes to "a b/c". Because out is cleared first, a false return can leave
// partly decoded text in it.
bool CAnalyticsBatch::FormDecode(const std::string& text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // A '%' needs two more characters: in "%4" (size 2, i 0), i + 2 is 2, which is not
            // below the size, so it fails.
            if (i + 2 >= text.size()) {
                return false;
            }
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high < 0 || low < 0) {
                return false;
            }
            out.push_back(static_cast<char>(high * 16 + low));
            // This skips both digits, and the loop's ++i then moves past the escape.
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return true;
}

bool CAnalyticsBatch::Gunzip(const std::string& compressed, std::string& out, std::string& error) {
    out.clear();
    z_stream stream{};
    // Window bits 31 (15 plus 16) make zlib accept only a gzip wrapper, not raw deflate or zlib
    // data.
    if (inflateInit2(&stream, 31) != Z_OK) {
        error = "inflateInit2 failed";
        return false;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    char chunk[32768];
    int result = Z_OK;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof(chunk);
        result = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = sizeof(chunk) - stream.avail_out;
        // The limit is checked before appending, so out never grows past kMaxBatchText.
        if (out.size() + produced > kMaxBatchText) {
            inflateEnd(&stream);
            error = "gzip: the batch inflates to more than " + std::to_string(kMaxBatchText) + " bytes";
            return false;
        }
        out.append(chunk, produced);
        // Z_STREAM_END ends the loop on success; any error code ends it too and is sorted out
        // after the loop.
        if (result != Z_OK) {
            break;
        }
        // If all input is used and output room is left, zlib cannot make more progress. This is
        // taken as truncation so the loop does not spin; a full chunk instead loops again, because
        // output may still be pending.
        if (stream.avail_in == 0 && stream.avail_out != 0) {
            result = Z_BUF_ERROR; // all input taken and the stream has not ended
            break;
        }
    }
    const bool ended = result == Z_STREAM_END;
    const bool trailing = stream.avail_in != 0;
    // Read before inflateEnd releases the stream.
    const std::string message = stream.msg != nullptr ? stream.msg : std::to_string(result);
    inflateEnd(&stream);
    if (!ended) {
        // Running out of input (Z_OK or Z_BUF_ERROR without an end) is reported as truncation;
        // other codes report zlib's message or the bare code number.
        error = "gzip: " + (result == Z_BUF_ERROR || result == Z_OK ? std::string("truncated stream") : message);
        return false;
    }
    // Anything left after the end, such as a second gzip member, is refused.
    if (trailing) {
        error = "gzip: bytes after the end of the stream";
        return false;
    }
    return true;
}

// All state is reset first so a failure keeps nothing from an earlier body. The steps run in
// order: split the fields, form-decode, base64, optionally gunzip, then parse the JSON.
bool CAnalyticsBatch::Decode(const std::string& body) {
    text_.clear();
    records_.reset();
    error_.clear();
    gzip_.clear();
    std::string dataList;
    bool found = false;
    std::size_t start = 0;
    // The <= makes the text after the last '&' a field too, even an empty body; setting start to
    // size + 1 ends the loop.
    while (start <= body.size()) {
        std::size_t amp = body.find('&', start);
        if (amp == std::string::npos) {
            amp = body.size();
        }
        const std::string field = body.substr(start, amp - start);
        start = amp + 1;
        const std::size_t equals = field.find('=');
        const std::string name = field.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : field.substr(equals + 1);
        // Only the first data_list is used, and later ones are ignored. Each gzip field overwrites
        // gzip_, so the last one wins, and a field with no '=' has an empty value.
        if (name == "data_list" && !found) {
            found = true;
            if (!FormDecode(value, dataList)) {
                error_ = "data_list: malformed percent-encoding";
                return false;
            }
        } else if (name == "gzip" && !FormDecode(value, gzip_)) {
            error_ = "gzip: malformed percent-encoding";
            return false;
        }
    }
    if (!found) {
        error_ = "no data_list field";
        return false;
    }
    std::string bytes;
    if (!Base64Decode(dataList, bytes)) {
        error_ = "data_list: not strict base64";
        return false;
    }
    // Only the exact value "1" means compressed; anything else takes the base64 bytes as the JSON
    // text.
    if (gzip_ == "1") {
        if (!Gunzip(bytes, text_, error_)) {
            return false;
        }
    } else {
        text_ = std::move(bytes);
    }
    records_ = ParseJsonText(text_);
    // JSON that does not parse, or is not an array, leaves Records() null.
    if (!records_ || records_->kind != CJsonNode::Kind::Array) {
        records_.reset();
        error_ = "the batch is not a JSON array";
        return false;
    }
    return true;
}
