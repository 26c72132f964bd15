// The skins' face names reach installed faces: the dialogs' face maps to the
// sans stand-in, and CJK text finds the CJK face whatever face is named.
#include "ui/toolkit/font_setup.h"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>
#include <set>
#include <string>

namespace {

// The families pango uses for text set in the named face.
std::set<std::string> FamiliesFor(const char* face, const char* text, int* unknownGlyphs) {
    CFontSetup::Ensure();
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* desc = pango_font_description_from_string(face);
    pango_font_description_set_absolute_size(desc, 14 * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_text(layout, text, -1);
    std::set<std::string> families;
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
        if (PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter)) {
            PangoFontDescription* used = pango_font_describe(run->item->analysis.font);
            families.insert(pango_font_description_get_family(used));
            pango_font_description_free(used);
        }
    } while (pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
    *unknownGlyphs = pango_layout_get_unknown_glyphs_count(layout);
    pango_font_description_free(desc);
    g_object_unref(layout);
    g_object_unref(context);
    return families;
}

TEST(FontSetup, SkinFacesMapToInstalledFacesWithCjkFallback) {
    struct Case {
        const char* face;
        const char* text;
        std::set<std::string> anyOf; // one of these families must be used
    } cases[] = {
        {"Segoe UI", "Install", {"Open Sans", "DejaVu Sans"}},
        {"WenQuanYi Micro Hei", "安装", {"WenQuanYi Micro Hei"}},
        {"Segoe UI", "立即安装", {"WenQuanYi Micro Hei"}},
        {"Some Face Nobody Has", "下载", {"WenQuanYi Micro Hei"}},
    };
    // With Open Sans installed (scripts/setup installs it) it is the one stand-in.
    int unknown = -1;
    const bool haveOpenSans = FamiliesFor("Open Sans", "x", &unknown).count("Open Sans") != 0;
    if (haveOpenSans) {
        cases[0].anyOf = {"Open Sans"};
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.face) + ": " + c.text);
        const std::set<std::string> used = FamiliesFor(c.face, c.text, &unknown);
        EXPECT_EQ(unknown, 0) << "glyphs missing";
        bool found = false;
        std::string all;
        for (const auto& family : used) {
            found = found || c.anyOf.count(family) != 0;
            all += family + "; ";
        }
        EXPECT_TRUE(found) << "families used: " << all;
    }
}

} // namespace
