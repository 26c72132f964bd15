// One real GTK widget per control, painted from the skin.
#include "ui/toolkit/widget_host.h"

#include <gtk/gtk.h>

#include "platform/text_convert.h"
#include "ui/toolkit/check_box.h"
#include "ui/toolkit/combo.h"
#include "ui/toolkit/control.h"
#include "ui/toolkit/edit.h"
#include "ui/toolkit/notify.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/rich_edit.h"
#include "ui/toolkit/rich_text.h"
#include "ui/toolkit/text_renderer.h"
#include "ui/toolkit/widget_style.h"

namespace {
// Key under which each created widget stores its Slot pointer as GObject data; ControlOf reads it
// back to go from a widget to its control.
constexpr const char kSlotKey[] = "zel-slot";

// The text a reader hears for a control: its text without markup.
std::string AccessibleText(const CControl& control) {
    // With showHtml the text is parsed as rich text and only its plain characters are kept, so
    // screen readers and combo rows never see markup tags; otherwise the text is passed on
    // unchanged.
    const std::wstring text = control.GetText();
    return WideToUtf8(control.Look().showHtml ? PlainText(ParseRichText(text)) : text);
}
} // namespace

// Binds one control to the widget that shows it; handlers get the slot as their data, so it must
// outlive every connected signal. RemoveTree and the destructor disconnect first for that reason.
struct CWidgetHost::Slot {
    CWidgetHost* host = nullptr;
    CControl* control = nullptr;
    GtkWidget* widget = nullptr;
    // Set around each change the host itself makes to a widget, so the changed or toggled signal
    // that follows does not echo back into the model as a user edit.
    bool updating = false; // the model is changing the widget: no user notifications
};

CWidgetHost::CWidgetHost(CPaintManager& manager, GtkWidget* layout)
    : manager_(manager), layout_(layout), painter_(manager, images_) {}

// The layout is not owned, so the widgets can outlive this host; disconnecting and clearing the
// slot key stops later signals and ControlOf from reaching slots that are freed with slots_.
CWidgetHost::~CWidgetHost() {
    for (auto& [control, slot] : slots_) {
        if (slot->widget) {
            g_signal_handlers_disconnect_by_data(slot->widget, slot.get());
            g_object_set_data(G_OBJECT(slot->widget), kSlotKey, nullptr);
        }
        // Clears the back-pointer from the control, which may also outlive the host.
        slot->control->SetHostData(nullptr);
    }
}

CWidgetHost::Slot* CWidgetHost::SlotOf(const CControl& control) const {
    auto found = slots_.find(&control);
    return found == slots_.end() ? nullptr : found->second.get();
}

GtkWidget* CWidgetHost::WidgetOf(const CControl& control) const {
    Slot* slot = SlotOf(control);
    return slot ? slot->widget : nullptr;
}

// Walks up from the given widget, so an inner child such as a combo's button or a widget a custom
// control put in its fixed maps to the nearest slotted ancestor; the walk stops at layout_ and
// returns null for widgets outside it.
CControl* CWidgetHost::ControlOf(GtkWidget* widget) const {
    for (GtkWidget* at = widget; at && at != layout_; at = gtk_widget_get_parent(at)) {
        if (auto* slot = static_cast<Slot*>(g_object_get_data(G_OBJECT(at), kSlotKey))) {
            return slot->control;
        }
    }
    return nullptr;
}

// Creates only the controls that have no slot yet, then moves and sizes every slot, so it can be
// called again after the tree grows.
void CWidgetHost::Sync() {
    if (CControl* root = manager_.GetRoot()) {
        CreateTree(*root);
    }
    PlaceAll();
}

// Parents are created before children and siblings in order; gtk_layout_put stacks later widgets
// above earlier ones, so document order becomes stacking order.
void CWidgetHost::CreateTree(CControl& control) {
    if (!SlotOf(control)) {
        Create(control);
    }
    for (const auto& child : control.Children()) {
        CreateTree(*child);
    }
}

void CWidgetHost::Create(CControl& control) {
    auto slot = std::make_unique<Slot>();
    slot->host = this;
    slot->control = &control;
    GtkWidget* widget = nullptr;
    // Raw pointer handed to signals before ownership moves into slots_; the unique_ptr keeps the
    // object at a fixed address.
    Slot* data = slot.get();
    switch (control.Kind()) {
    case ControlKind::Button:
        widget = gtk_button_new();
        g_signal_connect(widget, "clicked", G_CALLBACK(&CWidgetHost::OnClicked), data);
        break;
    case ControlKind::CheckBox:
        widget = gtk_check_button_new();
        g_signal_connect(widget, "toggled", G_CALLBACK(&CWidgetHost::OnToggled), data);
        break;
    case ControlKind::Edit:
        widget = gtk_entry_new();
        // A width of zero characters drops the entry's natural minimum width, so the control's
        // rectangle alone decides its size.
        gtk_entry_set_width_chars(GTK_ENTRY(widget), 0);
        gtk_entry_set_has_frame(GTK_ENTRY(widget), FALSE);
        g_signal_connect(widget, "changed", G_CALLBACK(&CWidgetHost::OnEntryChanged), data);
        // Connected after the default handler so the placeholder is drawn on top of the entry's
        // own drawing.
        g_signal_connect_after(widget, "draw", G_CALLBACK(&CWidgetHost::OnDrawPlaceholder), data);
        break;
    case ControlKind::RichEdit:
        widget = gtk_text_view_new();
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(widget), GTK_WRAP_WORD_CHAR);
        g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget)), "changed",
                         G_CALLBACK(&CWidgetHost::OnBufferChanged), data);
        g_signal_connect_after(widget, "draw", G_CALLBACK(&CWidgetHost::OnDrawPlaceholder), data);
        break;
    case ControlKind::Combo: {
        widget = gtk_combo_box_text_new();
        // Every cell renderer of the combo ellipsizes at the end, so long items do not widen the
        // combo beyond its rectangle.
        GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(widget));
        for (GList* cell = cells; cell; cell = cell->next) {
            g_object_set(cell->data, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
        }
        g_list_free(cells);
        g_signal_connect(widget, "changed", G_CALLBACK(&CWidgetHost::OnComboChanged), data);
        break;
    }
    case ControlKind::Custom:
        // A slot the factory's control fills with its own widget.
        widget = gtk_fixed_new();
        break;
    case ControlKind::ListLabel:
        // No slot is made: ListLabel items appear as rows of their combo, filled by ApplyItems.
        return; // combo items live in the combo's list
    default:
        // Without a window of its own, the drawing widget leaves pointer events to the window
        // below; it is given a label role for accessibility.
        widget = gtk_drawing_area_new();
        gtk_widget_set_has_window(widget, FALSE);
        if (AtkObject* accessible = gtk_widget_get_accessible(widget)) {
            atk_object_set_role(accessible, ATK_ROLE_LABEL);
        }
        break;
    }
    CWidgetStyle::MarkSkinned(widget);
    g_object_set_data(G_OBJECT(widget), kSlotKey, data);
    g_signal_connect(widget, "draw", G_CALLBACK(&CWidgetHost::OnDraw), data);
    g_signal_connect(widget, "destroy", G_CALLBACK(&CWidgetHost::OnDestroyed), data);
    // Only focusable widgets such as buttons, entries and text views get focus signals; drawing
    // areas and fixed containers are not focusable by default.
    if (gtk_widget_get_can_focus(widget)) {
        g_signal_connect(widget, "focus-in-event", G_CALLBACK(&CWidgetHost::OnFocusIn), data);
        g_signal_connect(widget, "focus-out-event", G_CALLBACK(&CWidgetHost::OnFocusOut), data);
    }
    gtk_layout_put(GTK_LAYOUT(layout_), widget, 0, 0);
    // The slot is stored and the control linked before the Apply calls, which read the widget
    // through the slot.
    slot->widget = widget;
    control.SetHostData(data);
    slots_[&control] = std::move(slot);
    // Initial state is pushed the same way later changes are; Apply calls that touch values set
    // updating themselves, so no user notification comes from creation.
    ApplyLook(*data);
    ApplyText(*data);
    ApplyValue(*data);
    ApplyItems(*data);
    gtk_widget_set_sensitive(widget, control.IsEnabled());
}

void CWidgetHost::PlaceAll() {
    for (auto& [control, slot] : slots_) {
        Place(*slot);
    }
}

// Slots whose widget was destroyed or detached are skipped.
void CWidgetHost::Place(Slot& slot) {
    if (!slot.widget) {
        return;
    }
    const UiRect& rect = slot.control->GetPos();
    gtk_layout_move(GTK_LAYOUT(layout_), slot.widget, rect.left, rect.top);
    // Each dimension is raised to at least 1, since -1 would ask GTK for the natural size; a
    // rectangle 10 wide by -3 high gets a 10x1 request, and the empty rectangle then hides it.
    gtk_widget_set_size_request(slot.widget, std::max(rect.Width(), 1), std::max(rect.Height(), 1));
    gtk_widget_set_visible(slot.widget, slot.control->IsVisibleInTree() && !rect.IsEmpty());
}

void CWidgetHost::PlaceTree(CControl& control) {
    if (Slot* slot = SlotOf(control)) {
        Place(*slot);
    }
    for (const auto& child : control.Children()) {
        PlaceTree(*child);
    }
}

// Called once the window's widgets are gone: slots stay so that controls keep their mapping, but
// every widget-using path checks for null first.
void CWidgetHost::Detach() {
    for (auto& [control, slot] : slots_) {
        slot->widget = nullptr;
    }
}

// Visibility is recomputed for the whole subtree because hiding a container hides all its
// descendants through IsVisibleInTree.
void CWidgetHost::UpdateVisibility(CControl& control) {
    if (Slot* slot = SlotOf(control); slot && slot->widget) {
        gtk_widget_set_visible(slot->widget, control.IsVisibleInTree() && !control.GetPos().IsEmpty());
    }
    for (const auto& child : control.Children()) {
        UpdateVisibility(*child);
    }
}

void CWidgetHost::ApplyText(Slot& slot) {
    CControl& control = *slot.control;
    GtkWidget* widget = slot.widget;
    slot.updating = true;
    switch (control.Kind()) {
    case ControlKind::Edit: {
        auto& edit = static_cast<CEdit&>(control);
        const std::string text = WideToUtf8(edit.GetText());
        // Setting only when the text differs avoids a needless changed signal and keeps the cursor
        // where the user left it while typing.
        if (text != gtk_entry_get_text(GTK_ENTRY(widget))) {
            gtk_entry_set_text(GTK_ENTRY(widget), text.c_str());
        }
        // The placeholder is painted from the skin (its colour), and told to
        // screen readers as the edit's description.
        if (AtkObject* accessible = gtk_widget_get_accessible(widget)) {
            // The tip text is exposed as the accessible description here and painted by
            // OnDrawPlaceholder.
            atk_object_set_description(accessible, WideToUtf8(edit.GetTipValue()).c_str());
        }
        break;
    }
    case ControlKind::RichEdit: {
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        // The buffer is read in full without hidden characters and freed below once compared.
        gchar* current = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
        const std::string text = WideToUtf8(control.GetText());
        if (text != current) {
            gtk_text_buffer_set_text(buffer, text.c_str(), static_cast<int>(text.size()));
        }
        g_free(current);
        if (AtkObject* accessible = gtk_widget_get_accessible(widget)) {
            atk_object_set_description(accessible, WideToUtf8(static_cast<CEdit&>(control).GetTipValue()).c_str());
        }
        break;
    }
    default:
        break;
    }
    slot.updating = false;
    // The accessible name is set after updating is cleared because it changes no widget value.
    if (AtkObject* accessible = gtk_widget_get_accessible(widget)) {
        const std::string name = AccessibleText(control);
        // Buttons and check boxes always get the name, even an empty one, so a cleared caption
        // replaces the old one; other kinds keep their existing name when the control's text is
        // empty.
        if (!name.empty() || control.Kind() == ControlKind::Button || control.Kind() == ControlKind::CheckBox) {
            atk_object_set_name(accessible, name.c_str());
        }
    }
    gtk_widget_queue_draw(widget);
}

void CWidgetHost::ApplyLook(Slot& slot) {
    CControl& control = *slot.control;
    GtkWidget* widget = slot.widget;
    const ControlLook& look = control.Look();
    const std::string tip = WideToUtf8(control.GetToolTip());
    gtk_widget_set_tooltip_text(widget, tip.empty() ? nullptr : tip.c_str());
    if (control.Kind() == ControlKind::Edit || control.Kind() == ControlKind::RichEdit) {
        const auto& edit = static_cast<const CEdit&>(control);
        // The disabled colour is used only when the control is disabled and that colour is
        // nonzero; otherwise the normal text colour applies.
        const ArgbColour colour =
            (!control.IsEnabled() && look.disabledTextColour) ? look.disabledTextColour : look.textColour;
        CWidgetStyle::Apply(widget, CWidgetStyle::TextWidgetCss(manager_.Font(look.fontId), colour, look.textPadding));
        if (control.Kind() == ControlKind::Edit) {
            gtk_editable_set_editable(GTK_EDITABLE(widget), !edit.IsReadOnly());
            // Center maps to 0.5, Right to 1.0, and any other alignment to 0.0 (left).
            const float xalign = look.align == TextAlign::Center ? 0.5f : look.align == TextAlign::Right ? 1.0f : 0.0f;
            gtk_entry_set_alignment(GTK_ENTRY(widget), xalign);
        } else {
            GtkTextView* view = GTK_TEXT_VIEW(widget);
            gtk_text_view_set_editable(view, !edit.IsReadOnly());
            gtk_text_view_set_cursor_visible(view, !edit.IsReadOnly());
            // Text views take their padding as margins here; entries take it as CSS padding from
            // TextWidgetCss.
            gtk_text_view_set_left_margin(view, look.textPadding.left);
            gtk_text_view_set_right_margin(view, look.textPadding.right);
            gtk_text_view_set_top_margin(view, look.textPadding.top);
            gtk_text_view_set_bottom_margin(view, look.textPadding.bottom);
        }
    } else if (control.Kind() == ControlKind::Combo) {
        // Combos get the skin's font and colour but zero padding.
        CWidgetStyle::Apply(widget, CWidgetStyle::TextWidgetCss(manager_.Font(look.fontId), look.textColour, {}));
    }
    gtk_widget_queue_draw(widget);
}

void CWidgetHost::ApplyValue(Slot& slot) {
    if (slot.control->Kind() == ControlKind::CheckBox) {
        const bool selected = static_cast<CCheckBox*>(slot.control)->IsSelected();
        // Set only on a real difference, and under updating, so OnToggled neither writes the value
        // back nor sends a click.
        if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(slot.widget)) != (selected ? TRUE : FALSE)) {
            slot.updating = true;
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(slot.widget), selected);
            slot.updating = false;
        }
    }
    gtk_widget_queue_draw(slot.widget);
}

void CWidgetHost::ApplyItems(Slot& slot) {
    if (slot.control->Kind() != ControlKind::Combo) {
        return;
    }
    auto* combo = static_cast<CCombo*>(slot.control);
    GtkComboBoxText* widget = GTK_COMBO_BOX_TEXT(slot.widget);
    slot.updating = true;
    // Rows are rebuilt in full on every items or selection change; the updating guard keeps the
    // signals this raises from reaching OnUserSelected.
    gtk_combo_box_text_remove_all(widget);
    for (int i = 0; i < combo->GetCount(); ++i) {
        gtk_combo_box_text_append_text(widget, AccessibleText(*combo->GetItemAt(i)).c_str());
    }
    // GetCurSel is passed directly, so -1 leaves no row active in GTK.
    gtk_combo_box_set_active(GTK_COMBO_BOX(widget), combo->GetCurSel());
    slot.updating = false;
    gtk_widget_queue_draw(slot.widget);
}

void CWidgetHost::OnControlChanged(CControl& control, ControlChange change) {
    Slot* slot = SlotOf(control);
    // A control with no slot is created on first notice, except combo items, which never get one.
    if (!slot && control.Kind() != ControlKind::ListLabel) {
        // A control added after the window was built.
        CreateTree(control);
        PlaceTree(control);
        slot = SlotOf(control);
    }
    // Geometry and visibility are handled before the widget check, since Place and
    // UpdateVisibility skip missing widgets themselves.
    if (change == ControlChange::Geometry) {
        if (slot) {
            Place(*slot);
        }
        return;
    }
    if (change == ControlChange::Visibility) {
        UpdateVisibility(control);
        return;
    }
    if (!slot || !slot->widget) {
        return;
    }
    switch (change) {
    case ControlChange::Text:
        ApplyText(*slot);
        break;
    case ControlChange::Enabled:
        // The look is reapplied because the edit's text colour depends on the enabled state.
        gtk_widget_set_sensitive(slot->widget, control.IsEnabled());
        ApplyLook(*slot);
        break;
    case ControlChange::Look:
        ApplyLook(*slot);
        // Text follows look because the accessible name depends on the look's showHtml.
        ApplyText(*slot);
        break;
    case ControlChange::Value:
        ApplyValue(*slot);
        break;
    case ControlChange::Items:
    case ControlChange::Selection:
        ApplyItems(*slot);
        break;
    case ControlChange::Focus:
        gtk_widget_grab_focus(slot->widget);
        break;
    default:
        break;
    }
}

void CWidgetHost::OnControlRemoved(CControl& control) {
    RemoveTree(control);
}

// Children go first so a whole subtree is dropped before its root's widget.
void CWidgetHost::RemoveTree(CControl& control) {
    for (const auto& child : control.Children()) {
        RemoveTree(*child);
    }
    auto found = slots_.find(&control);
    if (found == slots_.end()) {
        return;
    }
    // The slot is moved out and erased before the widget is destroyed, so nothing looks it up
    // midway.
    std::unique_ptr<Slot> slot = std::move(found->second);
    slots_.erase(found);
    control.SetHostData(nullptr);
    if (slot->widget) {
        // Disconnecting first keeps the destroy handler and any other handler from running on this
        // slot during destruction.
        g_signal_handlers_disconnect_by_data(slot->widget, slot.get());
        gtk_widget_destroy(slot->widget);
    }
}

int CWidgetHost::OnDraw(GtkWidget* widget, void* cr, void* data) {
    auto* slot = static_cast<Slot*>(data);
    CControl& control = *slot->control;
    // Prelight and active flags become the hot and pushed states; focus and the control's enabled
    // and checked state complete the skin's paint state.
    const GtkStateFlags flags = gtk_widget_get_state_flags(widget);
    PaintState state;
    state.hot = (flags & GTK_STATE_FLAG_PRELIGHT) != 0;
    state.pushed = (flags & GTK_STATE_FLAG_ACTIVE) != 0;
    state.focused = gtk_widget_has_focus(widget);
    state.disabled = !control.IsEnabled();
    if (control.Kind() == ControlKind::CheckBox) {
        state.selected = static_cast<CCheckBox&>(control).IsSelected();
    }
    // Painting is in widget coordinates: origin 0,0 with the allocated size.
    const UiRect rect{0, 0, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)};
    slot->host->painter_.PaintControl(static_cast<cairo_t*>(cr), control, rect, state);
    switch (control.Kind()) {
    case ControlKind::Edit:
    case ControlKind::RichEdit:
    case ControlKind::Custom:
        // Returning FALSE lets GTK continue with its own drawing (edit text, child widgets) on top
        // of the skin.
        return FALSE; // the widget draws its text (or its children) over the skin
    default:
        // TRUE stops emission, so no theme drawing follows the skin.
        return TRUE; // the skin is the whole look: no theme drawing
    }
}

int CWidgetHost::OnDrawPlaceholder(GtkWidget* widget, void* cr, void* data) {
    auto* slot = static_cast<Slot*>(data);
    const auto& edit = static_cast<const CEdit&>(*slot->control);
    const bool rich = edit.Kind() == ControlKind::RichEdit;
    bool empty = false;
    if (rich) {
        GtkTextView* view = GTK_TEXT_VIEW(widget);
        // The text view draws once for each of its windows: the placeholder
        // goes with the text, over the skin painted for that window.
        if (!gtk_cairo_should_draw_window(static_cast<cairo_t*>(cr),
                                          gtk_text_view_get_window(view, GTK_TEXT_WINDOW_TEXT))) {
            return FALSE;
        }
        // The emptiness test counts characters, so a buffer with only a newline is not empty and
        // shows no placeholder.
        empty = gtk_text_buffer_get_char_count(gtk_text_view_get_buffer(view)) == 0;
    } else {
        empty = gtk_entry_get_text_length(GTK_ENTRY(widget)) == 0;
    }
    // The placeholder shows only on an unfocused, empty edit that has tip text.
    if (gtk_widget_has_focus(widget) || !empty || edit.GetTipValue().empty()) {
        return FALSE;
    }
    const ControlLook& look = edit.Look();
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    TextStyle style;
    style.fontId = look.fontId;
    style.colour = edit.GetTipValueColour();
    style.align = look.align;
    style.wordBreak = rich; // where a multi-line text starts: at the top
    // The placeholder is inset by the padding: width 200 with left and right padding 4 gives x
    // from 4 to 196.
    CTextRenderer::Draw(static_cast<cairo_t*>(cr), slot->host->manager_, edit.GetTipValue(),
                        UiRect{look.textPadding.left, look.textPadding.top, width - look.textPadding.right,
                               height - look.textPadding.bottom},
                        style);
    return FALSE;
}

void CWidgetHost::OnClicked(GtkWidget*, void* data) {
    auto* slot = static_cast<Slot*>(data);
    slot->host->manager_.SendNotify(slot->control, kNotifyClick);
}

void CWidgetHost::OnToggled(GtkWidget* widget, void* data) {
    auto* slot = static_cast<Slot*>(data);
    if (slot->updating) {
        return;
    }
    CControl* control = slot->control;
    CPaintManager& manager = slot->host->manager_;
    // The model is updated before the click is sent, so the handler reads the new checked state.
    static_cast<CCheckBox*>(control)->Selected(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)) == TRUE);
    manager.SendNotify(control, kNotifyClick);
}

void CWidgetHost::OnEntryChanged(GtkWidget* widget, void* data) {
    auto* slot = static_cast<Slot*>(data);
    if (!slot->updating) {
        static_cast<CEdit*>(slot->control)->OnUserEdited(Utf8ToWide(gtk_entry_get_text(GTK_ENTRY(widget))));
    }
}

// Takes the buffer's full text on each change and passes it to the edit as the user's new value.
void CWidgetHost::OnBufferChanged(void* buffer, void* data) {
    auto* slot = static_cast<Slot*>(data);
    if (slot->updating) {
        return;
    }
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(GTK_TEXT_BUFFER(buffer), &start, &end);
    gchar* text = gtk_text_buffer_get_text(GTK_TEXT_BUFFER(buffer), &start, &end, FALSE);
    const std::wstring wide = Utf8ToWide(text);
    g_free(text);
    static_cast<CEdit*>(slot->control)->OnUserEdited(wide);
}

void CWidgetHost::OnComboChanged(GtkWidget* widget, void* data) {
    auto* slot = static_cast<Slot*>(data);
    if (!slot->updating) {
        // GTK reports -1 when no row is active, and that value is passed on unchanged.
        static_cast<CCombo*>(slot->control)->OnUserSelected(gtk_combo_box_get_active(GTK_COMBO_BOX(widget)));
    }
}

int CWidgetHost::OnFocusIn(GtkWidget* widget, void*, void* data) {
    auto* slot = static_cast<Slot*>(data);
    // Redrawn because the skin painted in OnDraw depends on the focused state.
    gtk_widget_queue_draw(widget);
    slot->host->manager_.SendNotify(slot->control, kNotifySetFocus);
    return FALSE;
}

int CWidgetHost::OnFocusOut(GtkWidget* widget, void*, void* data) {
    auto* slot = static_cast<Slot*>(data);
    gtk_widget_queue_draw(widget);
    slot->host->manager_.SendNotify(slot->control, kNotifyKillFocus);
    return FALSE;
}

void CWidgetHost::OnDestroyed(GtkWidget*, void* data) {
    // Only the pointer is cleared; the slot stays in slots_, and the places that use its widget
    // skip null.
    static_cast<Slot*>(data)->widget = nullptr;
}
