// The main window's text table against the shipped skin and language texts,
// and how its texts reach the controls.
#include "ui/main_window/main_window_texts.h"

#include <gtest/gtest.h>

#include <set>

#include "i18n/language_table.h"
#include "platform/file_system.h"
#include "platform/text_convert.h"
#include "ui/toolkit/edit.h"
#include "ui/toolkit/paint_manager.h"

namespace {

// Reads a file under ZEL_SOURCE_DIR with a read cap of 4u << 20, which is 4,194,304 bytes. A
// failed read marks the test failed and names the path, but the function still returns whatever
// text holds.
std::string SourceFile(const std::string& relative) {
    std::string text;
    EXPECT_TRUE(ReadWholeFile(std::string(ZEL_SOURCE_DIR) + "/" + relative, text, 4u << 20)) << relative;
    return text;
}

// Checks the real skin and language files against the table: each control is listed once, exists
// in the skin, has a key with non-empty language text, and uses a placeholder slot only if it is
// an Edit or RichEdit.
TEST(MainWindowTextsTest, EveryControlIsInTheSkinAndEveryKeyInTheLanguageTexts) {
    CPaintManager manager;
    ASSERT_TRUE(manager.LoadLayoutText(SourceFile("resources/skin/skin.xml"), L"texts: skin.xml", nullptr));
    LanguageTable languages;
    ASSERT_TRUE(languages.LoadLangText(SourceFile("resources/lang/lang.xml"), L""));
    std::set<std::wstring> controls;
    for (const ControlTextKey& entry : MainWindowTexts::Table()) {
        SCOPED_TRACE(WideToUtf8(entry.control));
        // insert returns false in second when the name is already in the set, so a repeated
        // control fails here.
        EXPECT_TRUE(controls.insert(entry.control).second) << "listed twice";
        CControl* control = manager.FindControl(entry.control);
        // ASSERT ends the test at the first missing control, since Kind() below would otherwise be
        // called on null.
        ASSERT_NE(control, nullptr);
        EXPECT_FALSE(languages.GetTextOrEmpty(entry.key).empty()) << WideToUtf8(entry.key);
        if (entry.slot == TextSlot::Placeholder) {
            EXPECT_TRUE(control->Kind() == ControlKind::Edit || control->Kind() == ControlKind::RichEdit);
        }
    }
}

// Uses a small inline layout so the fallback cases can be seen: a key found, a key missing, a tail
// with no text, and a placeholder.
TEST(MainWindowTextsTest, ApplyPutsTextsPlaceholdersAndFallBacksIntoTheControls) {
    CPaintManager manager;
    ASSERT_TRUE(manager.LoadLayoutText(R"(<Window size="600,400"><VerticalLayout name="lay_main">
        <Button name="btn_install" float="true" pos="0,0,10,10" text="skin text" />
        <Label name="lbl_tip2" float="true" pos="0,0,10,10" text="skin text" />
        <Label name="lbl_tail" float="true" pos="0,0,10,10" text="skin tail" />
        <Edit name="edit_contact" float="true" pos="0,0,10,10" text="typed" />
        </VerticalLayout></Window>)",
                                       L"texts: apply", nullptr));
    LanguageTable languages;
    // No text for "check_network" nor for the tail.
    ASSERT_TRUE(languages.LoadLangText(R"(<Lang><item name="Btn_Install">Install</item>
        <item name="contact_tip">Your address</item></Lang>)",
                                       L""));
    // Four of the table's controls are in this layout; the others are skipped.
    EXPECT_EQ(MainWindowTexts::Apply(manager, languages), 4);
    EXPECT_EQ(manager.FindControl(L"btn_install")->GetText(), L"Install");
    EXPECT_EQ(manager.FindControl(L"lbl_tip2")->GetText(), L"check_network"); // the key itself
    EXPECT_EQ(manager.FindControl(L"lbl_tail")->GetText(), L"");              // empty, not the key
    auto* contact = static_cast<CEdit*>(manager.FindControl(L"edit_contact"));
    // The placeholder text goes to both the tip value and the tooltip.
    EXPECT_EQ(contact->GetTipValue(), L"Your address");
    EXPECT_EQ(contact->GetToolTip(), L"Your address");
    EXPECT_EQ(contact->GetText(), L"typed"); // what the user typed stays
}

} // namespace
