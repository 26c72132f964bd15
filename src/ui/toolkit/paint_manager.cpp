// A window's control tree: loading, lookup, hit testing, layout, control
// timers and notifications.
#include "ui/toolkit/paint_manager.h"

#include <algorithm>
#include <chrono>

#include "platform/window_manager.h"
#include "ui/toolkit/layout_builder.h"
#include "ui/toolkit/skin_archive.h"
#include "ui/toolkit/skin_faults.h"

namespace {

// Control timers use window timer ids from here up: above every 32-bit id, so
// they never meet the ids a window picks for its own timers.
constexpr WPARAM kControlTimerBase = WPARAM{1} << 40;

// Function-local static, used only when the layout defined no fonts.
const SkinFont& BuiltinFont() {
    static const SkinFont font{0, L"Sans", 12, false, false, false, true};
    return font;
}

// Pre-order search with the root checked first, so with duplicate names the first one in document
// order wins.
CControl* FindByName(CControl* control, const std::wstring& name) {
    if (control->GetName() == name) {
        return control;
    }
    for (const auto& child : control->Children()) {
        if (CControl* found = FindByName(child.get(), name)) {
            return found;
        }
    }
    return nullptr;
}

// The last control in document order under point, skipping hidden subtrees.
void FindLastAt(CControl* control, UiPoint point, CControl*& found) {
    if (!control->IsVisible()) {
        return;
    }
    if (control->IsMouseEnabled() && control->GetPos().Contains(point)) {
        found = control;
    }
    for (const auto& child : control->Children()) {
        FindLastAt(child.get(), point, found);
    }
}

} // namespace

CPaintManager::CPaintManager() = default;

CPaintManager::~CPaintManager() {
    *alive_ = false; // a notification in progress stops after its current listener
    ClearTree();
}

void CPaintManager::ClearTree() {
    // root_ is emptied before the controls are destroyed, so callbacks made during their removal
    // see no tree.
    std::unique_ptr<CControl> old = std::move(root_);
    old.reset(); // each control's removal kills its timers and tells the host
    // Kills whatever bindings the removals did not already clear, then forgets them all.
    for (const auto& [windowId, binding] : timers_) {
        CWindowManager::Instance().KillTimer(hwnd_, windowId);
    }
    timers_.clear();
}

bool CPaintManager::LoadLayout(const std::wstring& skinFile, IControlFactory* factory) {
    const std::optional<std::string> text = CSkinArchive::Current().ReadFile(skinFile);
    // A missing file resets the tree, attributes and fonts, just as a file with nothing usable
    // would.
    if (!text) {
        CSkinFaults::Report(skinFile, L"not found in the skin archive");
        ClearTree();
        window_ = WindowAttributes();
        fonts_.clear();
        return false;
    }
    return LoadLayoutText(*text, skinFile, factory);
}

bool CPaintManager::LoadLayoutText(std::string_view utf8Xml, const std::wstring& source, IControlFactory* factory) {
    // Builds first and clears afterwards, so the old tree stays in place until the new one exists.
    LayoutResult result = CLayoutBuilder::Build(utf8Xml, source, factory);
    ClearTree();
    window_ = result.window;
    fonts_ = std::move(result.fonts);
    root_ = std::move(result.root);
    if (root_) {
        root_->SetManager(this);
    }
    // Lays out at the size the file declares; the window passes its real client size later through
    // DoLayout.
    DoLayout(window_.size);
    // A file whose XML is not well-formed returns false even when a root was built and kept.
    return result.wellFormed && root_ != nullptr;
}

// Looks up the exact id, then the font marked default, then the first font, then the built-in one.
// For example, with fonts {1, 2 default}, Font(7) gives font 2.
const SkinFont& CPaintManager::Font(int id) const {
    if (id >= 0) {
        for (const SkinFont& font : fonts_) {
            if (font.id == id) {
                return font;
            }
        }
    }
    for (const SkinFont& font : fonts_) {
        if (font.isDefault) {
            return font;
        }
    }
    return fonts_.empty() ? BuiltinFont() : fonts_.front();
}

bool CPaintManager::HasFont(int id) const {
    return std::any_of(fonts_.begin(), fonts_.end(), [id](const SkinFont& font) { return font.id == id; });
}

CControl* CPaintManager::FindControl(const std::wstring& name) const {
    // Rejecting an empty name keeps FindByName from returning the first unnamed control.
    if (!root_ || name.empty()) {
        return nullptr;
    }
    return FindByName(root_.get(), name);
}

CControl* CPaintManager::FindControlAt(UiPoint point) const {
    CControl* found = nullptr;
    if (root_) {
        FindLastAt(root_.get(), point, found);
    }
    return found;
}

void CPaintManager::DoLayout(UiSize client) {
    // Stored even without a tree, so later re-layouts from OnControlChanged reuse it.
    client_ = client;
    if (!root_) {
        return;
    }
    std::vector<CControl*> moved;
    const UiRect clientRect{0, 0, client.cx, client.cy};
    Place(*root_, root_->IsFloat() ? FloatRect(*root_, clientRect) : clientRect, moved);
    // The host hears about moves only after the whole pass, so it sees final rectangles.
    if (host_ != nullptr) {
        for (CControl* control : moved) {
            host_->OnControlChanged(*control, ControlChange::Geometry);
        }
    }
}

// The fixed position is an offset from the parent's top-left corner, and the size comes from the
// fixed width and height. For example, parent left 10, fixed left 5 and width 100 give 15..115; a
// fixed width of 0 gives an empty width.
UiRect CPaintManager::FloatRect(const CControl& control, const UiRect& parent) {
    const UiRect& fixed = control.GetFixedPos();
    UiRect rect;
    rect.left = parent.left + fixed.left;
    rect.top = parent.top + fixed.top;
    rect.right = rect.left + control.GetFixedWidth();
    rect.bottom = rect.top + control.GetFixedHeight();
    return rect;
}

void CPaintManager::Place(CControl& control, const UiRect& rect, std::vector<CControl*>& moved) {
    // Only controls whose rectangle really changed are collected.
    if (!(control.GetPos() == rect)) {
        control.SetPos(rect);
        moved.push_back(&control);
    }
    // Children that do not float share the container: stacked in a vertical or
    // horizontal layout (fixed sizes first, the rest split what is left), each
    // given the whole area in a plain container.
    const std::wstring& element = control.ElementName();
    const bool vertical = element == L"VerticalLayout";
    const bool horizontal = element == L"HorizontalLayout";
    int fixedTotal = 0;
    int flexible = 0;
    for (const auto& child : control.Children()) {
        if (child->IsFloat() || !child->IsVisible()) {
            continue;
        }
        // In a plain container every child counts as flexible, but the share is never used there.
        const int fixed = vertical ? child->GetFixedHeight() : horizontal ? child->GetFixedWidth() : 0;
        fixedTotal += fixed;
        flexible += fixed == 0 ? 1 : 0;
    }
    const int extent = vertical ? rect.Height() : rect.Width();
    // Worked example: a 300-high vertical layout with children of fixed 50, 0 and 0 gives
    // fixedTotal 50, flexible 2 and share 125. The integer division drops any remainder, and fixed
    // sizes beyond the extent give share 0 and overflow the container.
    const int share = flexible > 0 ? std::max(0, extent - fixedTotal) / flexible : 0;
    int cursor = vertical ? rect.top : rect.left;
    for (const auto& child : control.Children()) {
        // Floating children are placed from the parent's rectangle even when hidden, and take no
        // room from the stacking.
        if (child->IsFloat()) {
            Place(*child, FloatRect(*child, rect), moved);
            continue;
        }
        UiRect childRect = rect;
        if (vertical || horizontal) {
            if (!child->IsVisible()) {
                continue; // keeps its last rectangle; it takes no room
            }
            const int fixed = vertical ? child->GetFixedHeight() : child->GetFixedWidth();
            const int size = fixed > 0 ? fixed : share;
            if (vertical) {
                childRect.top = cursor;
                childRect.bottom = cursor + size;
                // A fixed cross-axis size shrinks the child from the left or top edge; otherwise
                // it spans the whole cross axis.
                if (child->GetFixedWidth() > 0) {
                    childRect.right = childRect.left + child->GetFixedWidth();
                }
            } else {
                childRect.left = cursor;
                childRect.right = cursor + size;
                if (child->GetFixedHeight() > 0) {
                    childRect.bottom = childRect.top + child->GetFixedHeight();
                }
            }
            cursor += size;
        }
        Place(*child, childRect, moved);
    }
}

void CPaintManager::SetWindow(HWND hwnd) {
    // Re-setting the same handle keeps the timers; any other value, 0 included, kills them on the
    // old handle.
    if (hwnd == hwnd_) {
        return;
    }
    for (const auto& [windowId, binding] : timers_) {
        CWindowManager::Instance().KillTimer(hwnd_, windowId);
    }
    timers_.clear();
    hwnd_ = hwnd;
}

bool CPaintManager::SetTimer(CControl* control, UINT id, unsigned ms) {
    // Without a window handle no timer can exist, so nothing is recorded.
    if (control == nullptr || hwnd_ == 0) {
        return false;
    }
    WPARAM windowId = 0;
    // Linear search: re-setting the same control and id reuses its window id, so the window timer
    // is restarted rather than duplicated.
    for (const auto& [existingId, binding] : timers_) {
        if (binding.control == control && binding.id == id) {
            windowId = existingId; // setting it again restarts it
            break;
        }
    }
    if (windowId == 0) {
        // New window ids only ever grow and are not reused after a kill.
        windowId = kControlTimerBase + nextTimerId_++;
    }
    // If the window refuses the timer, any earlier binding under this id is dropped as well, so a
    // failed restart leaves no timer.
    if (CWindowManager::Instance().SetTimer(hwnd_, windowId, ms) == 0) {
        timers_.erase(windowId);
        return false;
    }
    timers_[windowId] = TimerBinding{control, id};
    return true;
}

// Returns false when that control has no timer with this id.
bool CPaintManager::KillTimer(CControl* control, UINT id) {
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.control == control && it->second.id == id) {
            CWindowManager::Instance().KillTimer(hwnd_, it->first);
            timers_.erase(it);
            return true;
        }
    }
    return false;
}

void CPaintManager::KillTimers(CControl* control) {
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->second.control == control) {
            CWindowManager::Instance().KillTimer(hwnd_, it->first);
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
}

bool CPaintManager::OnTimerMessage(WPARAM timerId) {
    if (timerId < kControlTimerBase) {
        return false; // one of the window's own timers
    }
    const auto it = timers_.find(timerId);
    if (it == timers_.end()) {
        return true; // a control timer that was killed while its expiry waited
    }
    // Copied because a listener may kill the timer and erase this map entry during the
    // notification.
    const TimerBinding binding = it->second;
    SendNotify(binding.control, kNotifyTimer, binding.id);
    return true;
}

void CPaintManager::AddNotifier(INotifyListener* listener) {
    if (listener != nullptr && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
        listeners_.push_back(listener);
    }
}

void CPaintManager::RemoveNotifier(INotifyListener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void CPaintManager::SendNotify(CControl* sender, const std::wstring& type, WPARAM wParam, LPARAM lParam) {
    TNotify notify;
    notify.type = type;
    notify.sender = sender;
    notify.wParam = wParam;
    notify.lParam = lParam;
    notify.timestamp = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    // A listener may add or remove listeners while it runs: walk a copy and
    // skip those removed meanwhile. A listener may also delete the window that
    // owns this manager: the token tells, and nothing of this is read after.
    const std::shared_ptr<bool> alive = alive_;
    // Listeners added during delivery are not called for this notification.
    const std::vector<INotifyListener*> listeners = listeners_;
    for (INotifyListener* listener : listeners) {
        if (!*alive) {
            return;
        }
        // Those removed by an earlier listener in this same delivery are skipped.
        if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) {
            listener->Notify(notify);
        }
    }
}

void CPaintManager::OnControlChanged(CControl& control, ControlChange change) {
    // Geometry always triggers a re-layout. Visibility does so only for non-floating, non-root
    // controls, since only those take room from their siblings.
    if (change == ControlChange::Geometry ||
        (change == ControlChange::Visibility && control.GetParent() != nullptr && !control.IsFloat())) {
        DoLayout(client_);
    }
    // Geometry is not forwarded here because DoLayout already reports every control it moved.
    if (change != ControlChange::Geometry && host_ != nullptr) {
        host_->OnControlChanged(control, change);
    }
}

void CPaintManager::OnControlRemoved(CControl& control) {
    // Timers are killed before the host is told, so no expiry can name the removed control.
    KillTimers(&control);
    if (host_ != nullptr) {
        host_->OnControlRemoved(control);
    }
}
