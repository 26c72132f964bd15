// The install folder at the start of the installation: a disk too full for the
// product (the user frees space and the installation goes on) and a folder the
// maker's rule protects (refused, nothing downloaded).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

#include "common/installed_products.h"
#include "common/md5.h"
#include "platform/text_convert.h"
#include "tests/e2e/window_e2e_fixture.h"

namespace {

// A small file system of its own on a folder (tmpfs, root's, 0755), grown or
// unmounted on demand; unmounted when the test ends.
class CSmallDisk {
public:
    CSmallDisk(const CWindowDriver& driver, std::string folder) : driver_(driver), folder_(std::move(folder)) {}
    ~CSmallDisk() {
        if (mounted_) {
            driver_.Run({"umount", "-l", folder_});
        }
    }
    bool Mount(const std::string& size) {
        std::filesystem::create_directories(folder_);
        mounted_ = driver_.Run({"mount", "-t", "tmpfs", "-o", "size=" + size + ",mode=0755", "tmpfs", folder_}) == 0;
        return mounted_;
    }
    bool Grow(const std::string& size) { return driver_.Run({"mount", "-o", "remount,size=" + size, folder_}) == 0; }

private:
    const CWindowDriver& driver_;
    std::string folder_;
    bool mounted_ = false;
};

class WindowFolderTest : public WindowE2eTest {};

TEST_F(WindowFolderTest, AFullDiskIsReportedAndOnceTheUserFreesSpaceTheInstallationGoesOn) {
    MarkFrameworkInstalled();
    // The machine's program folder holds less than the product package.
    CSmallDisk disk(*driver_, sandbox_.Path("opt"));
    if (!disk.Mount("1m")) {
        GTEST_SKIP() << "no tmpfs can be mounted here (root in a container without the right?)";
    }
    CZelRun& run = StartWindowed();
    const XWindow main = WaitForMainWindow(run);
    ASSERT_TRUE(WaitForBeforePage()) << MainLog();
    CheckConsent(main);
    ClickControl(main, "btn_install");
    ASSERT_TRUE(WaitForPop("error_full_disk")) << MainLog();
    const std::optional<XWindow> box = WaitForBox(run, main);
    ASSERT_TRUE(box.has_value()) << MainLog();
    ExpectRender("box-full-disk", *box);
    EXPECT_EQ(PackageDownloads(), 0u) << "the download started on a full disk";

    // The user makes room while the question is open, then answers "clean disk".
    ASSERT_TRUE(disk.Grow("64m"));
    ClickBoxButton(*box, false);
    ASSERT_TRUE(WaitForPop("downloading")) << MainLog();
    ASSERT_EQ(run.Wait(kRunMs), 0) << MainLog();

    EXPECT_TRUE(HasClick("error_full_disk", "clean_disk"));
    ASSERT_TRUE(IsProductInstalled(L"Quillmark", kProduct));
    const std::string folder = WideToUtf8(GetInstallPath(L"Quillmark", kProduct));
    EXPECT_EQ(folder, sandbox_.Path("opt/Quillmark/Quillmark Demo Writer/"));
    EXPECT_EQ(Md5OfFile(folder + "zel-test-product"), Md5OfFile(DataPath(kPackage)));
}

TEST_F(WindowFolderTest, AFolderTheMakersRuleProtectsIsRefusedAndNothingIsDownloaded) {
    // The maker allows no install below the system's folders; the machine's
    // program folder is one of them.
    EditRuntimeDocuments("<download_process_config>",
                         "<is_allow_install_admin_path>0</is_allow_install_admin_path><download_process_config>");
    CZelRun& run = StartWindowed();
    const XWindow main = WaitForMainWindow(run);
    ASSERT_TRUE(WaitForBeforePage()) << MainLog();
    CheckConsent(main);
    ClickControl(main, "btn_install");
    const std::optional<XWindow> box = WaitForBox(run, main);
    ASSERT_TRUE(box.has_value()) << MainLog();
    ExpectRender("box-admin-path", *box);
    ClickBoxButton(*box, true);
    ASSERT_TRUE(WaitNoBox(run, main));

    // The window stays on the before page; nothing was downloaded.
    EXPECT_FALSE(run.Wait(1000).has_value());
    EXPECT_EQ(CountEvents("downloader_pop", "pop_name", "downloading"), 0u);
    EXPECT_EQ(PackageDownloads(), 0u);

    ClickControl(main, "btn_close");
    const std::optional<XWindow> close = WaitForBox(run, main);
    ASSERT_TRUE(close.has_value());
    ClickBoxButton(*close, true);
    ASSERT_EQ(run.Wait(kRunMs), 0) << MainLog();
    EXPECT_EQ(TrackField("closetype"), "3");
}

} // namespace
