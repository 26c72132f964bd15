// Messages of the installer's main window, with their fixed values: other
// processes (product installers, a second instance) send some of them.
#pragma once

#include "platform/message_types.h"

constexpr UINT WM_INSTALL_PROGRESS = 0x046F; // from product installers: wParam is a percentage
constexpr UINT WM_PREPARE_START = 0x8064;
constexpr UINT WM_DOWNLOAD_START = 0x8065;
constexpr UINT WM_INSTALL_SUCCESS = 0x8066;
constexpr UINT WM_BANNER_READY = 0x8068;
constexpr UINT WM_HIDE_TO_TRAY = 0x8069;
constexpr UINT WM_APPLY_FINISH = 0x806A;
constexpr UINT WM_PRIVACY_CLOSE = 0x806C;
// A call a worker runs on the window's thread (lParam: the call, sent and waited for).
constexpr UINT WM_UI_THREAD_CALL = 0x8070;
// A call queued for the window's thread (lParam: the call, owned by the message).
constexpr UINT WM_UI_THREAD_POST = 0x8071;
constexpr UINT WM_EXIT_INSTALLER = 0x81BC;
constexpr UINT WM_TRAY_NOTIFY = 0x87C0;
