// What the skinned boxes need of the window that owns them (the installer's
// main window): its handle, texts and install manager, the state the boxes
// react to, and the flags they set on it. UI thread only.
#pragma once

#include <string>

#include "platform/message_types.h"

class CMaskWnd;
class LanguageTable;
class ZelMgr;

class IBoxOwner {
public:
    virtual ~IBoxOwner() = default;

    // The owner's window; the boxes are owned by it. A box whose owner's
    // window goes away ends as closed from outside.
    virtual HWND Handle() const = 0;
    // The language texts of the boxes' titles and buttons.
    virtual LanguageTable& Languages() = 0;
    // The install manager: the agreement addresses, and where the redeem box
    // stores the e-mail address the user gave.
    virtual ZelMgr& Manager() = 0;

    // The download page is showing: boxes are then kept above other windows.
    virtual bool IsDownloadPageVisible() const = 0;
    // A message box is open (true) or has closed (false).
    virtual void SetModalBoxOpen(bool open) = 0;
    // The mask window over the owner, or null while there is none.
    virtual CMaskWnd* Mask() = 0;
    // The consent check box (cbx_agree) is ticked.
    virtual bool IsAgreeSelected() const = 0;
    // Privacy-postpone mode: the owner keeps the open box's handle so that it
    // can close it from outside.
    virtual bool IsPrivacyPostponeMode() const = 0;
    // The open box's handle; 0 when it has gone.
    virtual void RememberBox(HWND box) = 0;
};
