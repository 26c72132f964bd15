// The skin's images. One palette: a calm blue for actions, white surfaces,
// grey text and borders, green for success and amber for warnings.
#include "skin_art.h"

#include "art_canvas.h"

namespace {

// Shared palette colours, all fully opaque through Hex's default alpha.
const Rgba kWhite = Hex("#ffffff");
const Rgba kBlue = Hex("#1a73e8");
const Rgba kBlueHot = Hex("#3b86f0");
const Rgba kBluePushed = Hex("#1557b0");
const Rgba kGreyGlyph = Hex("#5f6368");
const Rgba kBorder = Hex("#dadce0");

// --- buttons -----------------------------------------------------------------

// A pill 100 wide (stretched between 20-pixel ends) with a vertical gradient.
void Pill(CArtCanvas& p, Rgba top, Rgba bottom) {
    // new_path is needed because RoundedRectPath only adds a sub-path and FillPathVertical fills
    // whatever path is current; a radius of half the height makes semicircular ends, 20 for a
    // 40-high pill.
    cairo_new_path(p.Cr());
    p.RoundedRectPath(0, 0, p.Width(), p.Height(), p.Height() / 2.0);
    p.FillPathVertical(0, top, p.Height(), bottom);
}

// The border is drawn after the fill and inset by StrokeRoundedRect, so it lies fully inside the
// image, on top of the fill.
void OutlinedPill(CArtCanvas& p, Rgba fill, Rgba border) {
    p.FillRoundedRect(0, 0, p.Width(), p.Height(), p.Height() / 2.0, fill);
    p.StrokeRoundedRect(0, 0, p.Width(), p.Height(), p.Height() / 2.0, 1, border);
}

// Adds the four state images prefix_normal, _hot, _pushed and _disabled, each 100 wide at the
// given height; resource false sends them to the skin folder in main.
void AddPills(std::vector<SkinImage>& out, const std::string& prefix, int height) {
    out.push_back(
        {prefix + "_normal.png", false, 100, height, [](CArtCanvas& p) { Pill(p, Hex("#2f84f4"), Hex("#1a6fe2")); }});
    out.push_back(
        {prefix + "_hot.png", false, 100, height, [](CArtCanvas& p) { Pill(p, Hex("#4d98f7"), Hex("#2c7ef0")); }});
    out.push_back(
        {prefix + "_pushed.png", false, 100, height, [](CArtCanvas& p) { Pill(p, Hex("#1a62c8"), Hex("#1557b0")); }});
    out.push_back(
        {prefix + "_disabled.png", false, 100, height, [](CArtCanvas& p) { Pill(p, Hex("#b4cffb"), Hex("#a8c7fa")); }});
}

// Outlined variants at a fixed height of 36, with a light fill and a thin border per state.
void AddSecondaryPills(std::vector<SkinImage>& out) {
    out.push_back(
        {"btn_secondary_normal.png", false, 100, 36, [](CArtCanvas& p) { OutlinedPill(p, kWhite, kBorder); }});
    out.push_back({"btn_secondary_hot.png", false, 100, 36,
                   [](CArtCanvas& p) { OutlinedPill(p, Hex("#f4f8fe"), Hex("#aecbfa")); }});
    out.push_back({"btn_secondary_pushed.png", false, 100, 36,
                   [](CArtCanvas& p) { OutlinedPill(p, Hex("#e8f0fe"), Hex("#8ab4f8")); }});
    out.push_back({"btn_secondary_disabled.png", false, 100, 36,
                   [](CArtCanvas& p) { OutlinedPill(p, Hex("#f8f9fa"), Hex("#e8eaed")); }});
}

// --- caption and close glyphs ---------------------------------------------------

void MinusGlyph(CArtCanvas& p, double c, double half, double width, Rgba colour) {
    // One horizontal stroke from c - half to c + half, placed half a pixel below the centre line.
    p.Polyline({c - half, c + 0.5, c + half, c + 0.5}, width, colour);
}

// The two diagonals of a square 2 * half wide centred on (c, c).
void CrossGlyph(CArtCanvas& p, double c, double half, double width, Rgba colour) {
    p.Polyline({c - half, c - half, c + half, c + half}, width, colour);
    p.Polyline({c + half, c - half, c - half, c + half}, width, colour);
}

enum class Glyph { Minus, Cross };

void DrawGlyph(CArtCanvas& p, Glyph glyph, double c, double half, double width, Rgba colour) {
    if (glyph == Glyph::Minus) {
        MinusGlyph(p, c, half, width, colour);
    } else {
        CrossGlyph(p, c, half, width, colour);
    }
}

// 28 x 28 buttons of the main window's caption: white glyphs over the blue band.
void AddCaptionButtons(std::vector<SkinImage>& out, const std::string& name, Glyph glyph) {
    // halves holds, per state, the alpha of the white disc behind the glyph; the normal state's 0
    // skips the disc. The lambda captures glyph and ring by value because it runs later in main,
    // after this loop's variables are gone. The cross gets a smaller half than the minus because
    // its strokes are diagonal.
    const double halves[] = {0.0, 0.18, 0.30};
    const char* states[] = {"normal", "hot", "pushed"};
    for (int i = 0; i < 3; ++i) {
        const double ring = halves[i];
        out.push_back({"caption_" + name + "_" + states[i] + ".png", false, 28, 28, [glyph, ring](CArtCanvas& p) {
                           if (ring > 0) {
                               p.FillCircle(14, 14, 13, Rgba{1, 1, 1, ring});
                           }
                           DrawGlyph(p, glyph, 14, glyph == Glyph::Minus ? 5.5 : 4.5, 1.7, Rgba{1, 1, 1, 0.95});
                       }});
    }
}

// 28 x 28 buttons of the layer over the banner: white glyphs on a dark disc,
// readable over any banner picture.
void AddMaskButtons(std::vector<SkinImage>& out, const std::string& name, Glyph glyph) {
    // The black disc is drawn in every state, darker from normal (0.32) to pushed (0.60).
    const double discs[] = {0.32, 0.48, 0.60};
    const char* states[] = {"normal", "hot", "pushed"};
    for (int i = 0; i < 3; ++i) {
        const double disc = discs[i];
        out.push_back({"mask_" + name + "_" + states[i] + ".png", false, 28, 28, [glyph, disc](CArtCanvas& p) {
                           p.FillCircle(14, 14, 12, Rgba{0, 0, 0, disc});
                           DrawGlyph(p, glyph, 14, glyph == Glyph::Minus ? 5 : 4, 1.6, kWhite);
                       }});
    }
}

// The dialog close has no disc when normal and grey discs of radius 11 when hot or pushed; the tip
// close has only normal and hot images, with a smaller, translucent white cross.
void AddDialogClose(std::vector<SkinImage>& out) {
    out.push_back(
        {"dlg_close_normal.png", false, 24, 24, [](CArtCanvas& p) { CrossGlyph(p, 12, 4, 1.5, kGreyGlyph); }});
    out.push_back({"dlg_close_hot.png", false, 24, 24, [](CArtCanvas& p) {
                       p.FillCircle(12, 12, 11, Hex("#f1f3f4"));
                       CrossGlyph(p, 12, 4, 1.5, Hex("#202124"));
                   }});
    out.push_back({"dlg_close_pushed.png", false, 24, 24, [](CArtCanvas& p) {
                       p.FillCircle(12, 12, 11, Hex("#e3e5e8"));
                       CrossGlyph(p, 12, 4, 1.5, Hex("#202124"));
                   }});
    out.push_back({"tip_close_normal.png", false, 24, 24, [](CArtCanvas& p) {
                       CrossGlyph(p, 12, 3.5, 1.5, Rgba{1, 1, 1, 0.75});
                   }});
    out.push_back({"tip_close_hot.png", false, 24, 24, [](CArtCanvas& p) {
                       p.FillCircle(12, 12, 10, Rgba{1, 1, 1, 0.18});
                       CrossGlyph(p, 12, 3.5, 1.5, kWhite);
                   }});
}

// --- check boxes, arrows, folder --------------------------------------------------

void CheckMark(CArtCanvas& p) {
    // A two-segment tick inside the 16 x 16 box, drawn over the blue fill of the selected states.
    p.Polyline({4.2, 8.3, 6.9, 11, 11.9, 5.4}, 1.8, kWhite);
}

// The unselected states get a fill plus an inset border; the selected states are a solid blue fill
// with the tick and no border.
void AddCheckBoxes(std::vector<SkinImage>& out) {
    out.push_back({"check_normal.png", false, 16, 16, [](CArtCanvas& p) {
                       p.FillRoundedRect(0, 0, 16, 16, 3.5, kWhite);
                       p.StrokeRoundedRect(0, 0, 16, 16, 3.5, 1.3, Hex("#9aa0a6"));
                   }});
    out.push_back({"check_hot.png", false, 16, 16, [](CArtCanvas& p) {
                       p.FillRoundedRect(0, 0, 16, 16, 3.5, Hex("#f4f8fe"));
                       p.StrokeRoundedRect(0, 0, 16, 16, 3.5, 1.3, kBlue);
                   }});
    out.push_back({"check_selected.png", false, 16, 16, [](CArtCanvas& p) {
                       p.FillRoundedRect(0, 0, 16, 16, 3.5, kBlue);
                       CheckMark(p);
                   }});
    out.push_back({"check_selected_hot.png", false, 16, 16, [](CArtCanvas& p) {
                       p.FillRoundedRect(0, 0, 16, 16, 3.5, kBlueHot);
                       CheckMark(p);
                   }});
    out.push_back({"check_disabled.png", false, 16, 16, [](CArtCanvas& p) {
                       p.FillRoundedRect(0, 0, 16, 16, 3.5, Hex("#f1f3f4"));
                       p.StrokeRoundedRect(0, 0, 16, 16, 3.5, 1.3, kBorder);
                   }});
}

// Chevrons spanning x 4.5 to 11.5; the down arrow has its vertex below (y 10), and the up arrow
// mirrors it about y = 8.
void AddArrows(std::vector<SkinImage>& out) {
    out.push_back({"arrow_down_normal.png", false, 16, 16, [](CArtCanvas& p) {
                       p.Polyline({4.5, 6.5, 8, 10, 11.5, 6.5}, 1.6, kGreyGlyph);
                   }});
    out.push_back({"arrow_down_hot.png", false, 16, 16, [](CArtCanvas& p) {
                       p.Polyline({4.5, 6.5, 8, 10, 11.5, 6.5}, 1.6, kBlue);
                   }});
    out.push_back({"arrow_up_normal.png", false, 16, 16, [](CArtCanvas& p) {
                       p.Polyline({4.5, 9.5, 8, 6, 11.5, 9.5}, 1.6, kGreyGlyph);
                   }});
    out.push_back({"arrow_up_hot.png", false, 16, 16, [](CArtCanvas& p) {
                       p.Polyline({4.5, 9.5, 8, 6, 11.5, 9.5}, 1.6, kBlue);
                   }});
}

// A folder: its back with the tab in the colour, the front flap lighter.
void Folder(CArtCanvas& p, Rgba colour) {
    // The front colour moves each channel 35% of the way toward white, so a channel of 0.5 becomes
    // 0.675. The front (y 10 to 19) is drawn last over the back (y 7 to 19), leaving a 3-pixel
    // strip of back and the tab above it.
    const Rgba front{colour.r + (1 - colour.r) * 0.35, colour.g + (1 - colour.g) * 0.35,
                     colour.b + (1 - colour.b) * 0.35, colour.a};
    p.FillRoundedRect(3, 5, 8, 5, 1.5, colour);
    p.FillRoundedRect(3, 7, 18, 12, 2, colour);
    p.FillRoundedRect(3, 10, 18, 9, 2, front);
}

// Four state folders in different colours, then two stretchable frames that share the same white
// fill and border.
void AddFolder(std::vector<SkinImage>& out) {
    out.push_back({"folder_normal.png", false, 24, 24, [](CArtCanvas& p) { Folder(p, Hex("#80868b")); }});
    out.push_back({"folder_hot.png", false, 24, 24, [](CArtCanvas& p) { Folder(p, kBlue); }});
    out.push_back({"folder_pushed.png", false, 24, 24, [](CArtCanvas& p) { Folder(p, kBluePushed); }});
    out.push_back({"folder_disabled.png", false, 24, 24, [](CArtCanvas& p) { Folder(p, Hex("#dadce0")); }});
    // The path frame, stretched with five-pixel corners.
    out.push_back({"folder_bk.png", false, 32, 32, [](CArtCanvas& p) {
                       p.FillRoundedRect(0, 0, 32, 32, 5, kWhite);
                       p.StrokeRoundedRect(0, 0, 32, 32, 5, 1, kBorder);
                   }});
    // The language list's face: a frame with the drop-down arrow in its last 28 pixels.
    out.push_back({"combo_normal.png", false, 64, 32, [](CArtCanvas& p) {
                       p.FillRoundedRect(0, 0, 64, 32, 5, kWhite);
                       p.StrokeRoundedRect(0, 0, 64, 32, 5, 1, kBorder);
                       // The chevron is centred at x 50, the middle of the last 28 pixels (36 to
                       // 64), and at y 16, the middle of the 32-high frame.
                       p.Polyline({46, 14, 50, 18, 54, 14}, 1.6, kGreyGlyph);
                   }});
    out.push_back({"combo_hot.png", false, 64, 32, [](CArtCanvas& p) {
                       p.FillRoundedRect(0, 0, 64, 32, 5, kWhite);
                       p.StrokeRoundedRect(0, 0, 64, 32, 5, 1, kBlue);
                       p.Polyline({46, 14, 50, 18, 54, 14}, 1.6, kBlue);
                   }});
}

// Radius 4 on an 8-high bar makes fully round ends; the fore image needs new_path before building
// the path it fills with a gradient.
void AddProgress(std::vector<SkinImage>& out) {
    out.push_back(
        {"progress_back.png", false, 16, 8, [](CArtCanvas& p) { p.FillRoundedRect(0, 0, 16, 8, 4, Hex("#e8eaed")); }});
    out.push_back({"progress_fore.png", false, 16, 8, [](CArtCanvas& p) {
                       cairo_new_path(p.Cr());
                       p.RoundedRectPath(0, 0, 16, 8, 4);
                       p.FillPathVertical(0, Hex("#4a94f6"), 8, kBlue);
                   }});
}

// --- icons ------------------------------------------------------------------------

void CircleIcon(CArtCanvas& p, Rgba top, Rgba bottom) {
    // Radius c - 1 leaves a 1-pixel margin inside the square image; the gradient runs over the
    // full height.
    const double c = p.Width() / 2.0;
    cairo_new_path(p.Cr());
    p.CirclePath(c, c, c - 1);
    p.FillPathVertical(0, top, p.Height(), bottom);
}

// The bar runs from c - 8.5 * scale to c + 2.5 * scale, with the dot at c + 8.2 * scale; at c 12
// and scale 0.62 the bar spans about 6.7 to 13.6 and the dot sits at about 17.1 with radius about
// 1.18.
void ExclamationMark(CArtCanvas& p, double c, double scale) {
    p.Polyline({c, c - 8.5 * scale, c, c + 2.5 * scale}, 3.2 * scale, kWhite);
    p.FillCircle(c, c + 8.2 * scale, 1.9 * scale, kWhite);
}

void AddIcons(std::vector<SkinImage>& out) {
    out.push_back({"success.png", false, 40, 40, [](CArtCanvas& p) {
                       CircleIcon(p, Hex("#34a853"), Hex("#1e8e3e"));
                       p.Polyline({12, 20.5, 17.5, 26, 28, 15}, 3, kWhite);
                   }});
    out.push_back({"warn.png", false, 40, 40, [](CArtCanvas& p) {
                       CircleIcon(p, Hex("#fbbc04"), Hex("#f29900"));
                       ExclamationMark(p, 20, 1.0);
                   }});
    out.push_back({"warn_small.png", false, 24, 24, [](CArtCanvas& p) {
                       CircleIcon(p, Hex("#e8453c"), Hex("#d93025"));
                       ExclamationMark(p, 12, 0.62);
                   }});
    // Success on the blue band of the finished page: a white disc with a green tick.
    out.push_back({"success_large.png", false, 48, 48, [](CArtCanvas& p) {
                       p.FillCircle(24, 24, 23, kWhite);
                       p.Polyline({14.5, 24.5, 21, 31, 33.5, 18}, 3.6, Hex("#1e8e3e"));
                   }});
    // The before page's picture: a white tile with a download arrow into a tray.
    out.push_back({"hero_icon.png", false, 96, 96, [](CArtCanvas& p) {
                       // The shadow uses the tile's rectangle and is drawn first, so the tile
                       // covers its centre; spread 8 gives 8 layers shifted 8/3 down.
                       p.SoftShadow(10, 8, 76, 76, 20, 8, 0.22);
                       p.FillRoundedRect(10, 8, 76, 76, 20, kWhite);
                       p.Polyline({30, 54, 30, 62, 66, 62, 66, 54}, 4.5, Hex("#8ab4f8"));
                       p.Polyline({48, 24, 48, 50}, 5.5, kBlue);
                       p.Polyline({37, 40, 48, 51, 59, 40}, 5.5, kBlue);
                   }});
    // The retention offer's picture: a gift on a pale disc.
    out.push_back({"gift.png", false, 48, 48, [](CArtCanvas& p) {
                       // A disc of radius 24 reaches the image's edges; box, lid and ribbon are
                       // filled in order, then the bows are drawn as two stroked circles with raw
                       // cairo. Each cairo_stroke clears the path, so the second arc starts
                       // without a line joining it to the first.
                       p.FillCircle(24, 24, 24, Hex("#e8f0fe"));
                       p.FillRoundedRect(13, 22, 22, 15, 2, kBlue);
                       p.FillRoundedRect(11, 17, 26, 6, 2, kBluePushed);
                       p.FillRoundedRect(22.5, 17, 3, 20, 0.5, kWhite);
                       cairo_t* cr = p.Cr();
                       cairo_new_path(cr);
                       cairo_set_source_rgba(cr, kBluePushed.r, kBluePushed.g, kBluePushed.b, 1);
                       cairo_set_line_width(cr, 2.2);
                       cairo_arc(cr, 20, 14, 3.2, 0, 2 * 3.14159265);
                       cairo_stroke(cr);
                       cairo_arc(cr, 28, 14, 3.2, 0, 2 * 3.14159265);
                       cairo_stroke(cr);
                   }});
    // The pop-up tip's dark card, stretched with 12-pixel corners.
    out.push_back({"tip_bk.png", false, 32, 32, [](CArtCanvas& p) {
                       // A near-black card at 0.88 alpha, so the content behind it shows faintly.
                       p.FillRoundedRect(0, 0, 32, 32, 12, Rgba{0.125, 0.129, 0.141, 0.88});
                   }});
}

// --- resources: the window background and the logo --------------------------------

// The blue band's outline: straight top, a gentle wave at the bottom.
void HeroPath(CArtCanvas& p, double dy) {
    // The top edge spans the full 600 pixels; the right side drops to 204 + dy, and two Bézier
    // curves return to x 0 at 222 + dy, so dy moves only the wavy bottom edge.
    cairo_t* cr = p.Cr();
    cairo_new_path(cr);
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, 600, 0);
    cairo_line_to(cr, 600, 204 + dy);
    cairo_curve_to(cr, 470, 248 + dy, 300, 212 + dy, 170, 224 + dy);
    cairo_curve_to(cr, 95, 231 + dy, 40, 232 + dy, 0, 222 + dy);
    cairo_close_path(cr);
}

// Layers in order: a white paint, the echo band 10 pixels lower at 0.16 alpha, the band with a
// diagonal gradient from (0,0) to (600,240), then the light circles.
void Background(CArtCanvas& p) {
    cairo_t* cr = p.Cr();
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // A paler echo of the band under it gives the wave some depth.
    HeroPath(p, 10);
    cairo_set_source_rgba(cr, 0.24, 0.55, 0.96, 0.16);
    cairo_fill(cr);

    HeroPath(p, 0);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 600, 240);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 0.118, 0.373, 0.878);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0.239, 0.608, 0.965);
    cairo_set_source(cr, gradient);
    // fill_preserve keeps the band's path for the clip below; a plain fill would leave no path to
    // clip to.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(gradient);

    // Soft light circles inside the band.
    cairo_save(cr);
    // The clip outlives the path that FillCircle clears, so every circle is cut to the band; save
    // and restore keep it from reaching later drawing. The circle at (300, -70) with radius 120
    // shows only its part above y 50.
    cairo_clip(cr);
    const struct {
        double x, y, r, a;
    } circles[] = {{560, 30, 150, 0.07}, {520, 10, 80, 0.06}, {40, 210, 110, 0.06}, {300, -70, 120, 0.04}};
    for (const auto& c : circles) {
        p.FillCircle(c.x, c.y, c.r, Rgba{1, 1, 1, c.a});
    }
    cairo_restore(cr);
}

// The 20 x 20 tile at y 2 is centred in the 24-high image; the text starts at x 28 with its centre
// on y 12, and its returned width is unused.
void Logo(CArtCanvas& p) {
    p.FillRoundedRect(0, 2, 20, 20, 5, kWhite);
    p.Polyline({10, 6.5, 10, 14.5}, 2.2, kBlue);
    p.Polyline({6.5, 11.5, 10, 15, 13.5, 11.5}, 2.2, kBlue);
    p.Polyline({5.5, 17.5, 14.5, 17.5}, 1.6, Hex("#8ab4f8"));
    p.Text("Setup", "Open Sans Bold 15px", 28, 12, kWhite);
}

// The window's and the notification area's icon: the logo's mark on a blue tile.
void AppIcon(CArtCanvas& p) {
    // A 60 x 60 tile at offset 2 leaves a 2-pixel margin in the 64 x 64 image.
    p.FillRoundedRect(2, 2, 60, 60, 14, kBlue);
    p.Polyline({32, 13, 32, 37}, 6.5, kWhite);
    p.Polyline({21, 27.5, 32, 38.5, 43, 27.5}, 6.5, kWhite);
    p.Polyline({17, 48, 47, 48}, 5, Hex("#d2e3fc"));
}

} // namespace

// main draws and writes the images in this list's order; only the last three have resource true
// and go to the images folder, and every other image goes to the skin folder.
std::vector<SkinImage> SkinImages() {
    std::vector<SkinImage> out;
    AddPills(out, "btn_big", 40);
    AddPills(out, "btn_primary", 36);
    AddSecondaryPills(out);
    AddCaptionButtons(out, "min", Glyph::Minus);
    AddCaptionButtons(out, "close", Glyph::Cross);
    AddMaskButtons(out, "min", Glyph::Minus);
    AddMaskButtons(out, "close", Glyph::Cross);
    AddDialogClose(out);
    AddCheckBoxes(out);
    AddArrows(out);
    AddFolder(out);
    AddProgress(out);
    AddIcons(out);
    out.push_back({"background.png", true, 600, 400, Background});
    out.push_back({"logo.png", true, 111, 24, Logo});
    out.push_back({"icon.png", true, 64, 64, AppIcon});
    return out;
}
