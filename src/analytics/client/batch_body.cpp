// gzip (zlib), base64 and percent-encoding of a batch.
#include "analytics/client/batch_body.h"

#include <algorithm>
#include <string>
#include <zlib.h>

#include "analytics/client/client_diagnostics.h"
#include "net/base64.h"
#include "platform/text_convert.h"

namespace qm_analytics {

namespace {
// The stack buffer deflate writes into on each call; its contents are appended to the result after
// every round.
constexpr std::size_t kChunkBytes = 32768;
}

bool GzipCompress(std::string_view text, std::string& compressed) {
    compressed.clear();
    z_stream stream{};
    // Window bits 31 is 15 plus 16, which tells zlib to write a gzip header and trailer instead of
    // a zlib wrapper.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        WriteDiagnostic("deflateInit2 failed while compressing.\n");
        return false;
    }
    // zlib's input pointer is not const-qualified but is only read. The input
    // is handed over in pieces that fit its 32-bit counter.
    std::size_t offset = 0;
    char chunk[kChunkBytes];
    int result = Z_OK;
    do {
        if (stream.avail_in == 0 && offset < text.size()) {
            // Pieces of at most 2^30 bytes keep avail_in within uInt. A new piece is handed over
            // only once zlib has taken all of the previous one.
            const std::size_t piece = std::min<std::size_t>(text.size() - offset, 1u << 30);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + offset));
            stream.avail_in = static_cast<uInt>(piece);
            offset += piece;
        }
        // Z_FINISH is passed only once the last piece is handed over. For empty text, offset
        // already equals size, so the first call finishes the stream. deflate returns Z_OK while
        // it still has output and Z_STREAM_END once the stream is complete.
        const int flush = offset == text.size() ? Z_FINISH : Z_NO_FLUSH;
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        result = deflate(&stream, flush);
        compressed.append(chunk, sizeof chunk - stream.avail_out);
    } while (result == Z_OK);
    if (result != Z_STREAM_END) {
        WriteDiagnostic("Exception during zlib compression: (" + std::to_string(result) + ") " +
                        (stream.msg != nullptr ? stream.msg : "") + "\n");
        deflateEnd(&stream);
        // Cleared so a caller never sees part of a stream.
        compressed.clear();
        return false;
    }
    deflateEnd(&stream);
    return true;
}

std::string PercentEncode(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (plain) {
            out.push_back(c);
        } else {
            // A space becomes "%20", and the base64 characters "+", "/" and "=" become "%2B",
            // "%2F" and "%3D".
            AppendPercentEscaped(out, byte);
        }
    }
    return out;
}

bool EncodeBatchBody(std::string_view arrayText, std::string& body) {
    body.clear();
    std::string compressed;
    if (!GzipCompress(arrayText, compressed)) {
        return false;
    }
    // Percent-encoding keeps base64's "+", "/" and "=" from being read as form syntax in the body.
    body = "data_list=" + PercentEncode(Base64Encode(compressed)) + "&gzip=1";
    return true;
}

} // namespace qm_analytics
