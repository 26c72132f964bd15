// zel-skinview's run: skin archive, off-screen window, settings, texts, PNG.
#include "skin_view.h"

#include <cstdio>
#include <vector>

#include "folder_archive.h"
#include "i18n/language_table.h"
#include "platform/file_system.h"
#include "platform/resource_table.h"
#include "platform/text_convert.h"
#include "platform/ui_session.h"
#include "skin_view_window.h"
#include "ui/main_window/consent_line_layout.h"
#include "ui/main_window/language_list.h"
#include "ui/main_window/main_window_texts.h"
#include "ui/toolkit/combo.h"
#include "ui/toolkit/skin_archive.h"

namespace {

// Reports reason on standard error and gives exit code 1, which Run returns directly.
int Fail(const std::string& reason) {
    std::fprintf(stderr, "zel-skinview: %s\n", reason.c_str());
    return 1;
}

// The folder part and the file part of a path ("." for a bare file name).
void SplitPath(const std::string& path, std::string& folder, std::string& file) {
    // "skins/a.xml" gives "skins" and "a.xml"; "/a.xml" gives "/" (slash at 0 keeps the root);
    // "a.xml" gives "." and "a.xml".
    const std::size_t slash = path.find_last_of('/');
    folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    file = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Makes the skin that holds the layout current; sets layout to its member name.
bool ChooseSkin(const std::string& skin, std::vector<std::uint8_t>& folderZip, std::wstring& layout,
                std::string& error) {
    // An existing file is read from disk: its whole folder is packed and made current, so the
    // layout's images come from beside it; folderZip must outlive the use of the archive.
    if (PathExists(skin) && !IsDirectory(skin)) {
        std::string folder;
        std::string file;
        SplitPath(skin, folder, file);
        if (!CFolderArchive::Pack(folder, folderZip, error)) {
            return false;
        }
        if (!CSkinArchive::SetCurrent(folderZip)) {
            error = "cannot open the archive made of " + folder;
            return false;
        }
        layout = Utf8ToWide(file);
        return true;
    }
    // Anything else, a folder path included, is taken as a member name in the built-in archive.
    const std::span<const std::uint8_t> builtIn = FindResource("ZIPRES", 133);
    if (builtIn.empty() || !CSkinArchive::SetCurrent(builtIn)) {
        error = "the built-in skin archive is missing or damaged";
        return false;
    }
    layout = Utf8ToWide(skin);
    // Checks that the member exists now, so a wrong name fails here rather than when the window
    // builds.
    if (!CSkinArchive::Current().ReadFile(layout)) {
        error = "no file " + skin + " and no layout of that name in the built-in skin";
        return false;
    }
    return true;
}

// Loads the language texts and makes the code's language current.
bool LoadLanguage(const std::string& code, LanguageTable& languages, std::string& error) {
    const std::wstring wanted = Utf8ToWide(code);
    const LanguagePair* found = nullptr;
    std::string known;
    // The loop runs over every pair to list all known codes for the error; if a code repeats, the
    // last match wins.
    for (const LanguagePair& pair : languages.Languages()) {
        if (pair.code == wanted) {
            found = &pair;
        }
        known += (known.empty() ? "" : " ") + WideToUtf8(pair.code);
    }
    if (found == nullptr) {
        error = "unknown language code " + code + " (known: " + known + ")";
        return false;
    }
    if (!languages.loadLangXML(L"")) {
        error = "the language texts cannot be loaded";
        return false;
    }
    // The language is made current by its name, not by its code.
    languages.SetCurrentLanguage(found->name);
    return true;
}

// One line per control, indented two spaces per level: name, element, left,top,right,bottom,
// visibility in the tree and quoted text, children after their parent.
void ListControls(const CControl& control, int depth) {
    const UiRect& r = control.GetPos();
    std::printf("%*s%s %s %d,%d,%d,%d %s \"%s\"\n", depth * 2, "", WideToUtf8(control.GetName()).c_str(),
                WideToUtf8(control.ElementName()).c_str(), r.left, r.top, r.right, r.bottom,
                control.IsVisibleInTree() ? "visible" : "hidden", WideToUtf8(control.GetText()).c_str());
    for (const auto& child : control.Children()) {
        ListControls(*child, depth + 1);
    }
}

} // namespace

int CSkinView::Run(const SkinViewOptions& options) {
    std::vector<std::uint8_t> folderZip; // outlives the window: the current archive reads from it
    std::wstring layout;
    std::string error;
    if (!ChooseSkin(options.skin, folderZip, layout, error)) {
        return Fail(error);
    }
    LanguageTable languages;
    // Languages are checked before the toolkit starts, so a bad code fails without a display.
    if (!options.language.empty() && !LoadLanguage(options.language, languages, error)) {
        return Fail(error);
    }
    if (!InitUiToolkit()) {
        return Fail("no display to render with (run under xvfb-run)");
    }

    CSkinViewWindow window(layout);
    // Fails both when creation returns 0 and when the layout gave no root control.
    if (window.CreateOffscreen(L"zel-skinview") == 0 || window.PaintManager().GetRoot() == nullptr) {
        return Fail("the layout " + WideToUtf8(layout) + " did not build a window");
    }
    CPaintManager& manager = window.PaintManager();
    // Resizing comes before the texts, so the consent line is measured at the requested size.
    if (options.clientSize) {
        window.ResizeClient(options.clientSize->cx, options.clientSize->cy);
    }
    if (!options.language.empty()) {
        // As the main window does: the texts, then the consent line measured in them.
        if (MainWindowTexts::Apply(manager, languages) > 0) {
            // Runs only when at least one text was applied.
            CConsentLineLayout::Apply(manager);
        }
        // The language list with the language chosen, as the window fills it.
        if (auto* combo = dynamic_cast<CCombo*>(manager.FindControl(L"cmb_language"))) {
            const std::wstring current = languages.GetCurrentLanguage();
            CLanguageList::Fill(*combo, CLanguageList::Filter(languages.Languages(), L"", current, current));
        }
    }
    // Settings apply in command-line order after the texts, so they override them; the first bad
    // one ends the run with no PNG written.
    for (const AttributeSetting& setting : options.settings) {
        const std::string text =
            WideToUtf8(setting.control) + "." + WideToUtf8(setting.attribute) + "=" + WideToUtf8(setting.value);
        CControl* control = manager.FindControl(setting.control);
        if (control == nullptr) {
            return Fail("--set " + text + ": no control named " + WideToUtf8(setting.control));
        }
        if (!control->SetAttribute(setting.attribute, setting.value)) {
            return Fail("--set " + text + ": unknown attribute or malformed value");
        }
    }
    // Runs after every change above and before both the listing and the render.
    CWindowBase::FlushPendingDrawing();
    if (options.list) {
        ListControls(*manager.GetRoot(), 0);
    }
    const std::string png = window.RenderPng(options.shadow);
    if (png.empty()) {
        return Fail("rendering failed");
    }
    // The PNG is written with mode 0644.
    if (!WriteFileAtomically(options.output, png, 0644)) {
        return Fail("cannot write " + options.output);
    }
    return 0;
}
