// Small helpers that build and read the project's JSON trees for the maker
// server's answers and journal entries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/json_node.h"

std::unique_ptr<CJsonNode> JsonObject();
std::unique_ptr<CJsonNode> JsonArray();
std::unique_ptr<CJsonNode> JsonString(std::string_view text);
std::unique_ptr<CJsonNode> JsonInt(std::int64_t value);
std::unique_ptr<CJsonNode> JsonNull();

// Appends value to object under name and returns a reference to the stored value.
CJsonNode& AddMember(CJsonNode& object, std::string name, std::unique_ptr<CJsonNode> value);
// Text members that would not be valid UTF-8 are stored as name + "_base64" with the
// base64 of the bytes instead, so that every journal line stays valid JSON text.
void AddText(CJsonNode& object, const std::string& name, std::string_view text);

// The whole text is one JSON value (white space around it allowed); null otherwise.
std::unique_ptr<CJsonNode> ParseJsonText(std::string_view text);

// Compact text of a tree.
std::string JsonText(const CJsonNode& node);

// True when text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsUtf8(std::string_view text);
