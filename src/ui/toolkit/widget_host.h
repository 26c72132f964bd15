// Shows a control tree as real GTK widgets in one GtkLayout: one widget per
// control, in document order, at the control's client rectangle. Buttons,
// check boxes, edits and combos are the GTK widgets themselves, painted from
// the skin; containers, labels and progress bars are drawing widgets without
// a window of their own, so clicks on them fall through to the window.
// Changes flow from the model through IControlHost; the user's actions flow
// back to the model (edits, selections, toggles) and out as notifications.
#pragma once

#include <map>
#include <memory>

#include "ui/toolkit/control_host.h"
#include "ui/toolkit/image_cache.h"
#include "ui/toolkit/skin_painter.h"

class CPaintManager;
typedef struct _GtkWidget GtkWidget;

class CWidgetHost : public IControlHost {
public:
    // layout: the GtkLayout the widgets go into (the host does not own it); its
    // size is the client size whatever its children, which may lie outside it.
    CWidgetHost(CPaintManager& manager, GtkWidget* layout);
    ~CWidgetHost() override;
    CWidgetHost(const CWidgetHost&) = delete;
    CWidgetHost& operator=(const CWidgetHost&) = delete;

    // Creates the widgets of every control that has none yet and places them.
    void Sync();
    // Moves and sizes every widget to its control's rectangle of the last layout pass.
    void PlaceAll();
    // The widgets are gone (their window was destroyed): forget them.
    void Detach();

    void OnControlChanged(CControl& control, ControlChange change) override;
    void OnControlRemoved(CControl& control) override;

    // The widget that shows a control (null when none): tests, accessibility
    // and custom controls that fill their slot.
    GtkWidget* WidgetOf(const CControl& control) const;
    // The control a widget shows (or one of its inner widgets), or null.
    CControl* ControlOf(GtkWidget* widget) const;

    CSkinPainter& Painter() { return painter_; }

private:
    struct Slot;
    void Create(CControl& control);
    void CreateTree(CControl& control);
    void RemoveTree(CControl& control);
    void Place(Slot& slot);
    void PlaceTree(CControl& control);
    void UpdateVisibility(CControl& control);
    void ApplyText(Slot& slot);
    void ApplyLook(Slot& slot);
    void ApplyValue(Slot& slot);
    void ApplyItems(Slot& slot);
    Slot* SlotOf(const CControl& control) const;

    static int OnDraw(GtkWidget* widget, void* cr, void* data);
    static int OnDrawPlaceholder(GtkWidget* widget, void* cr, void* data);
    static void OnClicked(GtkWidget* widget, void* data);
    static void OnToggled(GtkWidget* widget, void* data);
    static void OnEntryChanged(GtkWidget* widget, void* data);
    static void OnBufferChanged(void* buffer, void* data);
    static void OnComboChanged(GtkWidget* widget, void* data);
    static int OnFocusIn(GtkWidget* widget, void* event, void* data);
    static int OnFocusOut(GtkWidget* widget, void* event, void* data);
    static void OnDestroyed(GtkWidget* widget, void* data);

    CPaintManager& manager_;
    GtkWidget* layout_;
    CImageCache images_;
    CSkinPainter painter_;
    std::map<const CControl*, std::unique_ptr<Slot>> slots_;
};
