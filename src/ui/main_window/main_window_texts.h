// The language texts of the installer's main window: which control shows
// which text key, and how. The window applies them when it starts and after a
// language change; the skin viewer applies them to show a skin in a language.
#pragma once

#include <span>

class CPaintManager;
class LanguageTable;

// How a control takes its text.
enum class TextSlot {
    Text,        // the control's text; the key itself when the text is missing
    TextOrEmpty, // the control's text; empty when the text is missing
    Placeholder, // an edit's grey placeholder and its tool tip
};

struct ControlTextKey {
    const wchar_t* control;
    const wchar_t* key;
    TextSlot slot;
};

class MainWindowTexts {
public:
    // The main window's controls with a fixed text key, in no particular order.
    static std::span<const ControlTextKey> Table();
    // Puts every text of the table into its control; absent controls are skipped.
    // Returns how many controls were found.
    static int Apply(CPaintManager& manager, const LanguageTable& languages);
};
