// Where a window is and who moved it: MoveWindowTo places the client area,
// OnMoved tells a window's own moves from the others, and windows go with
// the window that owns them.
#include <gtest/gtest.h>

#include "platform/window_manager.h"
#include "tests/ui/toolkit/widget_test_support.h"

namespace {

// Records every move the window hears of.
class CMovingWindow : public CTestWindow {
public:
    CMovingWindow() : CTestWindow(L"controls.xml") {}
    void OnMoved(UiPoint clientOrigin, bool byMoveTo) override { moves.push_back({clientOrigin, byMoveTo}); }
    struct Move {
        UiPoint at;
        bool byMoveTo;
    };
    std::vector<Move> moves;
};

class WindowPlacementTest : public WidgetTest {};

TEST_F(WindowPlacementTest, MoveWindowToPlacesTheClientAreaWithOrWithoutAShadow) {
    for (bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "shadow margin" : "no margin");
        const ScopedComposited screen(composited);
        CMovingWindow window;
        ASSERT_NE(window.Create(0, L"placed", 0, 0, 40, 30), 0u);
        ShowAndSettle(window);
        window.MoveWindowTo(UiPoint{210, 170});
        EXPECT_TRUE(PumpUntil(
            [&] {
                return window.GetClientOrigin() == UiPoint{210, 170};
            },
            5000))
            << "at " << window.GetClientOrigin().x << "," << window.GetClientOrigin().y;
        // The display's confirmation arrives as the window's own move.
        ASSERT_TRUE(PumpUntil(
            [&] {
                return !window.moves.empty() && window.moves.back().at == UiPoint{210, 170};
            },
            5000));
        EXPECT_TRUE(window.moves.back().byMoveTo);
    }
}

TEST_F(WindowPlacementTest, OnMovedTellsTheWindowsOwnMovesFromOthers) {
    CMovingWindow window;
    ASSERT_NE(window.Create(0, L"moved", 0, 0, 40, 30), 0u);
    ShowAndSettle(window);
    ASSERT_TRUE(PumpUntil([&] { return !window.moves.empty(); }, 5000)) << "the first placement is a move";
    EXPECT_FALSE(window.moves.back().byMoveTo);

    // Moves asked in a row: whatever the display confirms of them is the
    // window's own, never a move by someone else.
    window.moves.clear();
    window.MoveWindowTo(UiPoint{100, 100});
    window.MoveWindowTo(UiPoint{140, 120});
    window.MoveWindowTo(UiPoint{180, 140});
    ASSERT_TRUE(PumpUntil([&] { return !window.moves.empty() && window.moves.back().at == UiPoint{180, 140}; }, 5000));
    CWindowBase::FlushPendingDrawing();
    for (const auto& move : window.moves) {
        EXPECT_TRUE(move.byMoveTo) << move.at.x << "," << move.at.y;
    }

    // Centring (or the desktop) moves it: not the window's own move.
    window.moves.clear();
    window.CenterWindow();
    ASSERT_TRUE(PumpUntil([&] { return !window.moves.empty(); }, 5000));
    EXPECT_FALSE(window.moves.back().byMoveTo);
    EXPECT_TRUE(PumpUntil([&] { return window.moves.back().at == window.GetClientOrigin(); }, 5000));
    // A move to where the window already is asks nothing and reports nothing.
    window.moves.clear();
    window.MoveWindowTo(window.GetClientOrigin());
    CWindowBase::FlushPendingDrawing();
    EXPECT_TRUE(window.moves.empty());
    // ... and leaves no stale request behind: a later move by the desktop to
    // another place is still someone else's.
    gtk_window_move(GTK_WINDOW(Toplevel(window)), 300, 200);
    ASSERT_TRUE(PumpUntil([&] { return !window.moves.empty(); }, 5000));
    EXPECT_FALSE(window.moves.back().byMoveTo);
}

TEST_F(WindowPlacementTest, OwnedWindowsGoWithTheirOwner) {
    auto owner = std::make_unique<CTestWindow>(L"controls.xml");
    ASSERT_NE(owner->Create(0, L"owner", 0, 0), 0u);
    CTestWindow owned(L"controls.xml");
    const HWND ownedHandle = owned.Create(owner->GetHWND(), L"owned", 0, 0);
    ASSERT_NE(ownedHandle, 0u);
    CTestWindow other(L"controls.xml");
    ASSERT_NE(other.Create(0, L"not owned", 0, 0), 0u);
    EXPECT_EQ(owned.GetOwner(), owner->GetHWND());
    EXPECT_EQ(CWindowBase::FromHandle(ownedHandle), &owned);

    // The owned window runs modally when its owner closes: the run ends.
    ASSERT_TRUE(owner->PostMessage(WM_CLOSE, IDOK, 0));
    EXPECT_EQ(owned.ShowModal(), static_cast<UINT>(IDCANCEL));
    EXPECT_EQ(owned.GetHWND(), 0u);
    EXPECT_EQ(CWindowBase::FromHandle(ownedHandle), nullptr);
    EXPECT_FALSE(CWindowManager::Instance().IsWindow(ownedHandle));
    EXPECT_NE(other.GetHWND(), 0u) << "a window it does not own stays";

    // Deleting an owner object ends its owned windows too.
    auto second = std::make_unique<CTestWindow>(L"controls.xml");
    ASSERT_NE(second->Create(0, L"second owner", 0, 0), 0u);
    CTestWindow owned2(L"controls.xml");
    ASSERT_NE(owned2.Create(second->GetHWND(), L"owned 2", 0, 0), 0u);
    second.reset();
    EXPECT_EQ(owned2.GetHWND(), 0u);
}

} // namespace
