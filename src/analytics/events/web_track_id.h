// The product web site's tracking id for this run: asked from the site, made
// locally when the site gives none.
#pragma once

#include <cstddef>
#include <string>

// GETs base + "/api/v1/prodweb/trk?pid=" + productId + "&os=Linux" (base: the
// product web site, ZEL_WEBTRACK_URL). An answer holding "code":0 gives the text
// of its "data" member; any other answer, or none, gives the MD5 (32 lower-case
// hex digits) of productId + "_" + seconds since 1970 + "_" + a random number.
// The id is stored in the track report (SetWebTrackId) and returned.
std::wstring FetchWebTrackId(const std::wstring& productId);

// The longest id taken from the site.
inline constexpr std::size_t kMaxWebTrackIdLength = 128;

// The id an answer carries, or empty when the answer is not a success with a
// non-empty "data" text of at most kMaxWebTrackIdLength letters, digits, "-",
// "_" and ".".
std::string WebTrackIdOfAnswer(const std::string& answer);
