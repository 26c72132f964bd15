// What follows a complete installation: the packages are deleted, then a normal
// run starts the product and opens the follow-up pages, and a fork run starts
// the companion product unless its parent's window is still open.
#pragma once

#include <functional>

#include "install/install_observer.h"
#include "platform/message_types.h"

class ZelMgr;

class CSuccessSequence {
public:
    // reportPages: report the finished page and its start click as the window
    // would. Returns the Installed outcome with the startup product's folder.
    static InstallOutcome Run(ZelMgr& manager, bool reportPages, const std::function<bool(HWND)>& isHostWindowAlive);
};
