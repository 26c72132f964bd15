// What the installer's skinned dialogs share: they are dragged by their
// "lay_main" background, and a modal box answers with the code of the button
// the user chose, or kBoxResultOutside when anything else closed it.
#pragma once

#include <optional>
#include <string>

#include "ui/toolkit/window_base.h"

class CDialogWnd : public CWindowBase {
public:
    // HTCAPTION on the control named "lay_main", HTCLIENT anywhere else
    // (also where no control is).
    LRESULT OnNcHitTest(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    // The desktop's close request closes the box from outside.
    LRESULT OnSysCommand(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

    // Shows the box and runs it modally: the code EndWith closed it with;
    // kBoxResultOutside when it was closed or destroyed otherwise (its owner
    // went away, the desktop closed it) or the loop is quitting.
    int RunModal();

protected:
    // Closes the box with the user's answer.
    void EndWith(int code);
    // A control of the layout; null when the skin lacks it.
    CControl* Find(const wchar_t* name) const;
    // The height of text wrapped at word breaks within width, in a font of
    // the layout (-1: its default); 0 for an empty text.
    int WrappedHeight(const std::wstring& text, int fontId, int width) const;

private:
    std::optional<int> chosen_;
};
