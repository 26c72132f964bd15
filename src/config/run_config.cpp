// Run configuration: <?xml …?> + <config> with six children, UTF-8 without BOM.
#include "config/run_config.h"

#include <cwchar>

#include "common/simple_log.h"
#include "common/xml_document.h"
#include "platform/file_system.h"
#include "platform/text_convert.h"

namespace {

// Parsed as the starting text, so the saved file begins with this declaration.
const wchar_t kDeclaration[] = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The integer at the start of the text, as atoi reads it ("01" and "1x" are 1).
long LeadingInteger(const std::wstring& text) { return std::wcstol(text.c_str(), nullptr, 10); }

// Pairs an element name with a pointer to member, so one table drives both reading and writing.
struct FieldRef {
    const wchar_t* name;
    std::wstring RunConfig::*field;
};

// The order here is the order of the written elements.
const FieldRef kFields[] = {
    {L"Status", &RunConfig::Status},           {L"JoinExp", &RunConfig::JoinExp},
    {L"SelectLang", &RunConfig::SelectLang},   {L"InstallPath", &RunConfig::InstallPath},
    {L"AgreeExtInstall", &RunConfig::AgreeExtInstall}, {L"TmpPackagePath", &RunConfig::TmpPackagePath},
};

} // namespace

void ReadRunConfig(RunConfig& config, const std::wstring& path) {
    if (path.empty()) {
        return;
    }
    Log(3, "[INFO] ReadRunConfig");
    std::wstring text;
    std::wstring status;
    XmlDocument doc;
    // Any failure (no file, a bad parse, or no config root) leaves every field as it was.
    if (XmlDocument::LoadFile(WideToUtf8(path), text, status) && doc.Parse(text) && doc.FindElement(L"config")) {
        for (const FieldRef& ref : kFields) {
            std::wstring value;
            if (ReadChildText(doc, ref.name, value)) {
                config.*ref.field = value;
            }
        }
    }
    // Computed even when nothing was read, so the current Status decides. The default L"0" gives
    // false, while L" 1" and L"1x" give true.
    config.resumed = LeadingInteger(config.Status) == 1;
}

void WriteRunConfig(const RunConfig& config, const std::wstring& path, bool fork) {
    // Fork runs never write.
    if (fork || path.empty()) {
        return;
    }
    Log(3, "[INFO] WriteRunConfig");
    XmlDocument doc;
    doc.Parse(kDeclaration);
    if (!doc.AppendElement(L"config") || !doc.Enter()) {
        Log(1, "[ERROR] WriteRunConfig, cannot build the document");
        return;
    }
    // Each element goes after the previous one; the first has no current element yet.
    for (const FieldRef& ref : kFields) {
        doc.AppendElement(ref.name, config.*ref.field);
    }
    doc.Leave();
    std::wstring status;
    if (!XmlDocument::SaveFile(WideToUtf8(path), doc.Text(), status)) {
        Log(1, "[ERROR] WriteRunConfig, save failed: %s", WideToUtf8(status).c_str());
    }
}

void DeleteRunConfig(RunConfig& config, const std::wstring& path, bool fork) {
    // resumed is cleared even in a fork run; in that case the file is kept.
    config.resumed = false;
    if (!fork && !path.empty()) {
        RemoveFile(WideToUtf8(path));
    }
}
