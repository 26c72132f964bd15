// Reading the maker API's answers: a JSON object whose integer member "code" is
// 0 on success and whose "data" member holds the payload.
#pragma once

#include <cstddef>
#include <string>

class CJsonDoc;

// The longest answer that is read. The API's answers are a few hundred bytes (a
// token, an upload's record, an offer's two texts), while the tree of a JSON
// text costs far more memory than the text: an answer of 4 MiB of small values
// would take close to 1 GiB. A longer answer is not parsed and counts as failed.
inline constexpr std::size_t kMaxApiAnswerBytes = 64 * 1024;

// The answer's integer "code"; -1 when the answer is not a JSON object (or is
// longer than kMaxApiAnswerBytes) or its "code" is missing or not an integer. A
// code beyond the int range is kept non-zero (saturated), so it can never pass
// for success.
int AnswerCode(const std::string& answer);

// A copy of the answer's member as a document, only when that member is an object.
bool AnswerObject(const std::string& answer, const std::string& member, CJsonDoc& object);

// The text member "text" of the object member "object" of the answer; empty when
// either is missing or of another kind.
std::string AnswerObjectText(const std::string& answer, const std::string& object, const std::string& text);

// The answer's own text member (such as "msg"); empty when it is missing or of another kind.
std::string AnswerText(const std::string& answer, const std::string& member);

// text as a JSON string literal, quotes included.
std::string JsonQuoted(const std::string& text);
