// A JSON document over a tree of CJsonNode: typed member reads and adds by key,
// member views, parsing and compact printing.
#include "common/json_doc.h"

#include <limits>

#include "common/json_node.h"

namespace {

constexpr char kParseError[] = "prase json string error at ";

} // namespace

CJsonDoc::CJsonDoc() = default;

CJsonDoc::CJsonDoc(const std::string& text) {
    Parse(text);
}

CJsonDoc::~CJsonDoc() = default;

CJsonDoc::CJsonDoc(CJsonDoc&&) noexcept = default;

CJsonDoc& CJsonDoc::operator=(CJsonDoc&&) noexcept = default;

CJsonNode* CJsonDoc::Root() const {
    return ownedRoot_ ? ownedRoot_.get() : borrowedRoot_;
}

void CJsonDoc::Reset() {
    memberViews_.clear();
    ownedRoot_.reset();
    borrowedRoot_ = nullptr;
}

bool CJsonDoc::Parse(const std::string& text) {
    Reset();
    size_t stop = 0;
    ownedRoot_ = CJsonNode::Parse(text, stop);
    if (!ownedRoot_) {
        lastError_ = kParseError + text.substr(0, text.find('\0')).substr(stop);
        return false;
    }
    return true;
}

std::string CJsonDoc::ToString() const {
    std::string out;
    if (const CJsonNode* root = Root()) {
        root->Print(out);
    }
    return out;
}

bool CJsonDoc::Get(const std::string& key, std::string& value) const {
    const CJsonNode* member = Root() ? Root()->FindMember(key) : nullptr;
    if (member == nullptr || member->kind != CJsonNode::Kind::String) {
        return false;
    }
    value = member->text;
    return true;
}

bool CJsonDoc::Get(const std::string& key, int64_t& value) const {
    const CJsonNode* member = Root() ? Root()->FindMember(key) : nullptr;
    if (member == nullptr) {
        return false;
    }
    if (member->kind == CJsonNode::Kind::Integer) {
        value = member->integer;
        return true;
    }
    if (member->kind == CJsonNode::Kind::Double) {
        value = CJsonNode::TruncateToInt64(member->number);
        return true;
    }
    return false;
}

bool CJsonDoc::Get(const std::string& key, int32_t& value) const {
    int64_t wide = 0;
    if (!Get(key, wide)) {
        return false;
    }
    // Saturate rather than wrap: a code of 2^32 must not read as 0 (success).
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    value = static_cast<int32_t>(wide < kMin ? kMin : (wide > kMax ? kMax : wide));
    return true;
}

bool CJsonDoc::Get(const std::string& key, CJsonDoc& value) const {
    const CJsonNode* member = Root() ? Root()->FindMember(key) : nullptr;
    if (member == nullptr) {
        return false;
    }
    // Copy the tree directly: a round trip through printed text would cut
    // doubles to six decimals. The copy is made before value is reset, since
    // value may be this document or one that owns it.
    std::unique_ptr<CJsonNode> copy = member->Clone();
    copy->name.clear();
    value.Reset();
    value.ownedRoot_ = std::move(copy);
    return true;
}

bool CJsonDoc::IsNull(const std::string& key) const {
    const CJsonNode* member = Root() ? Root()->FindMember(key) : nullptr;
    return member != nullptr && member->kind == CJsonNode::Kind::Null;
}

CJsonNode* CJsonDoc::PrepareMember(const std::string& key) {
    CJsonNode* root = Root();
    if (root == nullptr) {
        ownedRoot_ = std::make_unique<CJsonNode>(CJsonNode::Kind::Object);
        root = ownedRoot_.get();
    }
    // Any root other than an object is refused (not only an array): a member
    // added to a string or number node would never be printed.
    if (root->kind != CJsonNode::Kind::Object) {
        lastError_ = "not a json object! json array?";
        return nullptr;
    }
    if (root->FindMember(key) != nullptr) {
        lastError_ = "key exists!";
        return nullptr;
    }
    return root;
}

bool CJsonDoc::AddMember(const std::string& key, std::unique_ptr<CJsonNode> node) {
    CJsonNode* root = PrepareMember(key);
    if (root == nullptr) {
        return false;
    }
    node->name = key;
    root->children.push_back(std::move(node));
    return true;
}

bool CJsonDoc::Add(const std::string& key, const std::string& value) {
    auto node = std::make_unique<CJsonNode>(CJsonNode::Kind::String);
    node->text = value;
    return AddMember(key, std::move(node));
}

bool CJsonDoc::Add(const std::string& key, int32_t value) {
    return Add(key, static_cast<int64_t>(value));
}

bool CJsonDoc::Add(const std::string& key, int64_t value) {
    auto node = std::make_unique<CJsonNode>(CJsonNode::Kind::Integer);
    node->integer = value;
    return AddMember(key, std::move(node));
}

bool CJsonDoc::AddEmptySubArray(const std::string& key) {
    return AddMember(key, std::make_unique<CJsonNode>(CJsonNode::Kind::Array));
}

bool CJsonDoc::Add(const CJsonDoc& element) {
    CJsonNode* root = Root();
    if (root == nullptr) {
        ownedRoot_ = std::make_unique<CJsonNode>(CJsonNode::Kind::Array);
        root = ownedRoot_.get();
    }
    if (root->kind != CJsonNode::Kind::Array) {
        lastError_ = "not a json array! json object?";
        return false;
    }
    const CJsonNode* source = element.Root();
    if (source == nullptr) {
        // An empty element prints as empty text, which does not parse.
        lastError_ = kParseError;
        return false;
    }
    // Cloned before appending, so that appending a document to itself copies
    // the tree as it was.
    std::unique_ptr<CJsonNode> copy = source->Clone();
    copy->name.clear();
    root->children.push_back(std::move(copy));
    return true;
}

CJsonDoc& CJsonDoc::operator[](const std::string& key) {
    for (auto& [viewKey, view] : memberViews_) {
        if (CJsonNode::SameKey(viewKey, key)) {
            return *view;
        }
    }
    auto view = std::make_unique<CJsonDoc>();
    CJsonNode* root = Root();
    if (CJsonNode* member = root ? root->FindMember(key) : nullptr) {
        view->borrowedRoot_ = member;
    } else {
        view->ownedRoot_ = std::make_unique<CJsonNode>(CJsonNode::Kind::Object);
    }
    memberViews_.emplace_back(key, std::move(view));
    return *memberViews_.back().second;
}
