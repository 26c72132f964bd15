// Shared helpers of the maker API tests.
#include "tests/api/api_test_support.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "api/report_log_files.h"
#include "common/json_node.h"
#include "common/simple_log.h"
#include "platform/platform_paths.h"
#include "platform/registry.h"
#include "tests/support/sandbox.h"

void StoreClientSign(const std::wstring& maker, const std::wstring& sign) {
    // The key path names the maker twice. The value goes to the 32-bit registry view, so it lands
    // where a 32-bit reader of the same path looks on a 64-bit system.
    CRegistry::WriteString(RegistryRoot::LocalMachine, L"Software\\" + maker + L"\\" + maker + L" Vireo\\",
                           L"ClientSign", sign, RegistryView::Wow32);
}

void WriteOwnLog(const std::string& text) {
    // The process's log is this file: it is opened (and an older one set aside) first.
    InitLogFile(L"qmZEL.log");
    WriteFileText(OwnLogPath(), text);
}

void RemoveReportLogs() {
    // A log that does not exist is no error here: remove simply returns false.
    std::filesystem::remove(OwnLogPath());
    for (const auto& entry : std::filesystem::directory_iterator(CPlatformPaths::TempFolder())) {
        // rfind at position 0 is a prefix test, so any entry whose name begins with "ZEL-" goes.
        // remove_all also takes directories of that name.
        if (entry.path().filename().string().rfind("ZEL-", 0) == 0) {
            std::filesystem::remove_all(entry.path());
        }
    }
}

std::string TempPath(const std::string& name) {
    // The name is added with no separator, so this only gives a path inside the folder if
    // TempFolder ends with one.
    return CPlatformPaths::TempFolder() + name;
}

std::vector<std::string> SentHeaders(const RawRequest& request) {
    // These three lines are dropped so that comparisons hold only the lines the code under test
    // sets, in the order it set them.
    return CRawCaptureListener::HeadersWithout(request, {"Host", "Accept", "Content-Length"});
}

CMakerPair::CMakerPair(MakerServerOptions primary, MakerServerOptions fallback)
    : primary_(std::make_unique<CMakerServer>(std::move(primary))),
      fallback_(std::make_unique<CMakerServer>(std::move(fallback))) {
    // A server that fails to start is recorded as a non-fatal failure with both error texts, and
    // setup goes on.
    if (!primary_->Start() || !fallback_->Start()) {
        ADD_FAILURE() << "maker servers: " << primary_->LastError() << fallback_->LastError();
    }
    // This is set after Start, because the base URLs come from the running servers. Being declared
    // last, bases_ is destroyed first, so the variable is restored before either server stops.
    bases_ = std::make_unique<CScopedEnv>("ZEL_API_BASES", (primary_->BaseUrl() + " " + fallback_->BaseUrl()).c_str());
}

std::vector<MakerJournalEntry> CMakerPair::PrimaryLog(const std::string& route) const {
    // An empty route gives the whole journal. Otherwise only that route's entries come back.
    return ReadMakerJournal(*primary_, route);
}

std::vector<MakerJournalEntry> CMakerPair::FallbackLog(const std::string& route) const {
    return ReadMakerJournal(*fallback_, route);
}

namespace {

std::string TextOf(const CJsonNode& object, const char* name) {
    const CJsonNode* member = object.FindMember(name);
    // A missing member and a member that is not a string both give an empty text.
    return member != nullptr && member->kind == CJsonNode::Kind::String ? member->text : std::string();
}

} // namespace

std::vector<UploadedFile> UploadedFiles(const MakerJournalEntry& entry) {
    std::vector<UploadedFile> files;
    std::size_t stop = 0;
    const std::unique_ptr<CJsonNode> root = CJsonNode::Parse(entry.text, stop);
    const CJsonNode* list = root ? root->FindMember("files") : nullptr;
    // A journal text that fails to parse, or has no "files" member, gives an empty list.
    if (list == nullptr) {
        return files;
    }
    for (const auto& item : list->children) {
        UploadedFile file;
        file.fileName = TextOf(*item, "file_name");
        file.content = TextOf(*item, "content");
        file.md5 = TextOf(*item, "md5");
        if (const CJsonNode* size = item->FindMember("size")) {
            // Size stays -1 when the item has no "size" member.
            file.size = size->integer;
        }
        files.push_back(file);
    }
    return files;
}

std::string AnswerBody(const MakerJournalEntry& entry) {
    std::size_t stop = 0;
    const std::unique_ptr<CJsonNode> root = CJsonNode::Parse(entry.text, stop);
    const CJsonNode* answer = root ? root->FindMember("answer") : nullptr;
    // Without an "answer" object, or a string "body" inside it, the result is empty.
    return answer != nullptr ? TextOf(*answer, "body") : std::string();
}
