// What a control tree tells the thing that shows it (the GTK window, or an
// off-screen window when rendering to PNG): the model changed, redraw or
// re-place. Controls never touch widgets themselves.
#pragma once

class CControl;

enum class ControlChange {
    Text,       // text or placeholder
    Visibility, // visible flag of the control (its subtree follows)
    Enabled,
    Geometry,  // fixed position or size: the manager has laid out again
    Look,      // colours, images, fonts, border, padding, tool tip, cursor
    Value,     // progress value, check box selected state
    Items,     // combo items added or removed
    Selection, // combo selection
    Focus,     // a request to move keyboard focus to the control
};

class IControlHost {
public:
    virtual ~IControlHost() = default;
    virtual void OnControlChanged(CControl& control, ControlChange change) = 0;
    // A control is about to be deleted (its widget must go with it).
    virtual void OnControlRemoved(CControl& control) = 0;
};
