// zel-skinview run as a child process: the shipped skins render at their
// sizes, --set and --lang change what is drawn, a skin on disk is read with
// its images, and bad arguments end with a reason and a non-zero code.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "tests/support/sandbox.h"
#include "tests/tools/zel-skinview/png_image.h"

namespace {

struct RunResult {
    // Stays -1 when the child did not start or its wait gave no value.
    int exitCode = -1;
    std::string out;
    std::string err;
};

class ZelSkinviewTest : public ::testing::Test {
protected:
    // The program draws through an X display, so the test stops here without DISPLAY.
    void SetUp() override { ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run"; }

    // Runs zel-skinview with its standard output and error in files of the sandbox.
    RunResult Run(const std::vector<std::string>& args) {
        const std::string name = std::to_string(++runs_);
        const std::string outPath = sandbox_.Path("run" + name + ".out");
        const std::string errPath = sandbox_.Path("run" + name + ".err");
        // The program path comes from the ZEL_SKINVIEW_PATH macro, followed by the caller's
        // arguments.
        std::vector<std::string> argv = {ZEL_SKINVIEW_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        // The child gets only DISPLAY and XAUTHORITY, and only those that are set here.
        ChildEnv env;
        for (const char* variable : {"DISPLAY", "XAUTHORITY"}) {
            if (const char* value = std::getenv(variable)) {
                env[variable] = value;
            }
        }
        // The child takes over descriptors 1 and 2 when it is started. So the test's own output is
        // pointed at the files only around Start, and these copies put it back afterwards.
        const int savedOut = ::dup(1);
        const int savedErr = ::dup(2);
        // O_CLOEXEC keeps these extra descriptors out of the child. Only their dup2 copies at 1
        // and 2, which dup2 leaves without that flag, reach it.
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // Each call gets its own pair of capture files from this counter, so a later run never
        // overwrites what an earlier one printed.
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::fflush(stdout);
        ::fflush(stderr);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // The test's buffered output was flushed just before, so none of it lands in the child's
        // files.
        CChildProcess child;
        const bool started = child.Start(argv, env);
        ::dup2(savedOut, 1);
        ::dup2(savedErr, 2);
        ::close(out);
        ::close(err);
        ::close(savedOut);
        ::close(savedErr);
        RunResult result;
        EXPECT_TRUE(started);
        if (started) {
            // An empty result from Wait becomes -1, so the exit-code checks fail instead of
            // reading a missing value.
            result.exitCode = child.Wait(60000).value_or(-1);
        }
        // Both files are read even when the start failed; they may then be empty.
        result.out = ReadFileText(outPath);
        result.err = ReadFileText(errPath);
        return result;
    }

    // Renders and decodes; fails the test when the program does not succeed.
    CPngImage Render(const std::string& name, std::vector<std::string> args) {
        const std::string png = sandbox_.Path(name + ".png");
        // The output path goes second, right after the skin, which matches the order Parse expects
        // for the plain arguments.
        args.insert(args.begin() + 1, png);
        const RunResult result = Run(args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        // The file is decoded even after a failed run. A missing or broken PNG gives an image
        // whose Valid() is false.
        return CPngImage(png);
    }

    CSandbox sandbox_{false};
    int runs_ = 0;
};

TEST_F(ZelSkinviewTest, RendersEachShippedSkinAtItsSize) {
    const struct Case {
        const char* skin;
        int width;
        int height;
    } cases[] = {
        {"skin.xml", 600, 440},      {"messagebox.xml", 248, 248}, {"privacybox.xml", 248, 320},
        {"redeembox.xml", 248, 320}, {"mask.xml", 600, 330},       {"selectfolder.xml", 420, 220},
    };
    for (const Case& c : cases) {
        // Each skin is rendered twice: once as it is and once with --shadow.
        const CPngImage plain = Render(std::string("plain-") + c.skin, {c.skin});
        ASSERT_TRUE(plain.Valid()) << c.skin;
        EXPECT_EQ(plain.Width(), c.width) << c.skin;
        EXPECT_EQ(plain.Height(), c.height) << c.skin;

        // The shadow adds the same margin on every side, where a skin asks for one.
        const CPngImage shadowed = Render(std::string("shadow-") + c.skin, {c.skin, "--shadow"});
        ASSERT_TRUE(shadowed.Valid()) << c.skin;
        // The shadow margin is the width difference. Equal differences in width and height show an
        // even margin all round.
        const int marginX = shadowed.Width() - c.width;
        EXPECT_EQ(marginX, shadowed.Height() - c.height) << c.skin;
        if (std::string(c.skin) == "mask.xml") {
            EXPECT_EQ(marginX, 0) << "the mask has no shadow";
        } else {
            EXPECT_GT(marginX, 0) << c.skin;
        }
    }
}

TEST_F(ZelSkinviewTest, SizeRendersAPageStateAtItsClientHeight) {
    // 440 is also the plain skin's own height from the previous test; the other heights are forced
    // through --size.
    for (int height : {400, 440, 472, 536}) {
        const CPngImage image =
            Render("height" + std::to_string(height), {"skin.xml", "--size", "600," + std::to_string(height)});
        EXPECT_EQ(image.Width(), 600);
        EXPECT_EQ(image.Height(), height);
    }
}

TEST_F(ZelSkinviewTest, SetChangesOnlyThePixelsOfTheControlsItTouches) {
    const CPngImage before = Render("before", {"skin.xml", "--size", "600,400"});
    const CPngImage enabled = Render("enabled", {"skin.xml", "--size", "600,400", "--set", "btn_install.enabled=true"});
    ASSERT_TRUE(before.Valid());
    ASSERT_TRUE(enabled.Valid());
    // The rectangle covers 200 by 40, 8000 pixels, so more than 1000 changed pixels means a
    // visible part of the button changed.
    const UiRect button{200, 256, 400, 296};
    EXPECT_GT(CPngImage::DifferingPixels(before, enabled, button), 1000) << "the enabled button looks the same";
    // The strip above the button and, on the next line, the strip below it must be untouched. Rows
    // 240..255 and 296..299 are not checked.
    EXPECT_EQ(CPngImage::DifferingPixels(before, enabled, UiRect{0, 0, 600, 240}), 0);
    EXPECT_EQ(CPngImage::DifferingPixels(before, enabled, UiRect{0, 300, 600, 400}), 0);

    // Switching pages: the progress bar appears where the install button was not.
    const CPngImage download =
        Render("download", {"skin.xml", "--size", "600,400", "--set", "lay_before.visible=false", "--set",
                            "lay_download.visible=true", "--set", "progress_download.value=50"});
    ASSERT_TRUE(download.Valid());
    // A strip of 504 by 8, 4032 pixels, of which more than 1000 must differ from the install page.
    EXPECT_GT(CPngImage::DifferingPixels(before, download, UiRect{24, 378, 528, 386}), 1000);
}

TEST_F(ZelSkinviewTest, LangPutsTheLanguageTextsIntoTheMainWindow) {
    const CPngImage own = Render("own", {"skin.xml", "--size", "600,400", "--list"});
    const std::string png = sandbox_.Path("lang.png");
    // Run is used instead of Render because the --list text on standard output is checked as well
    // as the picture.
    const RunResult lang =
        Run({"skin.xml", png, "--size", "600,400", "--lang", "ENG", "--list", "--set", "lay_failed.visible=true"});
    ASSERT_EQ(lang.exitCode, 0) << lang.err;
    // The failed page's hints come from the language texts, not the skin's placeholders.
    EXPECT_NE(lang.out.find("lbl_tip2 Label 40,136,576,154 visible \"Check your network connection\""),
              std::string::npos)
        << lang.out;
    EXPECT_NE(lang.out.find("btn_send_report Button 376,354,576,390 visible \"Send Error Report\""), std::string::npos)
        << lang.out;
    // The consent line is measured in its texts and centred on one line at y 330.
    EXPECT_NE(lang.out.find("lbl_agree Label "), std::string::npos);
    EXPECT_NE(lang.out.find("\"By installing, you agree to the Quillmark\""), std::string::npos) << lang.out;
    const std::size_t check = lang.out.find("cbx_agree CheckBox ");
    ASSERT_NE(check, std::string::npos);
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    // The scan starts at the checkbox's line, so the first four numbers read are its rectangle.
    ASSERT_EQ(std::sscanf(lang.out.c_str() + check, "cbx_agree CheckBox %d,%d,%d,%d", &left, &top, &right, &bottom), 4);
    EXPECT_EQ(top, 330);
    // A 16 by 16 box.
    EXPECT_EQ(right - left, 16);
    EXPECT_EQ(bottom - top, 16);

    const CPngImage translated(png);
    ASSERT_TRUE(translated.Valid());
    // Band y 320..349 around the consent line at y 330.
    EXPECT_GT(CPngImage::DifferingPixels(own, translated, UiRect{0, 320, 600, 350}), 100)
        << "the consent line was drawn the same";
}

TEST_F(ZelSkinviewTest, ReadsALayoutFileWithTheImagesOfItsFolder) {
    const std::string folder = sandbox_.Path("myskin");
    // A 40 by 30 white window, split into a left label and a right label of 20 by 30 each. The two
    // labels name their images in the two forms the skin accepts.
    WriteFileText(folder + "/view.xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<Window size=\"40,30\" bkcolor=\"#FFFFFFFF\">\n"
                  "  <VerticalLayout name=\"root\">\n"
                  "    <Label name=\"red\" float=\"true\" pos=\"0,0,20,30\" bkimage=\"red.png\" />\n"
                  "    <Label name=\"blue\" float=\"true\" pos=\"20,0,40,30\" bkimage=\"file='blue.png'\" />\n"
                  "  </VerticalLayout>\n"
                  "</Window>\n");
    // Opaque colours are used so the premultiplied pixels read back equal to the values written.
    ASSERT_TRUE(CPngImage::WriteSolid(folder + "/red.png", 4, 4, 0xFFFF0000));
    ASSERT_TRUE(CPngImage::WriteSolid(folder + "/blue.png", 4, 4, 0xFF0000FF));
    const CPngImage image = Render("folder", {folder + "/view.xml"});
    ASSERT_TRUE(image.Valid());
    EXPECT_EQ(image.Width(), 40);
    EXPECT_EQ(image.Height(), 30);
    // (10,15) lies in the middle of the left label and (30,15) in the middle of the right one.
    EXPECT_EQ(image.Pixel(10, 15), 0xFFFF0000u);
    EXPECT_EQ(image.Pixel(30, 15), 0xFF0000FFu);

    // A setting applies to the file's controls as to the built-in ones.
    const CPngImage hidden = Render("folder-hidden", {folder + "/view.xml", "--set", "red.visible=false"});
    // With the red label hidden, the window's white background shows through.
    EXPECT_EQ(hidden.Pixel(10, 15), 0xFFFFFFFFu);
    EXPECT_EQ(hidden.Pixel(30, 15), 0xFF0000FFu);
}

TEST_F(ZelSkinviewTest, BadArgumentsEndWithAReasonAndANonZeroCode) {
    const std::string out = sandbox_.Path("bad.png");
    // Argument errors end with code 2; errors found after parsing, while loading, setting,
    // translating or writing, end with 1.
    const struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* reason;
    } cases[] = {
        {{}, 2, "usage: zel-skinview"},
        {{"skin.xml", out, "--frobnicate"}, 2, "unknown option --frobnicate"},
        {{"skin.xml", out, "--set", "btn_install"}, 2, "expected name.attribute=value"},
        {{"skin.xml", out, "--size", "0,0"}, 2, "expected W,H"},
        {{"nosuch.xml", out}, 1, "no file nosuch.xml and no layout of that name"},
        {{"skin.xml", out, "--set", "btn_nosuch.visible=false"}, 1, "no control named btn_nosuch"},
        {{"skin.xml", out, "--set", "btn_install.pos=1,2,3"}, 1, "malformed value"},
        {{"skin.xml", out, "--lang", "XXX"}, 1, "unknown language code XXX"},
        {{"skin.xml", sandbox_.Path("no/such/folder/out.png")}, 1, "cannot write"},
    };
    for (const Case& c : cases) {
        const RunResult result = Run(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.reason << "\n" << result.err;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << "got: " << result.err;
    }
    // Every case names the same output file, apart from the unwritable one. No failed run may
    // create it.
    EXPECT_FALSE(CPngImage(out).Valid()) << "a failed run left a picture";
}

} // namespace
