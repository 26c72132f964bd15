// The skinned window base: the window's handle and messages, its layout and
// widgets inside a CWindowFrame, the operations windows call and the default
// answers of the hooks.
#include "ui/toolkit/window_base.h"

#include <cstdint>
#include <gtk/gtk.h>

#include "common/simple_log.h"
#include "platform/message_loop.h"
#include "platform/resource_table.h"
#include "platform/text_convert.h"
#include "platform/ui_session.h"
#include "platform/window_manager.h"
#include "ui/toolkit/font_setup.h"
#include "ui/toolkit/png_renderer.h"
#include "ui/toolkit/rich_edit.h"
#include "ui/toolkit/widget_host.h"
#include "ui/toolkit/window_frame.h"

namespace {

// The windows of this process by handle: owners are found through it.
std::map<HWND, CWindowBase*>& Windows() {
    static std::map<HWND, CWindowBase*> windows;
    return windows;
}

UiPoint UnpackPoint(LPARAM value) {
    return UiPoint{static_cast<std::int16_t>(value & 0xFFFF), static_cast<std::int16_t>((value >> 16) & 0xFFFF)};
}

} // namespace

struct ModalState {
    bool done = false;
    UINT code = IDCANCEL;
};

struct CWindowBase::Impl {
    std::unique_ptr<CWindowFrame> frame;
    std::unique_ptr<CWidgetHost> host;
    bool destroyed = false;
    UiSize client;
    HWND owner = 0;
    ModalState* modal = nullptr;
    bool topmost = false;
    bool inputEnabled = true;

    // The GTK window while it exists.
    GtkWidget* Window() const { return frame ? frame->Widget() : nullptr; }
    // A window on the screen (not an off-screen one) that still exists.
    bool OnScreen() const { return Window() && !frame->Offscreen(); }
};

CWindowBase::CWindowBase() : impl_(std::make_unique<Impl>()) {}

CWindowBase::~CWindowBase() {
    // A modal run of this window may still be on the stack: end it as a
    // cancel so that it returns instead of waiting for a window that is gone.
    if (ModalState* modal = impl_->modal) {
        impl_->modal = nullptr;
        modal->done = true;
        modal->code = IDCANCEL;
        if (CMessageLoop* loop = CMessageLoop::Current()) {
            loop->Wake();
        }
    }
    if (hwnd_) {
        DestroyOwned();
    }
    paintManager_.RemoveNotifier(this);
    paintManager_.SetHost(nullptr);
    impl_->frame.reset(); // without the destroy signal's handling
    impl_->host.reset();
    if (hwnd_) {
        paintManager_.SetWindow(0);
        Windows().erase(hwnd_);
        CWindowManager::Instance().DestroyWindowHandle(hwnd_);
        hwnd_ = 0;
    }
}

HWND CWindowBase::Create(HWND owner, const std::wstring& title, UINT, UINT, int x, int y, int, int) {
    if (hwnd_) {
        return hwnd_;
    }
    const HWND hwnd = Build(owner, title, x, y, false);
    return hwnd;
}

HWND CWindowBase::CreateOffscreen(const std::wstring& title) {
    if (hwnd_) {
        return hwnd_;
    }
    return Build(0, title, 0, 0, true);
}

HWND CWindowBase::Build(HWND owner, const std::wstring& title, int x, int y, bool offscreen) {
    if (!InitUiToolkit()) {
        Log(1, "[ERROR] window: no display for \"%s\"", WideToUtf8(title).c_str());
        return 0;
    }
    CFontSetup::Ensure();
    hwnd_ = CWindowManager::Instance().CreateWindowHandle(GetWindowClassName(), title, this);
    if (!hwnd_) {
        Log(1, "[ERROR] window: no message loop on this thread for \"%s\"", WideToUtf8(title).c_str());
        return 0;
    }
    Windows()[hwnd_] = this;
    impl_->owner = owner;
    impl_->destroyed = false;
    paintManager_.SetWindow(hwnd_);
    paintManager_.AddNotifier(this);
    if (!GetZipFileName().empty()) {
        Log(2, "[WARN] window: archive \"%s\" is not loaded; the current skin is used",
            WideToUtf8(GetZipFileName()).c_str());
    }
    paintManager_.LoadLayout(GetSkinFile(), this);
    const WindowAttributes& attrs = paintManager_.Window();
    const CWindowFrame* ownerFrame = nullptr;
    if (auto found = Windows().find(owner); owner && found != Windows().end()) {
        ownerFrame = found->second->impl_->frame.get();
    }
    impl_->frame = std::make_unique<CWindowFrame>(*this, offscreen);
    impl_->frame->Build(WideToUtf8(title), offscreen ? nullptr : ownerFrame);
    impl_->host = std::make_unique<CWidgetHost>(paintManager_, impl_->frame->Layout());
    paintManager_.SetHost(impl_->host.get());
    impl_->host->Sync(); // every widget, in document order (their stacking order)
    ResizeClient(attrs.size.cx, attrs.size.cy);
    impl_->frame->SetKeepAbove(impl_->topmost);
    impl_->frame->SetInputEnabled(impl_->inputEnabled);

    HandleMessage(hwnd_, WM_CREATE, 0, 0);
    InitWindow();
    impl_->frame->Place(x, y);
    return hwnd_;
}

CWidgetHost* CWindowBase::WidgetHost() const {
    return impl_->host.get();
}

void CWindowBase::ResizeClient(int cx, int cy) {
    if (cx < 0 || cy < 0) {
        return;
    }
    impl_->client = UiSize{cx, cy};
    paintManager_.DoLayout(impl_->client);
    if (!impl_->Window()) {
        return;
    }
    impl_->host->PlaceAll();
    impl_->frame->SetClientSize(impl_->client);
}

void CWindowBase::ShowWindow(bool show, bool takeFocus) {
    if (!impl_->OnScreen()) {
        return;
    }
    if (!show) {
        impl_->frame->Hide();
        return;
    }
    impl_->frame->Show(takeFocus);
    HandleMessage(hwnd_, WM_SHOWWINDOW, 1, 0);
}

bool CWindowBase::IsWindowVisible() const {
    return impl_->frame && impl_->frame->Visible();
}

void CWindowBase::CenterWindow() {
    if (!impl_->OnScreen()) {
        return;
    }
    auto owner = Windows().find(impl_->owner);
    const bool owned = impl_->owner && owner != Windows().end();
    impl_->frame->CenterOn(owned ? owner->second->impl_->frame.get() : nullptr);
}

void CWindowBase::MoveWindowTo(UiPoint clientOrigin) {
    if (impl_->OnScreen()) {
        impl_->frame->MoveClientTo(clientOrigin);
    }
}

void CWindowBase::SetTopmost(bool topmost) {
    impl_->topmost = topmost;
    if (impl_->OnScreen()) {
        impl_->frame->SetKeepAbove(topmost);
    }
}

bool CWindowBase::IsTopmost() const {
    return impl_->topmost;
}

void CWindowBase::EnableInput(bool enable) {
    impl_->inputEnabled = enable;
    if (impl_->frame) {
        impl_->frame->SetInputEnabled(enable);
    }
}

bool CWindowBase::IsInputEnabled() const {
    return impl_->inputEnabled;
}

void CWindowBase::BringToFront() {
    if (impl_->OnScreen()) {
        impl_->frame->Present();
    }
}

CWindowBase* CWindowBase::FromHandle(HWND hwnd) {
    if (!hwnd) {
        return nullptr;
    }
    auto found = Windows().find(hwnd);
    return found == Windows().end() ? nullptr : found->second;
}

HWND CWindowBase::GetOwner() const {
    return impl_->owner;
}

void CWindowBase::SetIcon(int iconResourceId) {
    if (!impl_->OnScreen()) {
        return;
    }
    auto bytes = FindResource("ICON", iconResourceId);
    if (bytes.empty()) {
        bytes = FindResource("PNG", iconResourceId);
    }
    if (bytes.empty()) {
        Log(2, "[WARN] window: no icon resource %d; the window keeps the default icon", iconResourceId);
    } else if (!impl_->frame->SetIcon(bytes)) {
        Log(2, "[WARN] window: icon resource %d is not an image", iconResourceId);
    }
}

UINT CWindowBase::ShowModal() {
    if (!impl_->OnScreen()) {
        return IDCANCEL;
    }
    CMessageLoop* loop = CMessageLoop::Current();
    if (!loop) {
        return IDCANCEL;
    }
    if (impl_->modal) {
        // One modal run per window: a second would take over the first's state
        // and leave it waiting for ever.
        Log(2, "[WARN] window: already running modally; the nested modal run is refused");
        return IDCANCEL;
    }
    ModalState state;
    impl_->modal = &state;
    impl_->frame->SetModal();
    ShowWindow(true, true);
    // The window may be destroyed, and this object deleted, inside the loop:
    // only the state on this stack is read afterwards.
    loop->RunModal([&state] { return state.done; });
    if (!state.done) {
        impl_->modal = nullptr;
    }
    return state.code;
}

void CWindowBase::Close(UINT code) {
    if (hwnd_) {
        PostMessage(WM_CLOSE, code, 0);
    }
}

void CWindowBase::Destroy(UINT code) {
    if (!hwnd_ || impl_->destroyed) {
        return;
    }
    impl_->destroyed = true;
    const HWND hwnd = hwnd_;
    DestroyOwned();
    HandleMessage(hwnd, WM_DESTROY, 0, 0);
    paintManager_.SetHost(nullptr);
    if (impl_->frame) {
        impl_->frame->Destroy();
    }
    impl_->host.reset();
    paintManager_.SetWindow(0);
    Windows().erase(hwnd);
    CWindowManager::Instance().DestroyWindowHandle(hwnd);
    hwnd_ = 0;
    if (ModalState* modal = impl_->modal) {
        impl_->modal = nullptr;
        modal->done = true;
        modal->code = code;
        if (CMessageLoop* loop = CMessageLoop::Current()) {
            loop->Wake();
        }
    }
    OnFinalMessage(hwnd); // may delete this
}

void CWindowBase::DestroyOwned() {
    std::vector<HWND> owned;
    for (const auto& [hwnd, window] : Windows()) {
        if (window != this && window->impl_->owner == hwnd_ && !window->impl_->destroyed) {
            owned.push_back(hwnd);
        }
    }
    // Each destruction may close or delete other windows: look every one up again.
    for (HWND hwnd : owned) {
        if (CWindowBase* window = FromHandle(hwnd)) {
            window->Destroy(IDCANCEL); // not the owned window's own answer
        }
    }
}

bool CWindowBase::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return hwnd_ && CWindowManager::Instance().PostMessage(hwnd_, message, wParam, lParam);
}

LRESULT CWindowBase::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return hwnd_ ? CWindowManager::Instance().SendMessage(hwnd_, message, wParam, lParam) : 0;
}

UiPoint CWindowBase::GetClientOrigin() const {
    return impl_->frame ? impl_->frame->ClientOrigin() : UiPoint{};
}

std::string CWindowBase::RenderPng(bool withShadow) {
    if (!impl_->Window()) {
        return std::string();
    }
    // Flushing runs the loop: a handler may close the window meanwhile.
    FlushPendingDrawing();
    for (int i = 0; i < 400 && impl_->frame->Visible() && !impl_->frame->HasItsSize(); ++i) {
        g_usleep(5000);
        FlushPendingDrawing();
    }
    if (!impl_->frame->Drawable()) {
        Log(2, "[WARN] window: not shown; nothing to render");
        return std::string();
    }
    return CPngRenderer::Render(impl_->Window(), impl_->client, impl_->frame->Margin(), withShadow);
}

void CWindowBase::FlushPendingDrawing() {
    // Bounded: a running animation or timer would otherwise keep it busy for ever.
    const auto pump = [] {
        for (int i = 0; i < 1000 && gtk_events_pending(); ++i) {
            gtk_main_iteration_do(FALSE);
        }
    };
    pump();
    // The frame clock lays windows out at its own pace; do it now, so that what
    // follows sees every widget at its place.
    for (const auto& [hwnd, window] : Windows()) {
        if (GtkWidget* widget = window->impl_->Window(); widget && gtk_widget_get_visible(widget)) {
            gtk_container_check_resize(GTK_CONTAINER(widget));
        }
    }
    pump();
}

void CWindowBase::Notify(TNotify& notify) {
    if (notify.type == kNotifyClick) {
        OnClick(notify);
        return;
    }
    auto found = notifyMap_.find(notify.type);
    if (found != notifyMap_.end()) {
        const auto handler = found->second; // a handler may rebind its own type
        handler(notify);
    }
}

void CWindowBase::OnClick(TNotify& notify) {
    auto found = notifyMap_.find(notify.type);
    if (found != notifyMap_.end()) {
        const auto handler = found->second;
        handler(notify);
    }
}

void CWindowBase::BindNotify(const std::wstring& type, std::function<void(TNotify&)> handler) {
    notifyMap_[type] = std::move(handler);
}

LRESULT CWindowBase::HandleMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    bool handled = false;
    LRESULT result = 0;
    switch (message) {
    case WM_NCHITTEST:
        result = OnNcHitTest(message, wParam, lParam, handled);
        break;
    case WM_SYSCOMMAND:
        result = OnSysCommand(message, wParam, lParam, handled);
        break;
    case WM_TIMER:
        handled = paintManager_.OnTimerMessage(wParam);
        break;
    case WM_PLATFORM_ACTIVATE:
        if (impl_->frame) {
            impl_->frame->Activate();
        }
        handled = true;
        break;
    default:
        break;
    }
    if (handled) {
        return result;
    }
    result = HandleCustomMessage(message, wParam, lParam, handled);
    if (handled) {
        return result;
    }
    if (message == WM_CLOSE) {
        Destroy(static_cast<UINT>(wParam)); // this may be gone now
        return 0;
    }
    return 0;
}

LRESULT CWindowBase::HandleCustomMessage(UINT, WPARAM, LPARAM, bool& handled) {
    handled = false;
    return 0;
}

LRESULT CWindowBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, bool& handled) {
    handled = true;
    const UiPoint screen = UnpackPoint(lParam);
    const UiPoint origin = GetClientOrigin();
    const UiPoint client{screen.x - origin.x, screen.y - origin.y};
    // The caption's left and right are insets from the client's sides, its top
    // and bottom offsets from the client's top: "0,0,0,30" is a full-width band.
    const UiRect caption = paintManager_.GetCaptionRect();
    const UiRect band{caption.left, caption.top, paintManager_.GetClientSize().cx - caption.right, caption.bottom};
    return band.Contains(client) ? HTCAPTION : HTCLIENT;
}

LRESULT CWindowBase::OnSysCommand(UINT, WPARAM wParam, LPARAM, bool& handled) {
    handled = true;
    switch (wParam & 0xFFF0) {
    case SC_CLOSE:
        Close(IDCANCEL);
        break;
    case SC_MINIMIZE:
        if (impl_->frame) {
            impl_->frame->Minimize();
        }
        break;
    case SC_RESTORE:
        if (impl_->frame) {
            impl_->frame->Restore();
        }
        break;
    default:
        handled = false;
        break;
    }
    return 0;
}

LRESULT CWindowBase::MessageHandler(UINT message, WPARAM wParam, LPARAM, bool& handled) {
    if (message != WM_KEYDOWN || (wParam != VK_RETURN && wParam != VK_ESCAPE)) {
        return 0;
    }
    // A multi-line edit that wants Return gets it; otherwise neither key
    // reaches a widget, so they never activate a button or close a dialog.
    if (wParam == VK_RETURN && impl_->frame && impl_->host) {
        CControl* focused = impl_->host->ControlOf(impl_->frame->FocusWidget());
        if (focused && focused->Kind() == ControlKind::RichEdit && static_cast<CRichEdit*>(focused)->WantsReturn()) {
            return 0;
        }
    }
    handled = true;
    return 0;
}

std::unique_ptr<CControl> CWindowBase::CreateControl(const std::wstring&) {
    return nullptr;
}

void CWindowBase::OnFinalMessage(HWND) {}

void CWindowBase::OnFirstFrame() {}

void CWindowBase::OnMoved(UiPoint, bool) {}

bool CWindowBase::IsScreenComposited() const {
    return impl_->frame && impl_->frame->ScreenComposited();
}
