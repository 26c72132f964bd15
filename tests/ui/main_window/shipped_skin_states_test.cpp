// What the shipped skin files decide before any window code runs: which
// controls start hidden or disabled, the faces, the shadow and the mask's
// layering. The windows rely on these starting states.
#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "platform/text_convert.h"
#include "ui/toolkit/check_box.h"
#include "ui/toolkit/paint_manager.h"

namespace {

// The file is read from the source tree's skin folder with a cap of 4 << 20 bytes (4 MiB). A
// failed read records a failure naming the file and returns the text as it stands; the ASSERT on
// LoadLayoutText that follows then ends the test.
std::string SkinFile(const std::string& name) {
    std::string text;
    EXPECT_TRUE(ReadWholeFile(std::string(ZEL_SOURCE_DIR) + "/resources/skin/" + name, text, 4u << 20)) << name;
    return text;
}

class ShippedSkinStatesTest : public testing::Test {
protected:
    // A missing control records a failure but returns a shared static placeholder, so chained
    // calls such as IsVisible() do not dereference null. The placeholder is one object shared by
    // every call and every test.
    CControl& Find(CPaintManager& manager, const wchar_t* name) {
        CControl* control = manager.FindControl(name);
        EXPECT_NE(control, nullptr) << WideToUtf8(name);
        static CControl missing(L"Missing");
        return control ? *control : missing;
    }
};

TEST_F(ShippedSkinStatesTest, MainWindowStartsOnTheBeforePageWithInstallDisabled) {
    CPaintManager manager;
    ASSERT_TRUE(manager.LoadLayoutText(SkinFile("skin.xml"), L"states: skin.xml", nullptr));
    EXPECT_TRUE(Find(manager, L"lay_before").IsVisible());
    EXPECT_TRUE(Find(manager, L"lay_caption").IsVisible());
    for (const wchar_t* page : {L"lay_download", L"lay_after", L"lay_failed", L"lay_license"}) {
        EXPECT_FALSE(Find(manager, page).IsVisible()) << WideToUtf8(page);
    }
    EXPECT_FALSE(Find(manager, L"btn_install").IsEnabled());
    EXPECT_FALSE(static_cast<CCheckBox&>(Find(manager, L"cbx_agree")).IsSelected());
    // Settings folded: the down arrow shows, the path controls wait below y 400.
    EXPECT_TRUE(Find(manager, L"btn_downIcon").IsVisible());
    EXPECT_FALSE(Find(manager, L"btn_upIcon").IsVisible());
    // While settings are folded, the three install-path controls start hidden.
    for (const wchar_t* name : {L"lbl_install_dir", L"edit_install_dir", L"btn_select_dir"}) {
        EXPECT_FALSE(Find(manager, name).IsVisible()) << WideToUtf8(name);
    }
    // The language row lies on the folded before page, below the caption band
    // and clear of the hero picture, so that it is on screen whatever the lower area shows.
    manager.DoLayout(UiSize{600, 400});
    const UiRect hero = Find(manager, L"lbl_hero_icon").GetPos();
    for (const wchar_t* name : {L"lbl_language", L"cmb_language"}) {
        const UiRect pos = Find(manager, name).GetPos();
        EXPECT_TRUE(Find(manager, name).IsVisible()) << WideToUtf8(name);
        EXPECT_GE(pos.top, 40) << WideToUtf8(name);
        EXPECT_LE(pos.bottom, 400) << WideToUtf8(name);
        // Either condition is enough to rule out overlap with the hero, since the language row
        // sits to its left or above it.
        EXPECT_TRUE(pos.right <= hero.left || pos.bottom <= hero.top) << WideToUtf8(name);
    }
    // The download-first mode's controls are all hidden until that mode shows them.
    for (const wchar_t* name : {L"btn_settingPrivacy", L"btn_downIconPrivacy", L"btn_upIconPrivacy",
                                L"lbl_install_path_download", L"lbl_folder_bk_path_download",
                                L"edit_install_path_download", L"btn_change_path_download", L"lbl_space_info"}) {
        EXPECT_FALSE(Find(manager, name).IsVisible()) << WideToUtf8(name);
    }
    // The licence panel fills y 400 to 536 below the pages.
    EXPECT_EQ(Find(manager, L"lay_license").GetPos(), (UiRect{0, 400, 600, 536}));
    // Font(-1) is the layout's default font.
    EXPECT_EQ(manager.Font(-1).name, L"WenQuanYi Micro Hei");
}

TEST_F(ShippedSkinStatesTest, DialogsHideWhatTheirWindowsShow) {
    CPaintManager box;
    ASSERT_TRUE(box.LoadLayoutText(SkinFile("messagebox.xml"), L"states: messagebox.xml", nullptr));
    EXPECT_FALSE(Find(box, L"btn_ok").IsVisible());
    EXPECT_FALSE(Find(box, L"btn_cancel").IsVisible());
    // The message box is a 248 by 248 window whose content edit has a fixed height of 100.
    EXPECT_EQ(Find(box, L"edit_content").GetFixedHeight(), 100);
    EXPECT_EQ(box.Window().size, (UiSize{248, 248}));
    EXPECT_TRUE(box.HasFont(4)) << "the title font of a box without an icon";

    CPaintManager redeem;
    ASSERT_TRUE(redeem.LoadLayoutText(SkinFile("redeembox.xml"), L"states: redeembox.xml", nullptr));
    EXPECT_FALSE(Find(redeem, L"btn_close").IsVisible());
    EXPECT_FALSE(Find(redeem, L"lbl_error_tip").IsVisible());

    CPaintManager privacy;
    ASSERT_TRUE(privacy.LoadLayoutText(SkinFile("privacybox.xml"), L"states: privacybox.xml", nullptr));
    EXPECT_TRUE(privacy.HasFont(3)) << "the buttons' font";

    CPaintManager mask;
    ASSERT_TRUE(mask.LoadLayoutText(SkinFile("mask.xml"), L"states: mask.xml", nullptr));
    EXPECT_TRUE(mask.Window().layered);
    // The mask is layered with no image and full opacity (255).
    EXPECT_TRUE(mask.Window().layeredImage.IsEmpty());
    EXPECT_EQ(mask.Window().layeredOpacity, 255);
    EXPECT_TRUE(mask.HasFont(14)) << "the tip's font";
    for (const wchar_t* name : {L"btn_close_tip", L"lbl_tips_bkg", L"lbl_tips"}) {
        EXPECT_FALSE(Find(mask, name).IsVisible()) << WideToUtf8(name);
    }

    // A fresh manager is used for each file so no state carries over between loads; all three
    // dialogs share the default font and the width of 248.
    for (const char* file : {"messagebox.xml", "privacybox.xml", "redeembox.xml"}) {
        CPaintManager manager;
        ASSERT_TRUE(manager.LoadLayoutText(SkinFile(file), Utf8ToWide(std::string("faces: ") + file), nullptr));
        EXPECT_EQ(manager.Font(-1).name, L"Segoe UI") << file;
        EXPECT_EQ(manager.Window().size.cx, 248) << file;
    }
}

TEST_F(ShippedSkinStatesTest, EveryShadowedWindowUsesTheSameShadow) {
    for (const char* file : {"skin.xml", "messagebox.xml", "privacybox.xml", "redeembox.xml", "selectfolder.xml"}) {
        CPaintManager manager;
        ASSERT_TRUE(manager.LoadLayoutText(SkinFile(file), Utf8ToWide(std::string("shadow: ") + file), nullptr));
        const WindowAttributes& window = manager.Window();
        EXPECT_TRUE(window.showShadow) << file;
        // Only the low 24 bits are compared, so the colour must be black in RGB while its top byte
        // may hold anything.
        EXPECT_EQ(window.shadowColour & 0xFFFFFFu, 0u) << file;
        EXPECT_EQ(window.shadowDarkness, 25) << file;
        EXPECT_EQ(window.shadowSize, 6) << file;
        // The shadow sits 0 to the right and 2 down.
        EXPECT_EQ(window.shadowPosition, (UiPoint{0, 2})) << file;
    }
}

TEST_F(ShippedSkinStatesTest, TheMisspelledAttributesOfTheSkinsAreThereAndHarmless) {
    const std::string skin = SkinFile("skin.xml");
    // The leading space and the trailing quote make each search match an attribute name, not part
    // of a longer word.
    EXPECT_NE(skin.find(" bodercolor=\""), std::string::npos);
    EXPECT_NE(skin.find(" enable=\""), std::string::npos);
    CPaintManager manager;
    ASSERT_TRUE(manager.LoadLayoutText(skin, L"misspelled: skin.xml", nullptr));
    // "bodercolor" draws no border; enable="false" does not disable the folder button.
    EXPECT_EQ(Find(manager, L"lbl_folder_bk").Look().borderColour, 0u);
    EXPECT_TRUE(Find(manager, L"btn_select_dir").IsEnabled());
}

} // namespace
