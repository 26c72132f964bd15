// Start-up services backed by the embedded product and language documents.
#include "app/default_startup_services.h"

#include "app/embedded_resources.h"
#include "common/simple_log.h"
#include "platform/resource_table.h"
#include "platform/text_convert.h"
#include "platform/ui_session.h"

namespace {

std::string ResourceText(int id) {
    const auto bytes = FindResource("XML", id);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
}

} // namespace

std::wstring ReadSimpleElement(const std::string& xml, const std::string& tag) {
    const std::string open = "<" + tag + ">";
    const std::string close = "</" + tag + ">";
    const auto begin = xml.find(open);
    if (begin == std::string::npos) {
        return {};
    }
    const auto start = begin + open.size();
    const auto end = xml.find(close, start);
    if (end == std::string::npos) {
        return {};
    }
    std::string text = xml.substr(start, end - start);
    ReplaceAll(text, "&lt;", "<");
    ReplaceAll(text, "&gt;", ">");
    ReplaceAll(text, "&quot;", "\"");
    ReplaceAll(text, "&apos;", "'");
    ReplaceAll(text, "&amp;", "&");
    return Utf8ToWide(text);
}

bool CDefaultStartupServices::LoadLocalXml() {
    const std::string xml = ResourceText(kResProductXml);
    productName_ = ReadSimpleElement(xml, "ProductName");
    productBrand_ = ReadSimpleElement(xml, "ProductBrand");
    return !productName_.empty();
}

bool CDefaultStartupServices::LoadLanguage(const std::wstring&) {
    return ResourceText(kResLangXml).find('<') != std::string::npos;
}

bool CDefaultStartupServices::LoadSkin() { return ::LoadSkin(); }

HWND CDefaultStartupServices::CreateMainWindow(const std::wstring& title, bool) {
    window_ = std::make_unique<CStartupWindow>();
    return window_->Create(title);
}

void CDefaultStartupServices::ShowStartupError(const std::wstring& text, const std::wstring& caption) {
    ShowStartupErrorBox(text, caption);
}

bool CDefaultStartupServices::InitUi() { return InitUiToolkit(); }
