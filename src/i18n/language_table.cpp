// The language list, the locale rows that pick the default language, and the
// text lookups with their fall-backs.
#include "i18n/language_table.h"

#include "common/simple_log.h"
#include "common/xml_document.h"
#include "platform/locale_info.h"
#include "platform/resource_table.h"
#include "platform/text_convert.h"

namespace {

// This is the resource id that loadLangXML looks up under the resource type "XML".
constexpr int kLangXmlResourceId = 131;
// This is the product name as it is written inside the texts. LoadLangText replaces each
// occurrence with the brand it is given.
constexpr const wchar_t* kBrandInTexts = L"Quillmark";
// The current language stays at this value until a locale row matches. It equals the first name in
// kLanguages, so GetLangCode turns it into kDefaultCode.
constexpr const wchar_t* kDefaultLanguage = L"English";
constexpr const wchar_t* kDefaultCode = L"ENG";

// Display names, written with escapes so the source does not depend on its
// encoding. The Russian name starts with the Latin capital P (U+0050): the
// names are compared exactly, so this spelling is part of the data.
constexpr const wchar_t* kEnglish = L"English";
constexpr const wchar_t* kGerman = L"Deutsch";
constexpr const wchar_t* kFrench = L"Fran\u00e7ais";
constexpr const wchar_t* kItalian = L"Italiano";
constexpr const wchar_t* kPortuguese = L"Portugu\u00eas";
constexpr const wchar_t* kSpanish = L"Espa\u00f1ol";
constexpr const wchar_t* kDutch = L"Dutch";
constexpr const wchar_t* kRussian = L"P\u0443\u0441\u0441\u043a\u0438\u0439";
constexpr const wchar_t* kJapanese = L"\u65e5\u672c\u8a9e";
constexpr const wchar_t* kChineseTraditional = L"\u4e2d\u6587\u7e41\u9ad4";
constexpr const wchar_t* kChineseSimplified = L"\u4e2d\u6587\u7b80\u4f53";
constexpr const wchar_t* kArabic = L"\u0627\u0644\u0639\u0631\u0628\u064a\u0629";
constexpr const wchar_t* kKorean = L"\ud55c\uad6d\uc5b4";
constexpr const wchar_t* kIndonesian = L"Bahasa Indonesia";
constexpr const wchar_t* kSwedish = L"Svenska";
constexpr const wchar_t* kTelugu = L"\u0c24\u0c46\u0c32\u0c41\u0c17\u0c41";
constexpr const wchar_t* kTamil = L"\u0ba4\u0bae\u0bbf\u0bb4\u0bcd";
constexpr const wchar_t* kHindi = L"\u0939\u093f\u0928\u094d\u0926\u0940";
constexpr const wchar_t* kBengali = L"\u09ac\u09be\u0982\u09b2\u09be";
constexpr const wchar_t* kMarathi = L"\u092e\u0930\u093e\u0920\u0940";
constexpr const wchar_t* kThai = L"\u0e44\u0e17\u0e22";

// This is a raw row of the built-in list; the constructor copies each one into a LanguagePair.
struct LanguageRow {
    const wchar_t* name;
    const wchar_t* code;
};

// This table sets the display order of Languages(). GetLangCode compares names exactly, so a name
// spelt differently from kLocaleRows or from a stored choice falls back to kDefaultCode.
constexpr LanguageRow kLanguages[] = {
    {kEnglish, L"ENG"},
    {kGerman, L"DEU"},
    {kFrench, L"FRA"},
    {kItalian, L"ITA"},
    {kPortuguese, L"PTG"},
    {kSpanish, L"ESP"},
    {kDutch, L"NLD"},
    {kRussian, L"RUS"},
    {kJapanese, L"JPN"},
    {kChineseTraditional, L"CHA"},
    {kChineseSimplified, L"CHS"},
    {kArabic, L"ARA"},
    {kKorean, L"KOR"},
    {kIndonesian, L"INA"},
    {kSwedish, L"SWE"},
    {kTelugu, L"INDTE"},
    {kTamil, L"INDTA"},
    {kHindi, L"INDHI"},
    {kBengali, L"INDBN"},
    {kMarathi, L"INDMR"},
    {kThai, L"THA"},
};

// Searched in this order; the index of the matching row is logged. English has
// no row: it is what an unmatched locale keeps.
constexpr LocaleLanguage kLocaleRows[] = {
    {0x080C, kFrench},
    {0x0C0C, kFrench},
    {0x040C, kFrench},
    {0x140C, kFrench},
    {0x180C, kFrench},
    {0x100C, kFrench},

    {0x0C07, kGerman},
    {0x0407, kGerman},
    {0x1407, kGerman},
    {0x1007, kGerman},
    {0x0807, kGerman},

    {0x0411, kJapanese},

    {0x0416, kPortuguese},
    {0x0816, kPortuguese},

    {0x2C0A, kSpanish},
    {0x400A, kSpanish},
    {0x340A, kSpanish},
    {0x240A, kSpanish},
    {0x140A, kSpanish},
    {0x1C0A, kSpanish},
    {0x300A, kSpanish},
    {0x440A, kSpanish},
    {0x100A, kSpanish},
    {0x480A, kSpanish},
    {0x080A, kSpanish},
    {0x4C0A, kSpanish},
    {0x180A, kSpanish},
    {0x3C0A, kSpanish},
    {0x280A, kSpanish},
    {0x500A, kSpanish},
    {0x040A, kSpanish},
    {0x0C0A, kSpanish},
    {0x380A, kSpanish},
    {0x200A, kSpanish},

    {0x0410, kItalian},
    {0x0810, kItalian},

    {0x0404, kChineseTraditional},
    {0x0C04, kChineseTraditional},

    {0x0804, kChineseSimplified},
    {0x1004, kChineseSimplified},

    {0x0419, kRussian},
    {0x0819, kRussian},

    {0x0413, kDutch},
    {0x0813, kDutch},

    {0x0412, kKorean},

    {0x0421, kIndonesian},

    {0x001D, kSwedish},
    {0x041D, kSwedish},
    {0x081D, kSwedish},

    {0x3801, kArabic},
    {0x3C01, kArabic},
    {0x1401, kArabic},
    {0x0C01, kArabic},
    {0x0801, kArabic},
    {0x2C01, kArabic},
    {0x3401, kArabic},
    {0x3001, kArabic},
    {0x1001, kArabic},
    {0x1801, kArabic},
    {0x2001, kArabic},
    {0x4001, kArabic},
    {0x0401, kArabic},
    {0x2801, kArabic},
    {0x1C01, kArabic},
    {0x2401, kArabic},

    {0x004E, kMarathi},
    {0x044E, kMarathi},

    {0x004A, kTelugu},
    {0x044A, kTelugu},

    {0x0049, kTamil},
    {0x0449, kTamil},

    {0x0445, kBengali},

    {0x0039, kHindi},
    {0x0439, kHindi},

    {0x041E, kThai},
};

// Only the ASCII letters A to Z are folded, and every other character, accented ones included,
// stays as it is. The argument is taken by value, so the caller's string is untouched.
std::wstring AsciiLower(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z') {
            c = static_cast<wchar_t>(c - L'A' + L'a');
        }
    }
    return text;
}

// Replaces every occurrence of from; the scan resumes after the inserted text,
// so a replacement that contains from is not replaced again.
void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to) {
    // For example, text "aXa" with from "a" and to "ab": the match at 0 gives "abXa". The next
    // search starts at 2 and finds 3, giving "abXab", and the search from 5 ends the loop.
    for (std::size_t pos = text.find(from); pos != std::wstring::npos; pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
}

} // namespace

// The current language starts as the default so that an unmatched locale leaves it in place. The
// texts stay empty until loadLangXML or LoadLangText runs.
LanguageTable::LanguageTable() : currentLanguage_(kDefaultLanguage) {
    for (const LanguageRow& row : kLanguages) {
        languages_.push_back({row.name, row.code});
    }
    // Its result is dropped, because a failed match only means the default language stays.
    InitLangCode();
}

// The span views the static table, so it stays valid for the whole program.
std::span<const LocaleLanguage> LanguageTable::LocaleRows() {
    return kLocaleRows;
}

bool LanguageTable::InitLangCode() {
    return InitLangCodeFrom(GetSystemDefaultLcid(), GetUserDefaultLcid());
}

// Only the user identifier is matched; the system identifier is just logged. The first equal row
// wins, and the logged index is that row's position in kLocaleRows, or -1 when no row matches.
bool LanguageTable::InitLangCodeFrom(std::uint32_t systemLcid, std::uint32_t userLcid) {
    Log(3, "[INFO] InitLangCode SystemDefaultLCID: %d", static_cast<int>(systemLcid));
    Log(3, "[INFO] InitLangCode GetUserDefaultLCID: %d", static_cast<int>(userLcid));
    const std::span<const LocaleLanguage> rows = LocaleRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].lcid == userLcid) {
            currentLanguage_ = rows[i].name;
            Log(3, "[INFO] InitLangCode set: %d", static_cast<int>(i));
            return true;
        }
    }
    Log(3, "[INFO] InitLangCode set: %d", -1);
    return false;
}

bool LanguageTable::loadLangXML(const std::wstring& brand) {
    Log(3, "[INFO] loadLangXML");
    // A missing resource and an empty one are handled alike: the call returns false and leaves the
    // texts unchanged.
    const auto bytes = FindResource("XML", kLangXmlResourceId);
    if (bytes.empty()) {
        Log(1, "[ERROR] loadLangXML, resource XML %d is missing or empty", kLangXmlResourceId);
        return false;
    }
    // The resource bytes are copied into a string as they are and handed on as UTF-8.
    return LoadLangText(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), brand);
}

bool LanguageTable::LoadLangText(const std::string& utf8, const std::wstring& brand) {
    if (utf8.empty()) {
        Log(1, "[ERROR] loadLangXML, the language document is empty");
        return false;
    }
    XmlDocument doc;
    // The whole document is widened before parsing, and the parser's error text is narrowed back
    // to UTF-8 for the log.
    if (!doc.Parse(Utf8ToWide(utf8))) {
        Log(1, "[ERROR] loadLangXML, parse error: %s", WideToUtf8(doc.Error()).c_str());
        return false;
    }
    if (!doc.FindElement(L"Lang")) {
        Log(1, "[ERROR] loadLangXML, no Lang root");
        return false;
    }
    // An empty brand would wipe the product's name out of every text; keep the texts as they are.
    const bool substitute = !brand.empty() && AsciiLower(brand) != L"quillmark";
    // The loop ends at the first item that cannot be found or entered. Items read before that stay
    // stored, and the function still returns true.
    while (doc.FindChildElement(L"item") && doc.Enter()) {
        const std::wstring key = doc.Attribute(L"name");
        std::wstring value = doc.ElementText();
        doc.Leave();
        if (substitute) {
            ReplaceAll(value, kBrandInTexts, brand);
        }
        // A later item with the same key overwrites an earlier one. Texts from an earlier load
        // that this document does not name are kept, because texts_ is never cleared.
        texts_[key] = std::move(value);
    }
    return true;
}

std::wstring LanguageTable::GetText(const std::wstring& key) const {
    const auto it = texts_.find(key);
    // An empty stored text counts as missing here, so the caller always gets something to show.
    // GetTextOrEmpty returns the empty text instead.
    return (it == texts_.end() || it->second.empty()) ? key : it->second;
}

std::wstring LanguageTable::GetTextOrEmpty(const std::wstring& key) const {
    const auto it = texts_.find(key);
    return it == texts_.end() ? std::wstring() : it->second;
}

std::wstring LanguageTable::GetLangCode(const std::wstring& name) const {
    // This is a linear search in display order; the first exact, case-sensitive match wins.
    for (const LanguagePair& pair : languages_) {
        if (pair.name == name) {
            return pair.code;
        }
    }
    // Any unknown name, including an empty one, gives the English code.
    return kDefaultCode;
}
