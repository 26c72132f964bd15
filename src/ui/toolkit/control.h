// The base of every control of a skinned window: name, text, state, the
// floating geometry of the layout file and the common look attributes. A
// control is a model object; the window shows it through IControlHost.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/toolkit/control_host.h"
#include "ui/toolkit/skin_image.h"
#include "ui/toolkit/ui_types.h"

class CPaintManager;

enum class ControlKind {
    Container, // Container, VerticalLayout, HorizontalLayout
    Label,
    Button,
    CheckBox,
    Combo,
    Edit,
    RichEdit,
    Progress,
    ListLabel, // a combo item
    Custom,    // made by a window's control factory (the web browser)
};

enum class CursorKind { Arrow, Hand };

// Look attributes shared by the control kinds. Colours 0 mean "not set".
struct ControlLook {
    ArgbColour bkcolor = 0;
    SkinImage bkimage;
    int borderSize = 0;
    ArgbColour borderColour = 0;
    int fontId = -1; // -1: the window's default font
    ArgbColour textColour = 0;
    ArgbColour disabledTextColour = 0;
    UiRect textPadding;
    TextAlign align = TextAlign::Left;
    bool showHtml = false;
    bool wordBreak = false;
    CursorKind cursor = CursorKind::Arrow;
    // State images (buttons, check boxes, progress fore image ...).
    SkinImage normalImage;
    SkinImage hotImage;
    SkinImage pushedImage;
    SkinImage focusedImage;
    SkinImage disabledImage;
    SkinImage selectedImage;
    SkinImage selectedHotImage;
};

class CControl {
public:
    explicit CControl(std::wstring elementName);
    virtual ~CControl();
    CControl(const CControl&) = delete;
    CControl& operator=(const CControl&) = delete;

    virtual ControlKind Kind() const { return ControlKind::Label; }
    // The layout element that made the control ("Button", "WebBrowserEx" ...).
    const std::wstring& ElementName() const { return elementName_; }

    // Applies one attribute with the layout file's parser. Unknown names are
    // ignored (false); a malformed value is logged once and leaves the
    // attribute as it was (false). Kinds override it for their own attributes
    // and call the base for the rest.
    virtual bool SetAttribute(const std::wstring& name, const std::wstring& value);

    const std::wstring& GetName() const { return name_; }
    void SetName(const std::wstring& name) { name_ = name; }

    virtual std::wstring GetText() const { return text_; }
    virtual void SetText(const std::wstring& text);

    // The control's own flag; IsVisibleInTree also needs every ancestor visible.
    bool IsVisible() const { return visible_; }
    bool IsVisibleInTree() const;
    virtual void SetVisible(bool visible);
    bool IsEnabled() const { return enabled_; }
    virtual void SetEnabled(bool enabled);
    bool IsMouseEnabled() const { return mouse_; }
    bool IsFloat() const { return float_; }

    // Fixed geometry of a floating control, relative to its parent: pos, with
    // width/height standing in for right/bottom when those are 0.
    const UiRect& GetFixedPos() const { return fixedPos_; }
    void SetFixedXY(UiPoint xy);
    void SetFixedWidth(int width);
    void SetFixedHeight(int height);
    int GetFixedWidth() const { return fixedWidth_; }
    int GetFixedHeight() const { return fixedHeight_; }
    // The rectangle in window client coordinates of the last layout pass.
    const UiRect& GetPos() const { return pos_; }
    void SetPos(const UiRect& rect) { pos_ = rect; } // layout pass only

    const ControlLook& Look() const { return look_; }
    void SetBkImage(const std::wstring& imageValue);
    void SetTextColour(ArgbColour colour);
    const std::wstring& GetToolTip() const { return toolTip_; }
    void SetToolTip(const std::wstring& text);
    const std::wstring& GetUserData() const { return userData_; }
    void SetUserData(const std::wstring& data) { userData_ = data; }

    // Moves keyboard focus to the control's widget.
    void SetFocus();

    // Children (containers; empty for other kinds).
    CControl* GetParent() const { return parent_; }
    const std::vector<std::unique_ptr<CControl>>& Children() const { return children_; }
    virtual bool CanHaveChildren() const { return false; }
    // Takes ownership; false (and the child is deleted) when this kind has no children.
    bool AddChild(std::unique_ptr<CControl> child);

    CPaintManager* GetManager() const { return manager_; }
    // Binds the subtree to a manager (layout building and AddChild do this).
    void SetManager(CPaintManager* manager);

    // Opaque per-control storage for the widget layer.
    void* HostData() const { return hostData_; }
    void SetHostData(void* data) { hostData_ = data; }

protected:
    // Tells the host (when there is one) that something changed.
    void Changed(ControlChange change);
    // Stores a text the widget already shows (the user typed it): no change is reported.
    void StoreText(const std::wstring& text) { text_ = text; }
    // Reports a malformed attribute value, once per control and fault.
    void ReportBadValue(const std::wstring& name, const std::wstring& value) const;
    ControlLook look_;

private:
    std::wstring elementName_;
    std::wstring name_;
    std::wstring text_;
    std::wstring toolTip_;
    std::wstring userData_;
    bool visible_ = true;
    bool enabled_ = true;
    bool mouse_ = true;
    bool float_ = false;
    UiRect fixedPos_;
    int fixedWidth_ = 0;
    int fixedHeight_ = 0;
    UiRect pos_;
    CControl* parent_ = nullptr;
    std::vector<std::unique_ptr<CControl>> children_;
    CPaintManager* manager_ = nullptr;
    void* hostData_ = nullptr;
};
