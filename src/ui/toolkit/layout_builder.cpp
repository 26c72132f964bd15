// Layout files: the Window element's attributes, its fonts and its control tree.
#include "ui/toolkit/layout_builder.h"

#include <algorithm>
#include <iterator>

#include "common/xml_document.h"
#include "platform/text_convert.h"
#include "ui/toolkit/attribute_values.h"
#include "ui/toolkit/button.h"
#include "ui/toolkit/check_box.h"
#include "ui/toolkit/combo.h"
#include "ui/toolkit/container.h"
#include "ui/toolkit/control_factory.h"
#include "ui/toolkit/edit.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/list_label.h"
#include "ui/toolkit/progress.h"
#include "ui/toolkit/rich_edit.h"
#include "ui/toolkit/rich_text.h"
#include "ui/toolkit/skin_faults.h"

namespace {

// The largest client side a window takes, and the largest shadow size and
// offset: each widens the window's frame and the surfaces drawn for it.
constexpr int kMaxWindowSide = 16384;
constexpr int kMaxShadow = 64;

// The attributes a control element may carry, in the order they are applied:
// the name first (fault reports name the control), geometry before the rest
// so that width/height refine pos whatever order the file writes them in.
const wchar_t* const kControlAttributes[] = {
    L"name",
    L"float",
    L"pos",
    L"width",
    L"height",
    L"text",
    L"visible",
    L"enabled",
    L"mouse",
    L"bkcolor",
    L"bkimage",
    L"bordersize",
    L"bordercolor",
    L"font",
    L"textcolor",
    L"disabledtextcolor",
    L"textpadding",
    L"align",
    L"showhtml",
    L"wordbreak",
    L"cursor",
    L"tooltip",
    L"userdata",
    L"tipvalue",
    L"tipvaluecolor",
    L"readonly",
    L"multiline",
    L"wantreturn",
    L"nativebkcolor",
    L"normalimage",
    L"hotimage",
    L"pushedimage",
    L"focusedimage",
    L"disabledimage",
    L"selectedimage",
    L"selectedhotimage",
    L"selected",
    L"itemtextpadding",
    L"dropboxsize",
    L"itemhotbkcolor",
    L"itemselectedbkcolor",
    L"min",
    L"max",
    L"value",
    L"hor",
    L"foreimage",
    L"clsid",
    L"delaycreate",
    L"homepage",
};

// Elements that only a window's control factory makes: skipped quietly without one.
const wchar_t* const kFactoryElements[] = {L"WebBrowserEx", L"ActiveX"};

// Window children that describe resources rather than controls.
const wchar_t* const kWindowResourceElements[] = {L"Font", L"Image", L"Default", L"Style"};

// Deeper nesting than this is no skin's; it is cut off rather than recursed into.
constexpr int kMaxDepth = 64;
// Controls one layout file may create.
constexpr int kMaxControls = 4096;

// Exact, case-sensitive comparison of name against each wide string in any array or container of
// them.
bool OneOf(const std::wstring& name, const auto& list) {
    return std::find_if(std::begin(list), std::end(list), [&](const wchar_t* item) { return name == item; }) !=
           std::end(list);
}

// Holds the XML cursor, the file name for faults, the optional factory and a control count for one
// Build call. The cursor is moved by BuildControl, so callers rely on it being back on the same
// element afterwards.
class CBuilder {
public:
    // doc and source are kept by reference and must outlive the builder.
    CBuilder(XmlDocument& doc, const std::wstring& source, IControlFactory* factory)
        : doc_(doc), source_(source), factory_(factory) {}

    void Fault(const std::wstring& what) { CSkinFaults::Report(source_, what); }

    // The current element is Window.
    void ReadWindow(WindowAttributes& window) {
        // Attributes that are absent or empty leave the window's existing fields untouched. A bad
        // value is reported and also leaves them as they were.
        ReadRect(L"caption", window.caption);
        ReadColour(L"bkcolor", window.bkcolor);
        ReadColour(L"shadowcolor", window.shadowColour);
        ReadRect(L"shadowcorner", window.shadowCorner);
        window.bktrans = ParseBoolValue(doc_.Attribute(L"bktrans"));
        window.showShadow = ParseBoolValue(doc_.Attribute(L"showshadow"));
        // A size with a negative side is rejected whole, while an oversized side is clamped. For
        // example, "20000,300" becomes 16384,300 with a clamp fault.
        if (const std::wstring value = doc_.Attribute(L"size"); !value.empty()) {
            UiSize size;
            if (ParseUiSize(value, size) && size.cx >= 0 && size.cy >= 0) {
                window.size = UiSize{std::min(size.cx, kMaxWindowSide), std::min(size.cy, kMaxWindowSide)};
                // The fault is reported only when clamping actually changed a side.
                if (!(window.size == size)) {
                    Clamped(L"size", value);
                }
            } else {
                BadValue(L"size", value);
            }
        }
        if (const std::wstring value = doc_.Attribute(L"shadowposition"); !value.empty()) {
            UiPoint position;
            // Each coordinate is clamped independently to -64..64. For example, "-100,10" becomes
            // -64,10 and is reported as clamped.
            if (ParseUiPoint(value, position)) {
                // The shadow's reach widens the window's frame on every side.
                window.shadowPosition = UiPoint{std::clamp(position.x, -kMaxShadow, kMaxShadow),
                                                std::clamp(position.y, -kMaxShadow, kMaxShadow)};
                if (!(window.shadowPosition == position)) {
                    Clamped(L"shadowposition", value);
                }
            } else {
                BadValue(L"shadowposition", value);
            }
        }
        // Darkness is rejected when out of range, not clamped. "300" leaves the old value, while
        // shadowsize "100" is clamped to 64.
        ReadRange(L"shadowdarkness", 0, 255, window.shadowDarkness);
        ReadClamped(L"shadowsize", 0, kMaxShadow, window.shadowSize);
        const std::wstring layeredImage = doc_.Attribute(L"layeredimage");
        const std::wstring layeredOpacity = doc_.Attribute(L"layeredopacity");
        if (!layeredImage.empty() && !ParseSkinImage(layeredImage, window.layeredImage)) {
            BadValue(L"layeredimage", layeredImage);
        }
        ReadRange(L"layeredopacity", 0, 255, window.layeredOpacity);
        // Presence of either raw attribute makes the window layered, even when its value was
        // rejected above.
        window.layered = !layeredImage.empty() || !layeredOpacity.empty();
    }

    // The current element is Font.
    void ReadFont(std::vector<SkinFont>& fonts) {
        SkinFont font;
        const std::wstring id = doc_.Attribute(L"id");
        // Only ids that parse and are non-negative are stored, which keeps -1 free to mean "no
        // font" in CheckTree.
        if (!ParseIntValue(id, font.id) || font.id < 0) {
            Fault(L"Font without a usable id ('" + id + L"') skipped");
            return;
        }
        font.name = doc_.Attribute(L"name");
        // A size outside 1..1000 is reported and the font keeps its default size.
        ReadRange(L"size", 1, 1000, font.size);
        font.bold = ParseBoolValue(doc_.Attribute(L"bold"));
        font.italic = ParseBoolValue(doc_.Attribute(L"italic"));
        font.underline = ParseBoolValue(doc_.Attribute(L"underline"));
        font.isDefault = ParseBoolValue(doc_.Attribute(L"default"));
        // The duplicate test runs after reading the attributes, so the later Font is dropped whole
        // and the earlier one stays.
        if (std::any_of(fonts.begin(), fonts.end(), [&](const SkinFont& f) { return f.id == font.id; })) {
            Fault(L"Font id " + id + L" given twice; the first one counts");
            return;
        }
        fonts.push_back(std::move(font));
    }

    // The control for the current element with its subtree, or null (skipped).
    std::unique_ptr<CControl> BuildControl(int depth) {
        const std::wstring element = doc_.TagName();
        // The root is built at depth 0, so up to 65 nesting levels are accepted. A skipped
        // element's subtree is never entered, so its descendants raise no faults of their own.
        if (depth > kMaxDepth) {
            Fault(L"elements nested too deeply; " + element + L" skipped");
            return nullptr;
        }
        // The count spans every root and subtree in the file, including a second root that is
        // later discarded.
        if (controls_ >= kMaxControls) {
            Fault(L"too many controls; the rest are skipped");
            return nullptr;
        }
        // Built-in names are tried first, so a factory cannot replace a built-in element.
        std::unique_ptr<CControl> control = CLayoutBuilder::CreateBuiltin(element);
        if (!control && factory_ != nullptr) {
            control = factory_->CreateControl(element);
        }
        if (!control) {
            // Factory-only names with no factory, or one that refused them, are dropped without a
            // fault.
            if (!OneOf(element, kFactoryElements)) {
                Fault(L"unknown element " + element + L" skipped");
            }
            return nullptr;
        }
        // Counted only once a control exists; skipped elements do not use up the limit.
        ++controls_;
        ApplyAttributes(*control);
        // Enter fails when there is nothing to descend into, so the control is returned without
        // children.
        if (!doc_.Enter()) {
            return control;
        }
        while (doc_.FindElement()) {
            AddChildElement(*control, depth);
        }
        // Leave puts the cursor back on this element, so the caller's FindElement loop continues
        // with its siblings.
        doc_.Leave();
        return control;
    }

    // Applies attributes in the fixed table order rather than the file's order. Names missing from
    // the table are ignored, and an empty value counts as absent.
    void ApplyAttributes(CControl& control) {
        for (const wchar_t* name : kControlAttributes) {
            const std::wstring value = doc_.Attribute(name);
            if (!value.empty()) {
                control.SetAttribute(name, value);
            }
        }
    }

    int Controls() const { return controls_; }

private:
    void AddChildElement(CControl& parent, int depth) {
        // A ListLabelElement inside a Combo becomes a list item, not a child. It is not counted
        // against kMaxControls, and its own children are not read.
        if (parent.Kind() == ControlKind::Combo && doc_.TagName() == L"ListLabelElement") {
            auto item = std::make_unique<CListLabel>();
            ApplyAttributes(*item);
            static_cast<CCombo&>(parent).Add(std::move(item));
            return;
        }
        // The child and its whole subtree are built and counted before the parent's capacity is
        // checked, then discarded if the parent cannot hold them.
        std::unique_ptr<CControl> child = BuildControl(depth + 1);
        if (!child) {
            return;
        }
        if (!parent.CanHaveChildren()) {
            Fault(parent.ElementName() + L" cannot hold " + child->ElementName() + L"; it is skipped");
            return;
        }
        parent.AddChild(std::move(child));
    }

    void BadValue(const std::wstring& name, const std::wstring& value) {
        Fault(L"bad value '" + value + L"' for Window " + name);
    }

    // An empty or absent value keeps the existing rectangle; only a non-empty value that fails to
    // parse is reported.
    void ReadRect(const wchar_t* name, UiRect& rect) {
        const std::wstring value = doc_.Attribute(name);
        if (!value.empty() && !ParseUiRect(value, rect)) {
            BadValue(name, value);
        }
    }

    void ReadColour(const wchar_t* name, ArgbColour& colour) {
        const std::wstring value = doc_.Attribute(name);
        if (!value.empty() && !ParseColour(value, colour)) {
            BadValue(name, value);
        }
    }

    // An integer brought into low..high; one outside is noted as a fault.
    void ReadClamped(const wchar_t* name, int low, int high, int& number) {
        const std::wstring value = doc_.Attribute(name);
        int parsed = 0;
        if (value.empty()) {
            return;
        }
        if (!ParseIntValue(value, parsed)) {
            Fault(L"bad value '" + value + L"' for " + doc_.TagName() + L" " + name);
            return;
        }
        number = std::clamp(parsed, low, high);
        if (number != parsed) {
            Clamped(name, value);
        }
    }

    void Clamped(const wchar_t* name, const std::wstring& value) {
        Fault(L"value '" + value + L"' for " + doc_.TagName() + L" " + name + L" is out of range; clamped");
    }

    // Unlike ReadClamped, an out-of-range value is rejected whole. For example, layeredopacity
    // "300" is reported and the field keeps its previous value.
    void ReadRange(const wchar_t* name, int low, int high, int& number) {
        const std::wstring value = doc_.Attribute(name);
        int parsed = 0;
        if (value.empty()) {
            return;
        }
        if (!ParseIntValue(value, parsed) || parsed < low || parsed > high) {
            Fault(L"bad value '" + value + L"' for " + doc_.TagName() + L" " + name);
            return;
        }
        number = parsed;
    }

    XmlDocument& doc_;
    const std::wstring& source_;
    IControlFactory* factory_;
    // Controls created so far in this file, checked against kMaxControls.
    int controls_ = 0;
};

// Faults that need the whole file: font ids it does not define, broken markup.
void CheckTree(const CControl& control, const std::vector<SkinFont>& fonts, CBuilder& builder) {
    // The fault text names the element, plus the control's name in quotes when it has one.
    std::wstring who = control.ElementName();
    if (!control.GetName().empty()) {
        who += L" '" + control.GetName() + L"'";
    }
    // Runs after the whole file is read, so a Font element placed after the root still counts as
    // defined. A negative id means the control names no font.
    const int id = control.Look().fontId;
    if (id >= 0 && std::none_of(fonts.begin(), fonts.end(), [&](const SkinFont& f) { return f.id == id; })) {
        builder.Fault(who + L" names font " + std::to_wstring(id) + L", which the file does not define");
    }
    // Markup is parsed only to find faults; the result is discarded.
    if (control.Look().showHtml) {
        const RichText text = ParseRichText(control.GetText());
        if (!text.fault.empty()) {
            builder.Fault(who + L" text markup: " + text.fault);
        }
    }
    // Depth-first over the finished tree, which BuildControl already limited in depth and count.
    for (const auto& child : control.Children()) {
        CheckTree(*child, fonts, builder);
    }
}

} // namespace

// The whole build runs inside a CSkinFaults scope for source, created before any fault can be
// reported.
LayoutResult CLayoutBuilder::Build(std::string_view utf8Xml, const std::wstring& source, IControlFactory* factory) {
    const CSkinFaults::CScope scope(source);
    LayoutResult result;
    XmlDocument doc;
    // Building continues even when parsing fails, using whatever the parser kept; wellFormed
    // records the failure for the caller.
    result.wellFormed = doc.Parse(Utf8ToWide(utf8Xml));
    CBuilder builder(doc, source, factory);
    if (!result.wellFormed) {
        // The parser's message is cut to 120 characters.
        builder.Fault(L"not well-formed XML: " + doc.Error().substr(0, 120));
    }
    // Without a Window element nothing else is read, and result keeps default attributes, no fonts
    // and a null root.
    if (!doc.FindElement(L"Window")) {
        builder.Fault(L"no Window element");
        return result;
    }
    builder.ReadWindow(result.window);
    if (!doc.Enter()) {
        return result;
    }
    while (doc.FindElement()) {
        const std::wstring element = doc.TagName();
        // Fonts are collected from the same child loop as controls, so their order relative to the
        // root does not matter.
        if (element == L"Font") {
            builder.ReadFont(result.fonts);
            continue;
        }
        // Other resource elements are skipped here without a fault; anything else is treated as a
        // candidate root control.
        if (OneOf(element, kWindowResourceElements)) {
            continue;
        }
        std::unique_ptr<CControl> control = builder.BuildControl(0);
        if (!control) {
            continue;
        }
        // A later root is still built in full and counted against the limit before being dropped
        // with a fault.
        if (result.root) {
            builder.Fault(L"a second root element " + element + L" skipped");
            continue;
        }
        result.root = std::move(control);
    }
    doc.Leave();
    if (!result.root) {
        builder.Fault(L"no root control");
    } else {
        CheckTree(*result.root, result.fonts, builder);
    }
    return result;
}

// The element name is passed to the control, so Place can tell VerticalLayout from
// HorizontalLayout even though all three container names share one class.
std::unique_ptr<CControl> CLayoutBuilder::CreateBuiltin(const std::wstring& elementName) {
    if (elementName == L"VerticalLayout" || elementName == L"HorizontalLayout" || elementName == L"Container") {
        return std::make_unique<CContainer>(elementName);
    }
    if (elementName == L"Label" || elementName == L"Text") {
        return std::make_unique<CLabel>(elementName);
    }
    if (elementName == L"Button") {
        return std::make_unique<CButton>(elementName);
    }
    if (elementName == L"CheckBox") {
        return std::make_unique<CCheckBox>(elementName);
    }
    if (elementName == L"Combo") {
        return std::make_unique<CCombo>(elementName);
    }
    if (elementName == L"Edit") {
        return std::make_unique<CEdit>(elementName);
    }
    if (elementName == L"RichEdit") {
        return std::make_unique<CRichEdit>(elementName);
    }
    if (elementName == L"Progress") {
        return std::make_unique<CProgress>(elementName);
    }
    return nullptr;
}
