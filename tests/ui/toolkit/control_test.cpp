// Controls as the windows drive them: attributes through the layout parser,
// state changes told to the host, and each kind's own operations.
#include "ui/toolkit/control.h"

#include <gtest/gtest.h>

#include "tests/ui/toolkit/skin_image_values.h"
#include "ui/toolkit/check_box.h"
#include "ui/toolkit/combo.h"
#include "ui/toolkit/edit.h"
#include "ui/toolkit/layout_builder.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/progress.h"
#include "ui/toolkit/skin_faults.h"

namespace {

// Records each change as a name and change pair, and each removed control by name, in call order.
// Tests can then ask both whether a change was reported and in what order controls were removed.
class CRecordingHost : public IControlHost {
public:
    void OnControlChanged(CControl& control, ControlChange change) override {
        changes.push_back({control.GetName(), change});
    }
    void OnControlRemoved(CControl& control) override { removed.push_back(control.GetName()); }
    // True if any recorded pair matches exactly, whatever its position or how often it occurs.
    bool Saw(const std::wstring& name, ControlChange change) const {
        return std::find(changes.begin(), changes.end(), std::make_pair(name, change)) != changes.end();
    }
    std::vector<std::pair<std::wstring, ControlChange>> changes;
    std::vector<std::wstring> removed;
};

// Keeps a copy of every notification the manager delivers, so a test can check its count, type,
// sender and parameters.
class CRecordingListener : public INotifyListener {
public:
    void Notify(TNotify& notify) override { received.push_back(notify); }
    std::vector<TNotify> received;
};

// A manager holding one control of each kind, with a recording host and listener.
class ControlTest : public testing::Test {
protected:
    // Every control floats at a fixed pos, so its position is known without any layout arithmetic.
    // "boxed" sits 5,5 inside "box" at 200,10. The host and listener are attached only after the
    // load, so each test starts with empty records.
    void SetUp() override {
        ASSERT_TRUE(manager.LoadLayoutText(R"(<Window size="400,300"><Container name="root">
            <Label name="label" float="true" pos="10,10,110,30" text="hello"/>
            <CheckBox name="check" float="true" pos="10,40,26,56"/>
            <Edit name="edit" float="true" pos="10,60,200,84"/>
            <Progress name="progress" float="true" pos="10,90,390,98"/>
            <Combo name="combo" float="true" pos="10,100,200,124"/>
            <Container name="box" float="true" pos="200,10,300,60"><Label name="boxed" float="true" pos="5,5,15,15"/></Container>
            </Container></Window>)",
                                           L"control-test.xml", nullptr));
        manager.SetHost(&host);
        manager.AddNotifier(&listener);
    }
    // The dynamic_cast means asking for the wrong kind of control fails the test, just as a
    // missing name does.
    template <class T> T& Get(const wchar_t* name) {
        auto* control = dynamic_cast<T*>(manager.FindControl(name));
        EXPECT_NE(control, nullptr) << "no control " << testing::PrintToString(std::wstring(name));
        return *control;
    }
    CRecordingHost host; // outlives the manager, which tells it about the controls it deletes
    // Declared before the manager, like the host, so it is destroyed after the manager.
    CRecordingListener listener;
    CPaintManager manager;
};

// Attributes set one at a time on a freshly loaded tree, checking both the returned flag and the
// state left behind.
TEST_F(ControlTest, SetAttributeUsesTheLayoutParser) {
    struct Case {
        const wchar_t* control;
        const wchar_t* name;
        const wchar_t* value;
        bool applied;
        std::function<bool(CControl&)> check;
    };
    // A rejected value leaves the default in place: text colour 0, font id -1, align Left, fixed
    // width 100 (from pos 10..110), tip colour 0xFFA0A0A0. A misspelt name and an attribute that
    // belongs to another kind of control both return false. A value that parses but is out of
    // range, such as progress 150, is applied and then clamped to 100.
    const Case cases[] = {
        {L"label", L"text", L"new", true, [](CControl& c) { return c.GetText() == L"new"; }},
        {L"label", L"visible", L"false", true, [](CControl& c) { return !c.IsVisible(); }},
        {L"label", L"enabled", L"false", true, [](CControl& c) { return !c.IsEnabled(); }},
        {L"label", L"textcolor", L"#FF102030", true, [](CControl& c) { return c.Look().textColour == 0xFF102030u; }},
        {L"label", L"textcolor", L"102030", false, [](CControl& c) { return c.Look().textColour == 0u; }},
        {L"label", L"disabledtextcolor", L"#FFAAAAAA", true,
         [](CControl& c) { return c.Look().disabledTextColour == 0xFFAAAAAAu; }},
        {L"label", L"bkcolor", L"#10203040", true, [](CControl& c) { return c.Look().bkcolor == 0x10203040u; }},
        {L"label", L"font", L"3", true, [](CControl& c) { return c.Look().fontId == 3; }},
        {L"label", L"font", L"big", false, [](CControl& c) { return c.Look().fontId == -1; }},
        {L"label", L"align", L"right", true, [](CControl& c) { return c.Look().align == TextAlign::Right; }},
        {L"label", L"align", L"middle", false, [](CControl& c) { return c.Look().align == TextAlign::Left; }},
        {L"label", L"pos", L"1,2,3", false,
         [](CControl& c) {
             // Three numbers are rejected, so the rectangle stays as the layout loaded it.
             return c.GetPos() == UiRect{10, 10, 110, 30};
         }},
        {L"label", L"pos", L"20,20,40,30", true,
         [](CControl& c) {
             return c.GetPos() == UiRect{20, 20, 40, 30};
         }},
        {L"label", L"width", L"-3", false, [](CControl& c) { return c.GetFixedWidth() == 100; }},
        {L"label", L"selected", L"true", false, [](CControl&) { return true; }}, // not a label's
        {L"label", L"bodercolor", L"#FF000000", false, [](CControl& c) { return c.Look().borderColour == 0u; }},
        {L"check", L"selected", L"true", true, [](CControl& c) { return static_cast<CCheckBox&>(c).IsSelected(); }},
        {L"edit", L"tipvalue", L"Type here", true,
         [](CControl& c) { return static_cast<CEdit&>(c).GetTipValue() == L"Type here"; }},
        {L"edit", L"readonly", L"true", true, [](CControl& c) { return static_cast<CEdit&>(c).IsReadOnly(); }},
        {L"edit", L"tipvaluecolor", L"grey", false,
         [](CControl& c) { return static_cast<CEdit&>(c).GetTipValueColour() == 0xFFA0A0A0u; }},
        {L"progress", L"value", L"150", true, [](CControl& c) { return static_cast<CProgress&>(c).GetValue() == 100; }},
        {L"progress", L"hor", L"false", true, [](CControl& c) { return !static_cast<CProgress&>(c).IsHorizontal(); }},
        {L"combo", L"dropboxsize", L"0,200", true,
         [](CControl& c) {
             // A width of 0 is accepted as a size.
             return static_cast<CCombo&>(c).GetDropBoxSize() == UiSize{0, 200};
         }},
        {L"combo", L"itemtextpadding", L"1,2", false,
         [](CControl& c) { return static_cast<CCombo&>(c).GetItemTextPadding() == UiRect{}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.control) + L"." + c.name + L"=" + c.value));
        // Reloads the layout so each case starts from the defaults rather than from an earlier
        // case's changes, such as a label left hidden.
        SetUp(); // a fresh tree for each case
        CControl& control = Get<CControl>(c.control);
        // The flag is true only when the name is known to this kind of control and the value
        // parses.
        EXPECT_EQ(control.SetAttribute(c.name, c.value), c.applied);
        EXPECT_TRUE(c.check(control));
    }
}

// Each setter reports its own kind of change to the host. A text colour is reported as Look, and a
// setter that changes nothing reports nothing.
TEST_F(ControlTest, ChangesReachTheHost) {
    CControl& label = Get<CControl>(L"label");
    label.SetText(L"hello"); // the same text: nothing to tell
    EXPECT_TRUE(host.changes.empty());
    label.SetText(L"bye");
    label.SetVisible(false);
    label.SetEnabled(false);
    label.SetToolTip(L"tip");
    label.SetTextColour(0xFF00FF00);
    label.SetFocus();
    EXPECT_TRUE(host.Saw(L"label", ControlChange::Text));
    EXPECT_TRUE(host.Saw(L"label", ControlChange::Visibility));
    EXPECT_TRUE(host.Saw(L"label", ControlChange::Enabled));
    EXPECT_TRUE(host.Saw(L"label", ControlChange::Look));
    EXPECT_TRUE(host.Saw(L"label", ControlChange::Focus));
    EXPECT_EQ(label.Look().textColour, 0xFF00FF00u);

    // Moving a container re-places it and everything inside it.
    host.changes.clear();
    // The box keeps its 100 by 50 size at its new corner: 250,20 to 350,70. "boxed" keeps its 5,5
    // offset and 10 by 10 size, so it moves to 255,25 to 265,35.
    Get<CControl>(L"box").SetFixedXY({250, 20});
    EXPECT_EQ(Get<CControl>(L"box").GetPos(), (UiRect{250, 20, 350, 70}));
    EXPECT_EQ(Get<CControl>(L"boxed").GetPos(), (UiRect{255, 25, 265, 35}));
    EXPECT_TRUE(host.Saw(L"box", ControlChange::Geometry));
    EXPECT_TRUE(host.Saw(L"boxed", ControlChange::Geometry));
    EXPECT_FALSE(host.Saw(L"label", ControlChange::Geometry)); // it did not move
    // Width and height grow from the same top-left corner: 255+40=295 and 25+30=55.
    Get<CControl>(L"boxed").SetFixedWidth(40);
    Get<CControl>(L"boxed").SetFixedHeight(30);
    EXPECT_EQ(Get<CControl>(L"boxed").GetPos(), (UiRect{255, 25, 295, 55}));
    EXPECT_EQ(Get<CControl>(L"boxed").GetFixedHeight(), 30);

    // The attribute-string form is parsed into an Image, with the file name and the corner
    // rectangle taken from it.
    Get<CControl>(L"box").SetBkImage(L"file='panel.png' corner='4,4,4,4'");
    EXPECT_EQ(Get<CControl>(L"box").Look().bkimage, Image(L"panel.png", 0, L"", {4, 4, 4, 4}));

    // A new tree: the old controls are removed from the host, children first.
    host.removed.clear();
    // Loading another layout into the same manager replaces the tree. The host hears of every old
    // control, with "root" last and "boxed" before "box".
    manager.LoadLayoutText("<Window><Container name=\"other\"/></Window>", L"control-test-2.xml", nullptr);
    ASSERT_FALSE(host.removed.empty());
    EXPECT_EQ(host.removed.back(), L"root");
    const auto boxed = std::find(host.removed.begin(), host.removed.end(), L"boxed");
    const auto box = std::find(host.removed.begin(), host.removed.end(), L"box");
    ASSERT_NE(boxed, host.removed.end());
    EXPECT_LT(boxed, box);
}

// The second argument false turns off the listener's notification but not the host's Value change.
// The default sends "selectchanged" with the box as sender, and only when the state actually
// changes.
TEST_F(ControlTest, CheckBoxNotifiesOnlyWhenAsked) {
    auto& check = Get<CCheckBox>(L"check");
    check.Selected(true, false);
    EXPECT_TRUE(check.IsSelected());
    EXPECT_TRUE(listener.received.empty());
    EXPECT_TRUE(host.Saw(L"check", ControlChange::Value));
    check.Selected(false);
    ASSERT_EQ(listener.received.size(), 1u);
    EXPECT_EQ(listener.received[0].type, L"selectchanged");
    EXPECT_EQ(listener.received[0].sender, &check);
    check.Selected(false); // no change, no notification
    EXPECT_EQ(listener.received.size(), 1u);
}

// OnUserEdited is the typing path: it stores the text and sends textchanged with a sender and a
// non-zero timestamp.
TEST_F(ControlTest, EditReportsTheUsersTyping) {
    auto& edit = Get<CEdit>(L"edit");
    edit.OnUserEdited(L"C:/Games");
    EXPECT_EQ(edit.GetText(), L"C:/Games");
    ASSERT_EQ(listener.received.size(), 1u);
    EXPECT_EQ(listener.received[0].type, kNotifyTextChanged);
    EXPECT_EQ(listener.received[0].sender, &edit);
    EXPECT_GT(listener.received[0].timestamp, 0u);
    // The widget already shows what the user typed: the host is not told to set it again.
    EXPECT_FALSE(host.Saw(L"edit", ControlChange::Text));
    // A change made from code, by contrast, is reported to the host as Text.
    edit.SetTipValue(L"Folder");
    EXPECT_TRUE(host.Saw(L"edit", ControlChange::Text));
}

// Case 3 traced: left and top clamp to 32767, and width 2147483647 and height 99999 clamp to
// 32767, so right and bottom are 32767+32767=65534. The right of 0 given in pos is overridden by
// the width. Case 4 traced: -40000 becomes -32767, width 100000 becomes 32767, so right is 0, and
// bottom is 5+3=8.
TEST_F(ControlTest, ExtremeGeometryIsClampedToTheDisplaysRange) {
    // Values near the ends of int would overflow the layout's sums; they are
    // held within +-32767 where they are parsed.
    CControl& label = Get<CControl>(L"label");
    struct Case {
        const wchar_t* pos;
        const wchar_t* width;
        const wchar_t* height;
        UiRect expected;
    } cases[] = {
        {L"-2147483000,0,2147483000,10", L"", L"", {-32767, 0, 32767, 10}},
        {L"-2147483648,-2147483648,2147483647,2147483647", L"", L"", {-32767, -32767, 32767, 32767}},
        {L"2147483647,2147483647,0,0", L"2147483647", L"99999", {32767, 32767, 65534, 65534}},
        {L"-40000,5,0,0", L"100000", L"3", {-32767, 5, 0, 8}},
        {L"1,2,3,4", L"", L"", {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.pos)));
        ASSERT_TRUE(label.SetAttribute(L"pos", c.pos));
        if (*c.width) {
            ASSERT_TRUE(label.SetAttribute(L"width", c.width));
        }
        if (*c.height) {
            ASSERT_TRUE(label.SetAttribute(L"height", c.height));
        }
        manager.DoLayout({400, 300});
        EXPECT_EQ(label.GetPos(), c.expected);
        // The width is taken from the clamped rectangle without overflowing, for example
        // 65534-32767=32767.
        EXPECT_EQ(label.GetPos().Width(), c.expected.right - c.expected.left);
    }
    // Set from code: held in the same range.
    label.SetFixedXY({-2147483647, 2147483647});
    label.SetFixedWidth(2147483647);
    label.SetFixedHeight(2147483647);
    manager.DoLayout({400, 300});
    EXPECT_EQ(label.GetPos(), (UiRect{-32767, 32767, 0, 65534}));
}

// With the default range, values below 0 come back as 0 and values above 100 come back as 100.
// Worked example for the inverted range: min 80 and max 20 turn the requested 50 into 80.
TEST_F(ControlTest, ProgressClampsItsValue) {
    auto& progress = Get<CProgress>(L"progress");
    struct Case {
        int value;
        int expected;
    };
    for (const Case c : {Case{50, 50}, Case{-5, 0}, Case{101, 100}, Case{100, 100}}) {
        progress.SetValue(c.value);
        EXPECT_EQ(progress.GetValue(), c.expected) << c.value;
    }
    // A range given upside down pins the value to its minimum instead of failing.
    progress.SetAttribute(L"min", L"80");
    progress.SetAttribute(L"max", L"20");
    progress.SetValue(50);
    EXPECT_EQ(progress.GetValue(), 80);
}

// Items are added, selected and removed both from code and as if by the user. The selected index
// is kept in step with the list as it shrinks.
TEST_F(ControlTest, ComboItemsAndSelection) {
    auto& combo = Get<CCombo>(L"combo");
    for (const wchar_t* text : {L"English", L"Deutsch", L"Français"}) {
        auto item = std::make_unique<CListLabel>();
        item->SetText(text);
        item->SetFixedHeight(24);
        EXPECT_TRUE(combo.Add(std::move(item)));
    }
    // A null item is refused, and the count stays at 3.
    EXPECT_FALSE(combo.Add(nullptr));
    EXPECT_EQ(combo.GetCount(), 3);
    EXPECT_TRUE(host.Saw(L"combo", ControlChange::Items));
    EXPECT_TRUE(combo.SelectItem(2));
    EXPECT_TRUE(listener.received.empty()); // selecting from code sends nothing
    EXPECT_TRUE(host.Saw(L"combo", ControlChange::Selection));
    // Indices run from 0 to count-1. Out-of-range indices return false and keep the selection at
    // 2.
    EXPECT_FALSE(combo.SelectItem(3));
    EXPECT_FALSE(combo.SelectItem(-2));
    EXPECT_EQ(combo.GetCurSel(), 2);
    EXPECT_TRUE(combo.RemoveAt(0)); // the selection follows its item
    EXPECT_EQ(combo.GetCurSel(), 1);
    EXPECT_EQ(combo.GetItemAt(1)->GetText(), L"Français");
    EXPECT_EQ(combo.GetItemAt(2), nullptr);
    EXPECT_EQ(combo.GetItemAt(-1), nullptr);
    EXPECT_FALSE(combo.RemoveAt(5));
    // The user path sends itemselect, with wParam as the new index and lParam as the one it
    // replaces.
    combo.OnUserSelected(0);
    ASSERT_EQ(listener.received.size(), 1u);
    EXPECT_EQ(listener.received[0].type, kNotifyItemSelect);
    EXPECT_EQ(listener.received[0].wParam, 0u);
    EXPECT_EQ(listener.received[0].lParam, 1); // the previous selection
    EXPECT_EQ(combo.GetCurSel(), 0);
    // Removing the selected item leaves no selection, reported as -1.
    EXPECT_TRUE(combo.RemoveAt(0));
    EXPECT_EQ(combo.GetCurSel(), -1);
    combo.OnUserSelected(7); // out of range: ignored
    EXPECT_EQ(listener.received.size(), 1u);
    combo.SetHotItemBkColour(0xFFEEEEEE);
    combo.SetSelectedItemBkColour(0xFFDDDDDD);
    combo.SetDropBoxSize({0, 120});
    EXPECT_EQ(combo.GetHotItemBkColour(), 0xFFEEEEEEu);
    EXPECT_EQ(combo.GetSelectedItemBkColour(), 0xFFDDDDDDu);
    // Clearing the list also resets the selection to -1.
    combo.RemoveAll();
    EXPECT_EQ(combo.GetCount(), 0);
    EXPECT_EQ(combo.GetCurSel(), -1);
}

// A non-container refuses a child. A container accepts one and registers it with the manager, so
// FindControl finds it.
TEST_F(ControlTest, OnlyContainersTakeChildren) {
    auto& label = Get<CControl>(L"label");
    EXPECT_FALSE(label.AddChild(std::make_unique<CControl>(L"Label")));
    auto& box = Get<CControl>(L"box");
    // Its pos is relative to the box at 200,10, so 1,1,11,11 becomes 201,11,211,21 with no
    // DoLayout call.
    auto child = CLayoutBuilder::CreateBuiltin(L"Button");
    child->SetName(L"added");
    child->SetAttribute(L"float", L"true");
    child->SetAttribute(L"pos", L"1,1,11,11");
    ASSERT_TRUE(box.AddChild(std::move(child)));
    CControl* added = manager.FindControl(L"added");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetManager(), &manager);
    EXPECT_EQ(added->GetPos(), (UiRect{201, 11, 211, 21})); // placed at once
}

} // namespace
