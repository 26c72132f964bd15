// Standard base64 (RFC 4648 alphabet, "=" padding).
#pragma once

#include <string>
#include <string_view>

std::string Base64Encode(std::string_view bytes);

// Strict decoding: the text is whole groups of four from the standard alphabet,
// "=" only as the padding of the last group, no white space or line breaks, and
// the unused bits of a padded group are zero (so each byte sequence has exactly
// one accepted text). Returns false and leaves bytes empty on anything else.
bool Base64Decode(std::string_view text, std::string& bytes);
