// The product languages, the default choice from the user's locale, and the
// installer's user-interface texts loaded from the language XML resource.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

// One product language: the name shown (and stored in configurations) and the
// code handed to the product installer.
struct LanguagePair {
    std::wstring name;
    std::wstring code;
};

// A Windows locale identifier and the display name of the language it picks.
struct LocaleLanguage {
    std::uint32_t lcid;
    const wchar_t* name;
};

class LanguageTable {
public:
    // Builds the language list and picks the current language from the user's locale.
    LanguageTable();

    // Picks the current language from the user's default locale; false (and
    // the current language unchanged) when no locale row matches it.
    bool InitLangCode();
    // InitLangCode with the two locale identifiers given instead of read.
    bool InitLangCodeFrom(std::uint32_t systemLcid, std::uint32_t userLcid);

    // Loads the texts of resource XML 131; see LoadLangText.
    bool loadLangXML(const std::wstring& brand);
    // Loads the texts of a UTF-8 language document (root Lang, item children
    // with a name attribute). Unless the brand is empty or "quillmark" in any
    // letter case, every "Quillmark" in the texts becomes the brand. A later
    // item replaces an earlier one with the same key. False, with the texts
    // unchanged, for an empty or unparsable document or one without a Lang root.
    bool LoadLangText(const std::string& utf8, const std::wstring& brand);

    // The key's text; the key itself when the text is missing or empty.
    std::wstring GetText(const std::wstring& key) const;
    // The key's text; empty when missing.
    std::wstring GetTextOrEmpty(const std::wstring& key) const;
    // The code of the language with exactly this display name; "ENG" when none has it.
    std::wstring GetLangCode(const std::wstring& name) const;

    const std::wstring& GetCurrentLanguage() const { return currentLanguage_; }
    void SetCurrentLanguage(const std::wstring& name) { currentLanguage_ = name; }

    // The 21 languages in display order.
    const std::vector<LanguagePair>& Languages() const { return languages_; }
    // The locale rows in search order.
    static std::span<const LocaleLanguage> LocaleRows();

private:
    std::wstring currentLanguage_;
    std::map<std::wstring, std::wstring> texts_;
    std::vector<LanguagePair> languages_;
};
