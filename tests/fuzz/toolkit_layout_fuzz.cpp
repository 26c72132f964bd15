// libFuzzer target for layout files: builds a window's tree from arbitrary
// bytes, lays it out, finds and hit-tests, and checks what a window relies on.
#include "ui/toolkit/layout_builder.h"
#include "ui/toolkit/paint_manager.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// depth is capped at 200 so that a runaway or cyclic tree traps instead of recursing on. Font is
// called with every control's font id, including ids taken from the input, and its result is
// unused. A named control only has to make FindControl return something, since duplicate names may
// resolve to another control.
void Walk(CPaintManager& manager, CControl& control, int depth) {
    Check(depth < 200);
    Check(control.GetManager() == &manager);
    if (!control.GetName().empty()) {
        Check(manager.FindControl(control.GetName()) != nullptr);
    }
    manager.Font(control.Look().fontId);
    for (const auto& child : control.Children()) {
        Check(child->GetParent() == &control);
        Walk(manager, *child, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CPaintManager manager;
    // The load result is ignored. A rejected input may leave no root, which is why there is a null
    // check.
    manager.LoadLayoutText(text, L"fuzz.xml", nullptr);
    if (CControl* root = manager.GetRoot()) {
        Walk(manager, *root, 0);
    }
    // The sizes include an empty client and a very tall, one-pixel-wide one. The point (-5, 7)
    // lies outside them all, so any hit reported there must still contain it.
    for (const UiSize client : {UiSize{600, 400}, UiSize{0, 0}, UiSize{1, 100000}}) {
        manager.DoLayout(client);
        for (const UiPoint point : {UiPoint{0, 0}, UiPoint{300, 200}, UiPoint{599, 399}, UiPoint{-5, 7}}) {
            if (CControl* hit = manager.FindControlAt(point)) {
                Check(hit->IsVisibleInTree());
                Check(hit->IsMouseEnabled());
                Check(hit->GetPos().Contains(point));
            }
        }
    }
    // This looks up a name that arbitrary input usually lacks.
    manager.FindControl(L"btn_install");
    return 0;
}
