// The shipped skin files, read from the skin archive the build makes: each
// loads without a fault, holds the controls its window looks up, and every
// image it names is in the archive or among the program's resources.
#include <gtest/gtest.h>

#include <functional>

#include "common/xml_document.h"
#include "platform/resource_table.h"
#include "platform/text_convert.h"
#include "ui/toolkit/control_factory.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/progress.h"
#include "ui/toolkit/skin_archive.h"
#include "ui/toolkit/skin_faults.h"

namespace {

// Loads each shipped skin file from the archive resource that SetUp installs as the current skin,
// and checks what a paint manager builds from it. Each file is parsed twice, once without a
// control factory and once with CBrowserFactory, which makes controls only for WebBrowserEx
// elements, and the skin fault count must not rise across either load. NamedElements walks the
// same XML on its own, so that every named element in the text can be matched to a control in the
// tree. CollectImages walks the built control tree and gathers every image that is set; each one
// is then fetched from a program resource or from the archive and must begin with the PNG
// signature.
class CBrowserFactory : public IControlFactory {
public:
    // Returns null for every element other than WebBrowserEx, which leaves those elements to the
    // paint manager; for WebBrowserEx it makes a bare control named after the element.
    std::unique_ptr<CControl> CreateControl(const std::wstring& elementName) override {
        if (elementName != L"WebBrowserEx") {
            return nullptr;
        }
        // A local control that reports only the Custom kind is enough here, because the tests
        // check only that the control exists and where it is placed.
        class CBrowser : public CControl {
        public:
            using CControl::CControl;
            ControlKind Kind() const override { return ControlKind::Custom; }
        };
        return std::make_unique<CBrowser>(elementName);
    }
};

struct SkinFile {
    const wchar_t* file;
    // A size of {0, 0} means the window size is not checked, since the test compares sizes only
    // when cx is non-zero.
    UiSize size;
    // Controls the window of this file finds by name.
    std::vector<std::wstring> needed;
    // Controls that only the window's factory makes.
    std::vector<std::wstring> browsers;
};

// Built once, on the first call, as a function-local static, and then shared by every test that
// loops over the shipped files.
const std::vector<SkinFile>& SkinFiles() {
    static const std::vector<SkinFile> files = {
        {L"skin.xml",
         {600, 440},
         {L"lay_main",
          L"lay_before",
          L"lay_download",
          L"lay_after",
          L"lay_failed",
          L"lay_license",
          L"lay_caption",
          L"btn_install",
          L"cbx_agree",
          L"lbl_agree",
          L"btn_privacy",
          L"lbl_and",
          L"btn_eula",
          L"lbl_tail",
          L"btn_settings",
          L"btn_downIcon",
          L"btn_upIcon",
          L"btn_downIconPrivacy",
          L"btn_upIconPrivacy",
          L"btn_settingPrivacy",
          L"lbl_install_dir",
          L"lbl_folder_bk",
          L"edit_install_dir",
          L"btn_select_dir",
          L"lbl_language",
          L"cmb_language",
          L"cbx_ext_install",
          L"lbl_progress_tip",
          L"lbl_wait_for_time_tip",
          L"progress_download",
          L"lbl_progress_value",
          L"lbl_install_path_download",
          L"lbl_folder_bk_path_download",
          L"edit_install_path_download",
          L"btn_change_path_download",
          L"lbl_space_info",
          L"btn_run",
          L"edit_package",
          L"lbl_title",
          L"lbl_install_failed",
          L"lbl_tip1",
          L"lbl_tip4",
          L"btn_download_pkg",
          L"lbl_contact",
          L"edit_contact",
          L"edit_remark",
          L"btn_help",
          L"btn_send_report",
          L"btn_minimal",
          L"btn_close"},
         {L"web_banner", L"web_license"}},
        {L"messagebox.xml",
         {0, 0},
         {L"lay_main", L"lab_icon", L"lbl_title", L"edit_content", L"btn_ok", L"btn_cancel", L"btn_close"},
         {}},
        {L"privacybox.xml",
         {0, 0},
         {L"lay_main", L"lbl_title", L"lbl_content", L"box_btn_privacy", L"box_lbl_and", L"box_btn_eula",
          L"box_lbl_tail", L"btn_agree_install", L"btn_not_agree"},
         {}},
        {L"redeembox.xml",
         {0, 0},
         {L"lay_main", L"lbl_content", L"edit_email", L"lbl_tip", L"lbl_error_tip", L"btn_ok", L"btn_cancel",
          L"btn_close"},
         {}},
        {L"mask.xml",
         {600, 330},
         {L"lay_main", L"btn_minimal", L"btn_close", L"lbl_tips_bkg", L"lbl_tips", L"btn_close_tip"},
         {}},
        {L"selectfolder.xml",
         {0, 0},
         {L"lay_main", L"lbl_title", L"btn_close", L"lbl_tip", L"lbl_folder_bk", L"edit_path", L"btn_ok",
          L"btn_cancel"},
         {}},
    };
    return files;
}

class SkinFilesTest : public testing::Test {
protected:
    void SetUp() override {
        // The archive is resource 133 of type ZIPRES; asserting that it is not empty stops the
        // test here instead of letting every file read as empty text.
        const auto archive = FindResource("ZIPRES", 133);
        ASSERT_FALSE(archive.empty());
        // SetCurrent must succeed before any Read, because Read goes through
        // CSkinArchive::Current().
        ASSERT_TRUE(CSkinArchive::SetCurrent(archive));
    }
    static std::string Read(const std::wstring& file) {
        // A member that is missing or refused reads as an empty string, which the tests catch
        // either through ASSERT_FALSE(text.empty()) or through a failed load.
        return CSkinArchive::Current().ReadFile(file).value_or(std::string());
    }
};

// Every element's name attribute in document order, with its element name.
std::vector<std::pair<std::wstring, std::wstring>> NamedElements(const std::string& text) {
    std::vector<std::pair<std::wstring, std::wstring>> named;
    XmlDocument doc;
    doc.Parse(Utf8ToWide(text));
    // walk is a std::function so that the lambda can call itself. It takes siblings in turn with
    // FindElement and goes into children between Enter and Leave, which yields the elements in
    // document order.
    std::function<void()> walk = [&] {
        while (doc.FindElement()) {
            // Named Image and Font elements are left out, so the control lookup below is never
            // applied to them.
            if (!doc.Attribute(L"name").empty() && doc.TagName() != L"Image" && doc.TagName() != L"Font") {
                // Stored as (tag, name), the same order the structured binding in the load test
                // unpacks them in.
                named.emplace_back(doc.TagName(), doc.Attribute(L"name"));
            }
            if (doc.Enter()) {
                walk();
                doc.Leave();
            }
        }
    };
    walk();
    return named;
}

TEST_F(SkinFilesTest, EachFileLoadsWithoutAFaultAndHoldsItsControls) {
    for (const SkinFile& skin : SkinFiles()) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(skin.file)));
        const std::string text = Read(skin.file);
        ASSERT_FALSE(text.empty());
        // Without a factory, WebBrowserEx elements produce no control; with the factory they do.
        // Both loads must still report no fault.
        for (const bool withFactory : {false, true}) {
            CBrowserFactory factory;
            const int before = CSkinFaults::Count();
            CPaintManager manager;
            // A source name of its own, so that no earlier load hides a fault.
            const std::wstring source = std::wstring(L"shipped ") + (withFactory ? L"with browser " : L"") + skin.file;
            ASSERT_TRUE(manager.LoadLayoutText(text, source, withFactory ? &factory : nullptr));
            // Count rises only when a new distinct fault is reported, so an unchanged count means
            // this load reported none.
            EXPECT_EQ(CSkinFaults::Count(), before) << "faults reported";
            ASSERT_NE(manager.GetRoot(), nullptr);
            if (skin.size.cx != 0) {
                EXPECT_EQ(manager.Window().size, skin.size);
            }
            for (const std::wstring& name : skin.needed) {
                EXPECT_NE(manager.FindControl(name), nullptr) << testing::PrintToString(name);
            }
            for (const std::wstring& name : skin.browsers) {
                CControl* browser = manager.FindControl(name);
                // A browser control must exist exactly when the factory was given, and be absent
                // otherwise.
                EXPECT_EQ(browser != nullptr, withFactory) << testing::PrintToString(name);
            }
            // Every named element of the file is a control, except the
            // browsers when no factory makes them.
            for (const auto& [element, name] : NamedElements(text)) {
                const bool expected = withFactory || element != L"WebBrowserEx";
                EXPECT_EQ(manager.FindControl(name) != nullptr, expected) << testing::PrintToString(name);
            }
        }
    }
}

TEST_F(SkinFilesTest, MainWindowGeometry) {
    CBrowserFactory factory;
    CPaintManager manager;
    ASSERT_TRUE(manager.LoadLayoutText(Read(L"skin.xml"), L"shipped geometry skin.xml", &factory));
    ASSERT_NE(manager.FindControl(L"edit_install_dir"), nullptr);
    // The expected rectangle is 268 by 24 pixels, with its top-left corner at (174, 404) in the
    // window.
    EXPECT_EQ(manager.FindControl(L"edit_install_dir")->GetPos(), (UiRect{174, 404, 442, 428}));
    ASSERT_NE(manager.FindControl(L"web_banner"), nullptr);
    EXPECT_EQ(manager.FindControl(L"web_banner")->GetPos().Width(), 600);
    // The banner spans the full 600-pixel width of the root and is 338 pixels high.
    EXPECT_EQ(manager.FindControl(L"web_banner")->GetPos().Height(), 338);
    EXPECT_EQ(manager.GetRoot()->GetPos().Width(), 600);
}

// Goes depth first, adding a (control name, image) pair for each of the eight look images that is
// set. The progress foreground image is added separately, because it is held by CProgress and not
// by ControlLook.
void CollectImages(const CControl& control, std::vector<std::pair<std::wstring, SkinImage>>& images) {
    const ControlLook& look = control.Look();
    for (const SkinImage* image :
         {&look.bkimage, &look.normalImage, &look.hotImage, &look.pushedImage, &look.focusedImage, &look.disabledImage,
          &look.selectedImage, &look.selectedHotImage}) {
        if (!image->IsEmpty()) {
            images.emplace_back(control.GetName(), *image);
        }
    }
    // The dynamic_cast is null for every control that is not a CProgress, and those controls have
    // no foreground image to check.
    if (const auto* progress = dynamic_cast<const CProgress*>(&control);
        progress && !progress->GetForeImage().IsEmpty()) {
        images.emplace_back(control.GetName(), progress->GetForeImage());
    }
    for (const auto& child : control.Children()) {
        CollectImages(*child, images);
    }
}

TEST_F(SkinFilesTest, EveryImageNamedIsThereAndIsAPng) {
    const std::string pngSignature("\x89PNG\r\n\x1a\n", 8);
    int checked = 0;
    for (const SkinFile& skin : SkinFiles()) {
        CPaintManager manager;
        // Loaded without a factory, so WebBrowserEx elements make no control and add no image to
        // the list.
        ASSERT_TRUE(manager.LoadLayoutText(Read(skin.file), std::wstring(L"shipped images ") + skin.file, nullptr));
        std::vector<std::pair<std::wstring, SkinImage>> images;
        CollectImages(*manager.GetRoot(), images);
        // The layered image belongs to the window rather than to any control, so it is added on
        // its own under the owner name "Window".
        if (!manager.Window().layeredImage.IsEmpty()) {
            images.emplace_back(L"Window", manager.Window().layeredImage);
        }
        for (const auto& [owner, image] : images) {
            SCOPED_TRACE(testing::PrintToString(std::wstring(skin.file) + L" " + owner + L" " + image.file));
            std::string bytes;
            // A non-zero resId means the image is a program resource, whose type is converted to
            // UTF-8 for FindResource; otherwise the file is read from the archive. A missing
            // resource or file gives empty bytes, which then fail the signature check.
            if (image.resId != 0) {
                const auto resource = FindResource(WideToUtf8(image.resType), image.resId);
                bytes.assign(reinterpret_cast<const char*>(resource.data()), resource.size());
            } else {
                bytes = Read(image.file);
            }
            // substr on fewer than eight bytes returns a shorter string, so a truncated file fails
            // this comparison as well.
            EXPECT_EQ(bytes.substr(0, 8), pngSignature);
            ++checked;
        }
    }
    // Requiring more than 20 images keeps the test from passing with nothing checked, for example
    // if CollectImages found no images at all.
    EXPECT_GT(checked, 20);
}

} // namespace
