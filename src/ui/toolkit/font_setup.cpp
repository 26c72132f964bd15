// Loads the skins' face mapping into fontconfig before pango builds its fonts.
#include "ui/toolkit/font_setup.h"

#include <fontconfig/fontconfig.h>
#include <mutex>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include "common/simple_log.h"

namespace {

// The dialogs' face is a Windows face; Open Sans stands in for it (DejaVu Sans
// when Open Sans is absent). Every family list ends with the CJK face, so text
// in any language finds glyphs whatever face the skin names.
constexpr const char kFontConfig[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <alias binding="same">
    <family>Segoe UI</family>
    <prefer><family>Open Sans</family><family>DejaVu Sans</family></prefer>
  </alias>
  <alias binding="same">
    <family>Microsoft YaHei</family>
    <prefer><family>WenQuanYi Micro Hei</family></prefer>
  </alias>
  <match target="pattern">
    <edit name="family" mode="append_last"><string>WenQuanYi Micro Hei</string></edit>
  </match>
</fontconfig>
)";

} // namespace

void CFontSetup::Ensure() {
    static std::once_flag once;
    std::call_once(once, [] {
        FcConfig* config = FcConfigGetCurrent();
        if (!config || !FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kFontConfig), FcTrue)) {
            Log(2, "[WARN] fonts: the face mapping could not be loaded; skins use the system's defaults");
            return;
        }
        // A font map made before this point cached its matches without the mapping.
        PangoFontMap* map = pango_cairo_font_map_get_default();
        if (PANGO_IS_FC_FONT_MAP(map)) {
            pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
        }
    });
}

const char* CFontSetup::DefaultFace() {
    return "WenQuanYi Micro Hei";
}
