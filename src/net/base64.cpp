// Base64 encoding.
#include "net/base64.h"

#include <utility>

// Each full group of three bytes becomes four characters, and a trailing one or two bytes become
// one padded group, so the output is always 4 * ceil(n / 3) characters; empty input gives an empty
// string.
std::string Base64Encode(std::string_view bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // This reserves the exact output length: for 5 bytes, (5 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes are packed big-endian into 24 bits; the unsigned char casts keep bytes above
        // 0x7F from sign-extending into the high bits.
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        out.push_back(alphabet[v & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) {
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        }
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        // One leftover byte fills only two characters, followed by two "="; two leftover bytes
        // fill three characters and one "=". For "M" (0x4D), v = 0x4D0000 gives sextets 19 and 16,
        // so the result is "TQ==".
        out.push_back(rest == 2 ? alphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

namespace {

// The six-bit value of an alphabet character, -1 for anything else ("=" included).
int SextetOf(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

} // namespace

// The bytes are built in a local string and moved into bytes only at the end, so every early
// return leaves bytes empty as cleared here; empty text succeeds with no bytes.
bool Base64Decode(std::string_view text, std::string& bytes) {
    bytes.clear();
    if (text.size() % 4 != 0) {
        return false;
    }
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding: "xx==" or "xxx=", and only in the last group.
        std::size_t padding = 0;
        if (last && text[i + 3] == '=') {
            // If "=" stands third but not fourth, padding stays 0, and the "=" then fails in
            // SextetOf below.
            padding = text[i + 2] == '=' ? 2 : 1;
        }
        unsigned v = 0;
        // Only the characters before the padding are read; any "=" among them, or any character
        // outside the alphabet, makes SextetOf return -1.
        for (std::size_t k = 0; k < 4 - padding; ++k) {
            const int sextet = SextetOf(text[i + k]);
            if (sextet < 0) {
                return false;
            }
            v = (v << 6) | static_cast<unsigned>(sextet);
        }
        v <<= 6 * padding;
        // For example, "TR==" carries a 1 in the low bits of its second sextet, past the single
        // decoded byte, so it is rejected while "TQ==" is accepted.
        if ((padding == 1 && (v & 0xFF) != 0) || (padding == 2 && (v & 0xFFFF) != 0)) {
            return false; // bits beyond the last byte must be zero
        }
        out.push_back(static_cast<char>((v >> 16) & 0xFF));
        // Two "=" give one byte, one "=" gives two bytes, and no padding gives three.
        if (padding < 2) {
            out.push_back(static_cast<char>((v >> 8) & 0xFF));
        }
        if (padding < 1) {
            out.push_back(static_cast<char>(v & 0xFF));
        }
    }
    bytes = std::move(out);
    return true;
}
