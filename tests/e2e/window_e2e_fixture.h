// The world of an end-to-end run in the real installer window: the E2eTest
// world plus an X server of the test's own, the window driver, the skin's
// positions, the pages as the maker server hears of them (pop events) and
// screenshots compared with the committed renders in tests/e2e/renders/.
//
// ZEL_UPDATE_RENDERS=1 makes ExpectRender write the render from the window
// (once the window's pixels hold still) instead of comparing; a mismatch
// leaves <name>.actual.png and <name>.diff.png in the build's e2e-shots folder.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/analytics/events/analytics_records.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/skin_layout.h"
#include "tests/e2e/window_driver.h"
#include "tests/support/render_compare.h"
#include "tests/support/virtual_display.h"

class WindowE2eTest : public E2eTest {
protected:
    static constexpr int kPageMs = 60000; // a page to show up, however loaded the machine is

    void SetUp() override;

    static constexpr int kProduct = 4711;
    static constexpr const char* kPackage = "packages/2.3.0.1/demo-writer-setup-x64.bin";
    static constexpr const char* kPackageRoute = "/packages/2.3.0.1/demo-writer-setup-x64.bin";

    // ---- The world ----
    // The framework is there already (its 32-bit registry entry): no framework task.
    void MarkFrameworkInstalled();
    // The product package sent at most bytesPerSecond per connection, so a page stays up.
    void SlowPackage(int bytesPerSecond) { Server().SetAnswer(kPackageRoute, MakerAnswer::Throttle(bytesPerSecond)); }
    // A window with a client height of height: the main window after a resize.
    bool WaitForHeight(const CZelRun& run, const XWindow& main, int height);

    // ---- Runs ----
    // Starts "zel-e2e" for a user on this test's display (no unattended key).
    CZelRun& StartWindowed(const ChildEnv& extra = {});
    // The main window of a run (600 wide), once it is mapped.
    XWindow WaitForMainWindow(const CZelRun& run);
    // A dialog of the run above its main window (any other mapped window that
    // is not the mask over the download page); nothing after timeoutMs.
    std::optional<XWindow> WaitForBox(const CZelRun& run, const XWindow& main, int timeoutMs = kPageMs);
    // Polls until the run has no mapped window besides the main window.
    bool WaitNoBox(const CZelRun& run, const XWindow& main, int timeoutMs = kPageMs);

    // ---- What reached the maker server ----
    std::vector<AnalyticsRecord> Records() const;
    // Analytics records of an event whose properties hold key = value.
    std::size_t CountEvents(const std::string& event, const std::string& key = "", const std::string& value = "") const;
    bool WaitForEvent(const std::string& event, const std::string& key, const std::string& value,
                      int timeoutMs = kPageMs) const;
    // A page (or box) reported shown: a "downloader_pop" with that pop name.
    bool WaitForPop(const std::string& pop, int timeoutMs = kPageMs) const {
        return WaitForEvent("downloader_pop", "pop_name", pop, timeoutMs);
    }
    // The before page is up and the window has taken the merged configuration
    // (install folder, language list): the user may act.
    bool WaitForBeforePage();
    // Polls until the main log holds text.
    bool WaitForLog(const std::string& text, int timeoutMs = kPageMs) const;
    // A click reported: "downloader_click" with that pop name and button.
    bool HasClick(const std::string& pop, const std::string& button) const;
    // The product package's GET requests (its size is asked with HEAD before any download).
    std::size_t PackageDownloads() const;
    // The value of a field of the run's track report ("(absent)" when missing).
    std::string TrackField(const std::string& field) const;

    // ---- Input ----
    // Clicks the centre of a control of skin.xml.
    void ClickControl(const XWindow& window, const std::string& name);
    // Clicks the consent check box where the window put it (found by its picture).
    void CheckConsent(const XWindow& main);
    // Clicks a dialog's primary (ok, continue) or secondary (cancel, give up)
    // button, found by the picture of its left end.
    void ClickBoxButton(const XWindow& box, bool primary);

    // ---- Screenshots ----
    // The control rectangles of skin.xml, for masks.
    std::vector<MaskRect> Masks(const std::vector<std::string>& controls) const;
    // Compares the window's pixels with renders/<name>.png (waiting up to
    // timeoutMs for them to match), or writes the render under ZEL_UPDATE_RENDERS=1.
    void ExpectRender(const std::string& name, const XWindow& window, const std::vector<MaskRect>& masks = {},
                      int timeoutMs = 20000);

    CVirtualDisplay display_;
    std::unique_ptr<CWindowDriver> driver_;
    CSkinLayout skin_;
};
