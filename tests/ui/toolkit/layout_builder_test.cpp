// Layout files: window attributes, fonts, the control tree of a small fixture
// with nested containers and unknown attributes, the control factory, and bad
// input that must still build what it can and report each fault once.
#include "ui/toolkit/layout_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/ui/toolkit/skin_image_values.h"
#include "ui/toolkit/check_box.h"
#include "ui/toolkit/combo.h"
#include "ui/toolkit/control_factory.h"
#include "ui/toolkit/edit.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/progress.h"
#include "ui/toolkit/rich_edit.h"
#include "ui/toolkit/skin_faults.h"
#include "ui/toolkit/skin_painter.h"

namespace {

// The fixture mixes real attributes with ones the builder must pass over without a fault:
// somethingnew, enable, bodercolor and foo are not attributes, and WebBrowserEx is an element the
// toolkit lacks. The XML reader decodes &apos; inside attribute values, so bkimage's nested quotes
// reach the image parser as single quotes.
const char* const kFixture = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="600,400" caption="0,0,600,40" bkcolor="#FFFFFFFF" showshadow="true" shadowcolor="#000000"
        shadowdarkness="25" shadowsize="6" shadowposition="0,2" shadowcorner="6,6,6,6" somethingnew="1">
  <Font id="0" name="WenQuanYi Micro Hei" size="12" default="true"/>
  <Font id="1" name="Segoe UI" size="14" bold="true" italic="true" underline="true"/>
  <Image name="unused.png"/>
  <VerticalLayout name="root" bkimage="res=&apos;136&apos; restype=&apos;PNG&apos;">
    <Container name="page_install" float="true" pos="0,40,600,400">
      <Label name="title" float="true" pos="20,10,0,0" width="200" height="30" text="It&apos;s {u}here{/u}"
             font="1" textcolor="#FF333333" showhtml="true" align="center" wordbreak="true"/>
      <Button name="btn_install" float="true" pos="200,300,400,340" text="Install" cursor="hand"
              normalimage="file='btn.png' corner='20,0,20,0'" hotimage="btn_hot.png" pushedimage="btn_down.png"
              disabledimage="btn_off.png" bodercolor="#FF000000" enable="false" foo="bar" tooltip="Start"/>
      <Edit name="edit_install_dir" float="true" pos="174,364,442,388" tipvalue="Folder" tipvaluecolor="#FF909090"
            readonly="true" nativebkcolor="#FFF0F0F0" textpadding="4,2,4,2"/>
      <CheckBox name="chk_agree" float="true" pos="20,330,36,346" selected="true"
                selectedimage="file='check.png' dest='0,0,16,16'" selectedhotimage="check_hot.png"/>
      <Container name="group" float="true" pos="300,10,500,110" bkcolor="#80FF0000" bordersize="1" bordercolor="#FF00FF00">
        <Label name="inner" float="true" pos="10,10,60,30" mouse="false" userdata="u1"/>
      </Container>
      <WebBrowserEx name="web_banner" float="true" pos="0,0,600,338"
                    clsid="{8856F961-340A-11D0-A96B-00C04FD705A2}" delaycreate="false"/>
    </Container>
    <Container name="page_progress" float="true" pos="0,40,600,400" visible="false">
      <Progress name="progress" float="true" pos="20,100,580,108" min="0" max="200" value="42" hor="true"
                foreimage="fore.png"/>
      <RichEdit name="desc" float="true" pos="20,120,580,200" multiline="false" wantreturn="true" enabled="false"/>
      <Combo name="lang" float="true" pos="400,10,580,34" itemtextpadding="5,0,0,0" dropboxsize="0,150"
             textcolor="#FF000000">
        <ListLabelElement text="English" height="24"/>
        <ListLabelElement text="Deutsch" height="24"/>
      </Combo>
    </Container>
  </VerticalLayout>
</Window>
)";

// Control the factory hands back for elements the toolkit does not know. It takes clsid itself and
// passes every other attribute to CControl, so name, float and pos still apply.
class CCustomControl : public CControl {
public:
    using CControl::CControl;
    // A distinct kind lets the test tell the factory's object apart from any toolkit control in
    // the tree.
    ControlKind Kind() const override { return ControlKind::Custom; }
    // Returning true marks clsid as taken here. Every other name is left to the base class.
    bool SetAttribute(const std::wstring& name, const std::wstring& value) override {
        if (name == L"clsid") {
            clsid = value;
            return true;
        }
        return CControl::SetAttribute(name, value);
    }
    std::wstring clsid;
};

// Records each element name the builder asks for. Depending on make it either returns a
// CCustomControl or refuses with null.
class CRecordingFactory : public IControlFactory {
public:
    explicit CRecordingFactory(bool make) : make_(make) {}
    // The asked list checked later shows that this is called only for element names the toolkit
    // lacks.
    std::unique_ptr<CControl> CreateControl(const std::wstring& elementName) override {
        asked.push_back(elementName);
        // A refusing factory still records the request, so the test can see that the builder asked
        // before skipping the element.
        if (!make_) {
            return nullptr;
        }
        return std::make_unique<CCustomControl>(elementName);
    }
    std::vector<std::wstring> asked;

private:
    bool make_;
};

TEST(LayoutBuilder, ReadsTheWindowAttributesAndFonts) {
    const int faultsBefore = CSkinFaults::Count();
    // No factory is passed, so WebBrowserEx is not made.
    const LayoutResult layout = CLayoutBuilder::Build(kFixture, L"fixture-window.xml", nullptr);
    EXPECT_TRUE(layout.wellFormed);
    EXPECT_EQ(CSkinFaults::Count(), faultsBefore); // unknown attributes and the browser are no faults
    const WindowAttributes& w = layout.window;
    EXPECT_EQ(w.size, (UiSize{600, 400}));
    EXPECT_EQ(w.caption, (UiRect{0, 0, 600, 40}));
    EXPECT_EQ(w.bkcolor, 0xFFFFFFFFu);
    EXPECT_TRUE(w.showShadow);
    // shadowcolor was written with six digits as #000000 and reads back as 0xFF000000, so a
    // #RRGGBB colour gains a full alpha byte.
    EXPECT_EQ(w.shadowColour, 0xFF000000u);
    EXPECT_EQ(w.shadowDarkness, 25);
    EXPECT_EQ(w.shadowSize, 6);
    EXPECT_EQ(w.shadowPosition, (UiPoint{0, 2}));
    EXPECT_EQ(w.shadowCorner, (UiRect{6, 6, 6, 6}));
    // The fixture has no layeredimage attribute, so the window is not layered.
    EXPECT_FALSE(w.layered);
    ASSERT_EQ(layout.fonts.size(), 2u);
    EXPECT_EQ(layout.fonts[0].name, L"WenQuanYi Micro Hei");
    EXPECT_TRUE(layout.fonts[0].isDefault);
    EXPECT_EQ(layout.fonts[1].id, 1);
    EXPECT_EQ(layout.fonts[1].size, 14);
    EXPECT_TRUE(layout.fonts[1].bold && layout.fonts[1].italic && layout.fonts[1].underline);
    EXPECT_FALSE(layout.fonts[1].isDefault);

    // The mask window's form: an empty layered image with full opacity.
    const LayoutResult mask =
        CLayoutBuilder::Build(R"(<Window size="600,330" layeredimage="" layeredopacity="255"><Container/></Window>)",
                              L"mask-test.xml", nullptr);
    // layeredimage is present but empty: the window still counts as layered while its layered
    // image stays empty.
    EXPECT_TRUE(mask.window.layered);
    EXPECT_TRUE(mask.window.layeredImage.IsEmpty());
    EXPECT_EQ(mask.window.layeredOpacity, 255);
}

TEST(LayoutBuilder, BuildsEveryElementWithItsAttributes) {
    CPaintManager manager;
    ASSERT_TRUE(manager.LoadLayoutText(kFixture, L"fixture-tree.xml", nullptr));
    ASSERT_NE(manager.GetRoot(), nullptr);
    // The root is the one control element under Window. Font and Image elements are read
    // separately and are not controls.
    EXPECT_EQ(manager.GetRoot()->ElementName(), L"VerticalLayout");
    // bkimage holds a quoted list of res and restype, giving an ImageSpec with a resource id and
    // type but no file.
    EXPECT_EQ(manager.GetRoot()->Look().bkimage, Image(L"", 136, L"PNG"));

    CControl* title = manager.FindControl(L"title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->Kind(), ControlKind::Label);
    EXPECT_EQ(title->GetText(), L"It's {u}here{/u}"); // &apos; decoded, markup kept for the painter
    EXPECT_EQ(title->Look().fontId, 1);
    EXPECT_EQ(title->Look().textColour, 0xFF333333u);
    EXPECT_TRUE(title->Look().showHtml);
    EXPECT_TRUE(title->Look().wordBreak);
    EXPECT_EQ(title->Look().align, TextAlign::Center);
    // The label's pos 20,10 is offset by page_install's top of 40, giving 20,50. Width 200 and
    // height 30 then give 220,80.
    EXPECT_EQ(title->GetPos(), (UiRect{20, 50, 220, 80})); // pos with right/bottom 0 takes width/height

    CControl* button = manager.FindControl(L"btn_install");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->Kind(), ControlKind::Button);
    // pos 200,300,400,340 is shifted down by the page's top of 40.
    EXPECT_EQ(button->GetPos(), (UiRect{200, 340, 400, 380}));
    EXPECT_TRUE(button->IsEnabled());           // "enable" is not an attribute
    EXPECT_EQ(button->Look().borderColour, 0u); // nor is "bodercolor"
    EXPECT_EQ(button->Look().cursor, CursorKind::Hand);
    EXPECT_EQ(button->GetToolTip(), L"Start");
    // normalimage is a list of file and corner, while hotimage and the images below are bare file
    // names. Both forms give an ImageSpec.
    EXPECT_EQ(button->Look().normalImage, Image(L"btn.png", 0, L"", {20, 0, 20, 0}));
    EXPECT_EQ(button->Look().hotImage.file, L"btn_hot.png");
    EXPECT_EQ(button->Look().pushedImage.file, L"btn_down.png");
    EXPECT_EQ(button->Look().disabledImage.file, L"btn_off.png");

    auto* edit = dynamic_cast<CEdit*>(manager.FindControl(L"edit_install_dir"));
    ASSERT_NE(edit, nullptr);
    // 364 and 388 are the page's 40 added to pos 324 and 348.
    EXPECT_EQ(edit->GetPos(), (UiRect{174, 404, 442, 428}));
    EXPECT_EQ(edit->GetTipValue(), L"Folder");
    EXPECT_EQ(edit->GetTipValueColour(), 0xFF909090u);
    EXPECT_TRUE(edit->IsReadOnly());
    EXPECT_EQ(edit->GetNativeBkColour(), 0xFFF0F0F0u);
    EXPECT_EQ(edit->Look().textPadding, (UiRect{4, 2, 4, 2}));

    auto* check = dynamic_cast<CCheckBox*>(manager.FindControl(L"chk_agree"));
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->IsSelected());
    // The dest inside selectedimage sets both dest and hasDest, which is the form ImageWithDest
    // builds.
    EXPECT_EQ(check->Look().selectedImage, ImageWithDest(L"check.png", {0, 0, 16, 16}));
    EXPECT_EQ(check->Look().selectedHotImage.file, L"check_hot.png");

    CControl* group = manager.FindControl(L"group");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Kind(), ControlKind::Container);
    // Eight hex digits keep their own alpha byte, here 0x80, unlike the six-digit form above.
    EXPECT_EQ(group->Look().bkcolor, 0x80FF0000u);
    EXPECT_EQ(group->Look().borderSize, 1);
    EXPECT_EQ(group->Look().borderColour, 0xFF00FF00u);
    CControl* inner = manager.FindControl(L"inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->GetParent(), group);
    // inner's 10,10 plus group's 300,10 plus page_install's 0,40 gives 310,60. Its 60,30 corner
    // gives 360,80.
    EXPECT_EQ(inner->GetPos(), (UiRect{310, 60, 360, 80})); // relative to its parents
    EXPECT_FALSE(inner->IsMouseEnabled());
    EXPECT_EQ(inner->GetUserData(), L"u1");

    CControl* page = manager.FindControl(L"page_progress");
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->IsVisible());
    auto* progress = dynamic_cast<CProgress*>(manager.FindControl(L"progress"));
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->IsVisible());
    // progress has no visible attribute of its own, but its page has visible false, so it is
    // hidden in the tree while still visible itself.
    EXPECT_FALSE(progress->IsVisibleInTree());
    EXPECT_EQ(progress->GetMaxValue(), 200);
    EXPECT_EQ(progress->GetValue(), 42);
    EXPECT_TRUE(progress->IsHorizontal());
    EXPECT_EQ(progress->GetForeImage().file, L"fore.png");
    auto* desc = dynamic_cast<CRichEdit*>(manager.FindControl(L"desc"));
    ASSERT_NE(desc, nullptr);
    // The attribute here is enabled, which is read, unlike enable on the button.
    EXPECT_FALSE(desc->IsMultiLine());
    EXPECT_TRUE(desc->WantsReturn());
    EXPECT_FALSE(desc->IsEnabled());
    auto* combo = dynamic_cast<CCombo*>(manager.FindControl(L"lang"));
    ASSERT_NE(combo, nullptr);
    // ListLabelElement children become the combo's items, and no item is selected after loading.
    ASSERT_EQ(combo->GetCount(), 2);
    EXPECT_EQ(combo->GetItemAt(1)->GetText(), L"Deutsch");
    EXPECT_EQ(combo->GetItemAt(1)->GetFixedHeight(), 24);
    EXPECT_EQ(combo->GetItemTextPadding(), (UiRect{5, 0, 0, 0}));
    EXPECT_EQ(combo->GetDropBoxSize(), (UiSize{0, 150}));
    EXPECT_EQ(combo->GetCurSel(), -1);

    EXPECT_EQ(manager.FindControl(L"web_banner"), nullptr); // no factory, no browser
    EXPECT_EQ(manager.FindControl(L"nothing"), nullptr);
    EXPECT_EQ(manager.FindControl(L""), nullptr);
}

TEST(LayoutBuilder, UnknownElementsComeFromTheFactory) {
    // This factory makes a CCustomControl for any name it is asked about.
    CRecordingFactory maker(true);
    CPaintManager manager;
    ASSERT_TRUE(manager.LoadLayoutText(kFixture, L"fixture-factory.xml", &maker));
    EXPECT_EQ(maker.asked, std::vector<std::wstring>{L"WebBrowserEx"}); // only elements the toolkit lacks
    auto* browser = dynamic_cast<CCustomControl*>(manager.FindControl(L"web_banner"));
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->Kind(), ControlKind::Custom);
    EXPECT_EQ(browser->clsid, L"{8856F961-340A-11D0-A96B-00C04FD705A2}");
    // web_banner's pos 0,0,600,338 is shifted by page_install's top of 40.
    EXPECT_EQ(browser->GetPos(), (UiRect{0, 40, 600, 378}));

    // A factory that makes nothing: the element and its children are skipped.
    CRecordingFactory refuser(false);
    const int faultsBefore = CSkinFaults::Count();
    CPaintManager other;
    // Gadget is refused, so its Label child is never built, while the Label after it is.
    ASSERT_TRUE(other.LoadLayoutText(R"(<Window><Container>
        <Gadget name="g"><Label name="under_gadget"/></Gadget><Label name="after"/></Container></Window>)",
                                     L"factory-refuses.xml", &refuser));
    EXPECT_EQ(refuser.asked, std::vector<std::wstring>{L"Gadget"});
    EXPECT_EQ(other.FindControl(L"g"), nullptr);
    EXPECT_EQ(other.FindControl(L"under_gadget"), nullptr);
    EXPECT_NE(other.FindControl(L"after"), nullptr);
    EXPECT_EQ(CSkinFaults::Count(), faultsBefore + 1); // an element nobody knows is a fault
}

// Each bad input still builds what it can; each fault is reported once, and
// loading the same file again reports nothing new.
TEST(LayoutBuilder, BadInputBuildsWhatItCanAndReportsEachFaultOnce) {
    // faults is the number of reports the first load must add, and hasRoot says whether a root
    // control must exist. check, when set, runs further expectations on the loaded manager.
    struct Case {
        const char* name;
        std::string xml;
        int faults;
        bool hasRoot;
        std::function<void(CPaintManager&)> check;
    };
    // Nests 200 named Containers c0 to c199 inside the outer one. The expectations below show that
    // c10 is built and c150 is not, so building stops somewhere between those depths.
    std::string deep = "<Window><Container>";
    for (int i = 0; i < 200; ++i) {
        deep += "<Container name=\"c" + std::to_string(i) + "\">";
    }
    for (int i = 0; i < 200; ++i) {
        deep += "</Container>";
    }
    deep += "</Container></Window>";
    const Case cases[] = {
        {"not-xml", "this is not a layout file {}", 2, false, nullptr},
        {"binary", std::string("\x00\xff\xfe<\x01", 5), 2, false, nullptr},
        {"empty", "", 2, false, nullptr},
        {"no-root-control", "<Window size=\"10,10\"><Font id=\"0\" name=\"a\"/></Window>", 1, false,
         [](CPaintManager& m) {
             // With no control element the window attributes are still read, and the missing root
             // is the single fault.
             EXPECT_EQ(m.Window().size, (UiSize{10, 10}));
         }},
        {"pos-three-numbers",
         "<Window><Container><Button name=\"b\" float=\"true\" pos=\"10,20,30\" width=\"5\"/></Container></Window>", 1,
         true,
         [](CPaintManager& m) {
             // A pos of three numbers is refused as a whole with one fault, leaving an empty fixed
             // pos, while width still applies.
             ASSERT_NE(m.FindControl(L"b"), nullptr);
             EXPECT_EQ(m.FindControl(L"b")->GetFixedPos(), UiRect{});
             EXPECT_EQ(m.FindControl(L"b")->GetFixedWidth(), 5);
         }},
        {"colour-without-hash",
         "<Window bkcolor=\"FFFFFF\"><Container><Label name=\"l\" textcolor=\"FF0000\"/></Container></Window>", 2, true,
         [](CPaintManager& m) {
             // Colours without # are refused: one fault for the window's bkcolor and one for the
             // label's textcolor, each leaving 0.
             EXPECT_EQ(m.Window().bkcolor, 0u);
             EXPECT_EQ(m.FindControl(L"l")->Look().textColour, 0u);
         }},
        {"unknown-font",
         "<Window><Font id=\"0\" name=\"A\" size=\"13\"/><Container><Label name=\"l\" "
         "font=\"9\"/></Container></Window>",
         1, true,
         [](CPaintManager& m) {
             // The label keeps font 9 even though no font 9 exists, and that lookup is the single
             // fault.
             EXPECT_EQ(m.FindControl(L"l")->Look().fontId, 9);
             EXPECT_FALSE(m.HasFont(9));
             EXPECT_EQ(m.Font(9).size, 13); // the default font stands in
         }},
        {"unclosed-markup",
         "<Window><Container><Label name=\"l\" showhtml=\"true\" text=\"{c #ff0000}red\"/></Container></Window>", 1,
         true, [](CPaintManager& m) { EXPECT_EQ(m.FindControl(L"l")->GetText(), L"{c #ff0000}red"); }},
        {"markup-without-showhtml",
         "<Window><Container><Label name=\"l\" text=\"{c #ff0000}red\"/></Container></Window>", 0, true, nullptr},
        {"unknown-element", "<Window><Container><Buton name=\"x\"/><Label name=\"l\"/></Container></Window>", 1, true,
         [](CPaintManager& m) { EXPECT_NE(m.FindControl(L"l"), nullptr); }},
        {"child-of-a-button", "<Window><Container><Button name=\"b\"><Label name=\"l\"/></Button></Container></Window>",
         1, true,
         [](CPaintManager& m) {
             // A Button takes no children: its Label is dropped with one fault while the button
             // itself stays.
             EXPECT_NE(m.FindControl(L"b"), nullptr);
             EXPECT_EQ(m.FindControl(L"l"), nullptr);
         }},
        {"unclosed-elements", "<Window size=\"300,200\"><Container><Label name=\"l\" text=\"t\">", 1, true,
         [](CPaintManager& m) {
             // The text ends with elements still open. Everything read before the end is kept, and
             // the early end is one fault.
             EXPECT_EQ(m.Window().size, (UiSize{300, 200}));
         }},
        {"bad-window-values", "<Window size=\"600\" caption=\"a,b,c,d\" shadowdarkness=\"300\"><Container/></Window>",
         3, true,
         [](CPaintManager& m) {
             // A one-number size, a caption of letters and a darkness of 300 are three faults.
             // Size and darkness fall back to 500x400 and 25.
             EXPECT_EQ(m.Window().size, (UiSize{500, 400}));
             EXPECT_EQ(m.Window().shadowDarkness, 25);
         }},
        // Sizes that would make huge frames and surfaces, or loop for ever painting the shadow.
        {"huge-window-values",
         "<Window size=\"100000,20000\" showshadow=\"true\" shadowsize=\"100000\" shadowposition=\"0,0\">"
         "<Container/></Window>",
         2, true,
         [](CPaintManager& m) {
             // Each clamp is one fault. Both sides of the size are cut to 16384 in a single
             // report, and the shadow size is cut to 64.
             EXPECT_EQ(m.Window().size, (UiSize{16384, 16384}));
             EXPECT_EQ(m.Window().shadowSize, 64);
             // With shadowposition 0,0, the margin the painter reserves is the clamped shadow size
             // of 64.
             EXPECT_EQ(CSkinPainter::ShadowMargin(m.Window()), 64);
         }},
        {"extreme-shadow-offset",
         "<Window showshadow=\"true\" shadowsize=\"-5\" shadowposition=\"-2147483648,70\"><Container/></Window>", 2,
         true,
         [](CPaintManager& m) {
             // The offset is clamped into -64..64, so INT_MIN becomes -64 and 70 becomes 64. The
             // negative shadow size is raised to 0, and the two together give two faults.
             EXPECT_EQ(m.Window().shadowPosition, (UiPoint{-64, 64}));
             EXPECT_EQ(m.Window().shadowSize, 0);
         }},
        {"bad-image", "<Window><Container><Label name=\"l\" bkimage=\"file='a.png\"/></Container></Window>", 1, true,
         [](CPaintManager& m) { EXPECT_TRUE(m.FindControl(L"l")->Look().bkimage.IsEmpty()); }},
        {"two-roots", "<Window><Container name=\"a\"/><Container name=\"b\"/></Window>", 1, true,
         [](CPaintManager& m) { EXPECT_EQ(m.FindControl(L"b"), nullptr); }},
        {"font-twice", "<Window><Font id=\"1\" name=\"A\"/><Font id=\"1\" name=\"B\"/><Container/></Window>", 1, true,
         [](CPaintManager& m) { EXPECT_EQ(m.Font(1).name, L"A"); }},
        {"nested-too-deep", deep, 1, true,
         [](CPaintManager& m) {
             // Containers near the top are built, deeper ones are dropped, and the whole cut is
             // reported as a single fault.
             EXPECT_NE(m.FindControl(L"c10"), nullptr);
             EXPECT_EQ(m.FindControl(L"c150"), nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The source name comes from the case name, so the empty case loads as
        // bad-input-empty.xml. The second load below reuses that same name.
        const std::wstring source = L"bad-input-" + std::wstring(c.name, c.name + std::strlen(c.name)) + L".xml";
        const int before = CSkinFaults::Count();
        CPaintManager manager;
        // The return value is not checked, because several cases fail to parse yet must still
        // report and build as listed.
        manager.LoadLayoutText(c.xml, source, nullptr);
        EXPECT_EQ(CSkinFaults::Count() - before, c.faults);
        EXPECT_EQ(manager.GetRoot() != nullptr, c.hasRoot);
        if (c.check) {
            c.check(manager);
        }
        // A fresh manager loads the same text under the same source name, and it must add no new
        // faults.
        CPaintManager again;
        again.LoadLayoutText(c.xml, source, nullptr);
        EXPECT_EQ(CSkinFaults::Count() - before, c.faults); // reported once per process
    }
}

} // namespace
