// One analytics batch as it arrives: a form body "data_list=<percent-encoded
// base64 of the gzip of a JSON array of records>&gzip=1", decoded back to records.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "common/json_node.h"

class CAnalyticsBatch {
public:
    // A gzip member inflating to more than this is refused.
    static constexpr std::size_t kMaxBatchText = 16 * 1024 * 1024;

    // Decodes body; on success text holds the batch's JSON array text as it was
    // compressed and records its parsed array. On failure error says which step failed.
    bool Decode(const std::string& body);

    const std::string& Text() const { return text_; }
    const CJsonNode* Records() const { return records_.get(); }
    const std::string& Error() const { return error_; }
    // The value of the form field "gzip" ("1": the data is gzip-compressed).
    const std::string& Gzip() const { return gzip_; }

    // Form decoding of one field: "+" is a blank, "%" takes two hexadecimal digits.
    static bool FormDecode(const std::string& text, std::string& out);
    // Inflates exactly one gzip member (window bits 31) with nothing after it.
    static bool Gunzip(const std::string& compressed, std::string& out, std::string& error);

private:
    std::string text_;
    std::unique_ptr<CJsonNode> records_;
    std::string error_;
    std::string gzip_;
};
