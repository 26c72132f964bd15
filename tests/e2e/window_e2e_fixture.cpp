// The window fixture: display, driver, pages, clicks and renders.
#include "tests/e2e/window_e2e_fixture.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/json_doc.h"
#include "platform/environment_setting.h"
#include "platform/registry.h"
#include "tests/support/image_locator.h"

namespace fs = std::filesystem;

namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;
// The main window is told apart by this width; the mask over the download page shares it.
constexpr int kMainWidth = 600;
// The mask over the download page: the main window's width, 330 tall.
constexpr int kMaskHeight = 330;

// Only the exact value 1 turns update mode on; any other value, or none, compares.
bool UpdatingRenders() {
    std::string value;
    return GetEnvironmentSetting("ZEL_UPDATE_RENDERS", value) && value == "1";
}

// A failed load is recorded as a nonfatal failure naming the file, and the empty image is still
// returned.
CRgbaImage SkinImage(const std::string& file) {
    CRgbaImage image;
    EXPECT_TRUE(image.Load(std::string(ZEL_SKIN_SOURCE_DIR) + "/" + file)) << file;
    return image;
}

} // namespace

void WindowE2eTest::SetUp() {
    E2eTest::SetUp();
    // A skip or fatal failure in the base setup leaves the display unstarted.
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    std::string error;
    ASSERT_TRUE(display_.Start(kScreenWidth, kScreenHeight, error)) << error;
    const std::string scratch = sandbox_.Path("screens");
    // Grab writes its temporary pictures in this folder.
    fs::create_directories(scratch);
    driver_ = std::make_unique<CWindowDriver>(display_.Name(), ZEL_WINDOW_SHOT_PATH, scratch);
    // The exit status of a harmless query shows whether xdotool can run against the new display;
    // if not, the test is skipped rather than failed.
    if (driver_->Run({"xdotool", "getmouselocation"}) != 0) {
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    }
    ASSERT_TRUE(skin_.Load(std::string(ZEL_SKIN_SOURCE_DIR) + "/skin.xml"));
}

void WindowE2eTest::MarkFrameworkInstalled() {
    // Writes an install flag of 1 and a version string under the framework's setup key in the
    // 32-bit view of the local machine root.
    const std::wstring ndp = L"Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full";
    const RegistryView view = RegistryView::Wow32;
    ASSERT_TRUE(CRegistry::CreateKey(RegistryRoot::LocalMachine, ndp, view));
    ASSERT_TRUE(CRegistry::WriteDword(RegistryRoot::LocalMachine, ndp, L"Install", 1, view));
    ASSERT_TRUE(CRegistry::WriteString(RegistryRoot::LocalMachine, ndp, L"Version", L"4.8.09032", view));
}

// Matches by id and height only, polling for up to kPageMs.
bool WindowE2eTest::WaitForHeight(const CZelRun& run, const XWindow& main, int height) {
    return driver_
        ->WaitFor(
            run.Pid(), [&](const XWindow& window) { return window.id == main.id && window.height == height; }, kPageMs)
        .has_value();
}

CZelRun& WindowE2eTest::StartWindowed(const ChildEnv& extra) {
    // Entries of extra replace these defaults by name, since env[name] assigns.
    ChildEnv env = {{"DISPLAY", display_.Name()}, {"XAUTHORITY", ""}, {"NO_AT_BRIDGE", "1"}};
    for (const auto& [name, value] : extra) {
        env[name] = value;
    }
    auto run = std::make_unique<CZelRun>();
    // Files are numbered before the push, so the first run writes run-0.out and run-0.err and a
    // second run in the same test writes run-1.
    const std::string out = sandbox_.Path("run-" + std::to_string(runs_.size()) + ".out");
    const std::string err = sandbox_.Path("run-" + std::to_string(runs_.size()) + ".err");
    // EXPECT rather than ASSERT, because the function must return a reference; a failed start is
    // still kept and returned.
    EXPECT_TRUE(run->Start(ZEL_E2E_PATH, {}, RunEnvironment(env), out, err));
    runs_.push_back(std::move(run));
    // runs_ owns each run through a unique_ptr, so the reference stays valid when later runs are
    // pushed.
    return *runs_.back();
}

XWindow WindowE2eTest::WaitForMainWindow(const CZelRun& run) {
    const std::optional<XWindow> main = driver_->WaitFor(
        run.Pid(), [](const XWindow& window) { return window.width == kMainWidth && window.height != kMaskHeight; },
        kPageMs);
    EXPECT_TRUE(main.has_value()) << "no main window\n" << MainLog();
    // On timeout the failure is recorded and a default window (id 0, pid -1) is returned, so later
    // actions on it fail.
    return main.value_or(XWindow{});
}

std::optional<XWindow> WindowE2eTest::WaitForBox(const CZelRun& run, const XWindow& main, int timeoutMs) {
    return driver_->WaitFor(
        run.Pid(),
        [&main](const XWindow& window) {
            // Any other window of the run that is not the 600x330 mask and is more than 100 pixels
            // in both directions; smaller windows are ignored.
            return window.id != main.id && !(window.width == kMainWidth && window.height == kMaskHeight) &&
                   window.width > 100 && window.height > 100;
        },
        timeoutMs);
}

// Uses the same test as WaitForBox; a listing with no such window, an empty one included, returns
// true at once.
bool WindowE2eTest::WaitNoBox(const CZelRun& run, const XWindow& main, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        bool box = false;
        for (const XWindow& window : driver_->Windows(run.Pid())) {
            box = box || (window.id != main.id && !(window.width == kMainWidth && window.height == kMaskHeight) &&
                          window.width > 100 && window.height > 100);
        }
        if (!box) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::vector<AnalyticsRecord> WindowE2eTest::Records() const {
    // The journal is parsed again on every call, so each count or wait sees everything sent so
    // far.
    return SentRecords(server_->JournalLines());
}

std::size_t WindowE2eTest::CountEvents(const std::string& event, const std::string& key,
                                       const std::string& value) const {
    std::size_t count = 0;
    for (const AnalyticsRecord& record : Records()) {
        if (record.event != event) {
            continue;
        }
        std::string seen;
        // An empty key counts every record of the event; otherwise the property must be present
        // and equal as text.
        if (key.empty() || (CJsonDoc(record.properties).Get(key, seen) && seen == value)) {
            ++count;
        }
    }
    return count;
}

bool WindowE2eTest::WaitForEvent(const std::string& event, const std::string& key, const std::string& value,
                                 int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (CountEvents(event, key, value) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

bool WindowE2eTest::WaitForBeforePage() {
    if (!WaitForPop("install_init")) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPageMs);
    // The window fills its language list again once the preparation is over
    // (its first filling, when the window is made, does not count).
    while (CountOf(MainLog(), "[INFO] ZelWnd, the window took the merged configuration.") < runs_.size()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool WindowE2eTest::WaitForLog(const std::string& text, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (MainLog().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool WindowE2eTest::HasClick(const std::string& pop, const std::string& button) const {
    for (const AnalyticsRecord& record : Records()) {
        CJsonDoc properties(record.properties);
        std::string seenPop;
        std::string seenButton;
        // Both the pop name and the button must match on the same record.
        if (record.event == "downloader_click" && properties.Get("pop_name", seenPop) && seenPop == pop &&
            properties.Get("button", seenButton) && seenButton == button) {
            return true;
        }
    }
    return false;
}

std::size_t WindowE2eTest::PackageDownloads() const {
    std::size_t count = 0;
    for (const MakerJournalEntry& entry : Journal(kPackageRoute)) {
        // HEAD requests are skipped; only GET counts as a download.
        count += entry.method == "GET" ? 1 : 0;
    }
    return count;
}

std::string WindowE2eTest::TrackField(const std::string& field) const {
    std::string value = "(absent)";
    for (const MakerJournalEntry& entry : Journal("/rest/v2/downloader/track")) {
        CJsonDoc body(entry.body);
        std::string product;
        // Only reports for product 4711, the number of kProduct, are read; a later matching report
        // overwrites an earlier one's value.
        if (body.Get("product_id", product) && product == "4711") {
            body.Get(field, value);
        }
    }
    return value;
}

void WindowE2eTest::ClickControl(const XWindow& window, const std::string& name) {
    const MaskRect rect = skin_.Rect(name);
    // Integer halves give the centre: a rect at 20,500 sized 120x41 is clicked at 80,520.
    ASSERT_TRUE(driver_->Click(window, rect.x + rect.width / 2, rect.y + rect.height / 2)) << name;
}

void WindowE2eTest::CheckConsent(const XWindow& main) {
    // The parked pointer keeps hover pictures off the check box while it is searched for.
    ASSERT_TRUE(driver_->ParkPointer());
    // The consent line lies below the install button; on a loaded machine the
    // window may not have painted it yet.
    const MaskRect install = skin_.Rect("btn_install");
    // Only the band below the install button is searched, so nothing above it can match.
    const int top = install.y + install.height;
    const CRgbaImage unchecked = SkinImage("check_normal.png");
    const CRgbaImage checked = SkinImage("check_selected.png");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    CRgbaImage shot;
    std::vector<FoundAt> found;
    for (;;) {
        shot = driver_->Grab(main);
        ASSERT_FALSE(shot.Empty());
        const CRgbaImage band = shot.Crop(0, top, shot.Width(), shot.Height() - top);
        found = CImageLocator::FindAll(band, unchecked, 24);
        // With no unchecked box and exactly one checked box it returns without clicking, since a
        // click would clear it.
        if (found.empty() && CImageLocator::FindAll(band, checked, 24).size() == 1) {
            return; // checked already
        }
        // Exactly one unchecked match ends the search; none or several keep polling every 200 ms
        // until 20 seconds have passed.
        if (found.size() == 1 || std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (found.size() != 1) {
        // The shot is saved only when the search failed, for a look afterwards.
        shot.Save(std::string(ZEL_E2E_SHOTS_DIR) + "/consent.actual.png");
    }
    ASSERT_EQ(found.size(), 1u) << "the consent check box was not found below the install button (see "
                                << ZEL_E2E_SHOTS_DIR << "/consent.actual.png)";
    // Matches are relative to the band, so top is added back; 8,8 lands inside the box's picture.
    ASSERT_TRUE(driver_->Click(main, found[0].x + 8, top + found[0].y + 8));
}

void WindowE2eTest::ClickBoxButton(const XWindow& box, bool primary) {
    ASSERT_TRUE(driver_->ParkPointer());
    const CRgbaImage shot = driver_->Grab(box);
    ASSERT_FALSE(shot.Empty());
    const CRgbaImage picture = SkinImage(primary ? "btn_primary_normal.png" : "btn_secondary_normal.png");
    // The left end of the button: its corner is never stretched and carries no text.
    const CRgbaImage end = picture.Crop(0, 0, 14, picture.Height());
    // Its transparent curve aside, the end is the button's body, so the picture
    // also matches further right along the button: the first match is its left end.
    const std::vector<FoundAt> found = CImageLocator::FindAll(shot, end, 24);
    ASSERT_FALSE(found.empty()) << "the box's " << (primary ? "primary" : "secondary") << " button was not found";
    // Clicks 60 pixels right of the left end at half the picture's height.
    ASSERT_TRUE(driver_->Click(box, found[0].x + 60, found[0].y + picture.Height() / 2));
}

std::vector<MaskRect> WindowE2eTest::Masks(const std::vector<std::string>& controls) const {
    std::vector<MaskRect> masks;
    for (const std::string& control : controls) {
        masks.push_back(skin_.Rect(control));
    }
    return masks;
}

void WindowE2eTest::ExpectRender(const std::string& name, const XWindow& window, const std::vector<MaskRect>& masks,
                                 int timeoutMs) {
    // A parked pointer keeps hover pictures out of the shot.
    ASSERT_TRUE(driver_->ParkPointer());
    const std::string render = std::string(ZEL_E2E_RENDERS_DIR) + "/" + name + ".png";
    CompareOptions options;
    options.masks = masks;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // In update mode two grabs 500 ms apart must be identical outside the masks (no tolerance at
    // all) before the later one is saved; passing the deadline first ends the test.
    if (UpdatingRenders()) {
        // The window's pixels once they hold still (outside the masks) for half a second.
        CompareOptions still = options;
        still.channelTolerance = 0;
        still.allowedFraction = 0;
        CRgbaImage previous = driver_->Grab(window);
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const CRgbaImage now = driver_->Grab(window);
            // An empty grab is never accepted as still.
            if (!now.Empty() && CRenderCompare::Compare(now, previous, still).matches) {
                ASSERT_TRUE(now.Save(render)) << render;
                return;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << name << ": the window never held still";
            previous = now;
        }
    }
    CRgbaImage expected;
    ASSERT_TRUE(expected.Load(render)) << render << " is missing: run the test with ZEL_UPDATE_RENDERS=1";
    CRgbaImage actual;
    CompareResult result;
    for (;;) {
        actual = driver_->Grab(window);
        result = CRenderCompare::Compare(actual, expected, options);
        // Grabs every 250 ms until a match or the deadline; the last grab and result are kept for
        // the report.
        if (result.matches || std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    if (!result.matches) {
        const std::string shots = ZEL_E2E_SHOTS_DIR;
        actual.Save(shots + "/" + name + ".actual.png");
        // The actual grab and a diff picture are written, and ADD_FAILURE lets the test go on
        // after the mismatch.
        CRenderCompare::Diff(actual, expected, options).Save(shots + "/" + name + ".diff.png");
        ADD_FAILURE() << name << ": the window does not look like " << render << ": " << result.Describe() << " ("
                      << actual.Width() << "x" << actual.Height() << " against " << expected.Width() << "x"
                      << expected.Height() << "); see " << shots << "/" << name << ".actual.png and .diff.png";
    }
}
