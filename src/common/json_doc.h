// A JSON document: parses server answers, builds request bodies and reads or
// adds object members by key (keys compared without regard to ASCII case).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CJsonNode;

class CJsonDoc {
public:
    CJsonDoc();
    // Parses text at once; see Parse.
    explicit CJsonDoc(const std::string& text);
    ~CJsonDoc();
    CJsonDoc(const CJsonDoc&) = delete;
    CJsonDoc& operator=(const CJsonDoc&) = delete;
    CJsonDoc(CJsonDoc&&) noexcept;
    CJsonDoc& operator=(CJsonDoc&&) noexcept;

    // Drops the current content, member views included (references to them
    // become invalid), and parses text. Text after the first complete value is
    // ignored. On failure the document stays empty and LastError() is
    // "prase json string error at " + the rest of the text from where parsing stopped.
    bool Parse(const std::string& text);

    // Compact text of the whole tree; empty when there is no root.
    std::string ToString() const;

    // True only when the root is an object holding a string member key.
    bool Get(const std::string& key, std::string& value) const;
    // True when the member is an integer or a double; a double is truncated
    // toward zero, and any value beyond the target range saturates at its limit.
    bool Get(const std::string& key, int32_t& value) const;
    bool Get(const std::string& key, int64_t& value) const;
    // True when the member exists; value then holds its own copy of it.
    bool Get(const std::string& key, CJsonDoc& value) const;
    // True when the member exists and is null.
    bool IsNull(const std::string& key) const;

    // Add a member to the root object, creating an empty object root when there
    // is none. The first value of a key wins: an existing key fails with "key exists!".
    bool Add(const std::string& key, const std::string& value);
    bool Add(const std::string& key, int32_t value);
    bool Add(const std::string& key, int64_t value);
    bool AddEmptySubArray(const std::string& key);
    // Appends a copy of element's tree to the root array, creating an empty
    // array root when there is none.
    bool Add(const CJsonDoc& element);

    // A view of the member key, created on first use and kept until this
    // document is parsed again or destroyed; adds through it change this
    // document. When the member does not exist the view is a detached empty
    // object whose adds never appear here.
    CJsonDoc& operator[](const std::string& key);

    // Text of the last failure; empty until one happens.
    const std::string& LastError() const { return lastError_; }

private:
    CJsonNode* Root() const;
    void Reset();
    // The root object ready to take member key, or null with the error set.
    CJsonNode* PrepareMember(const std::string& key);
    bool AddMember(const std::string& key, std::unique_ptr<CJsonNode> node);

    std::unique_ptr<CJsonNode> ownedRoot_;
    CJsonNode* borrowedRoot_ = nullptr; // a member inside the tree of the document that made this view
    std::string lastError_;
    std::vector<std::pair<std::string, std::unique_ptr<CJsonDoc>>> memberViews_;
};
