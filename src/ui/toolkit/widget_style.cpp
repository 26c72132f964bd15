// Screen-wide and per-widget style providers for skinned widgets.
#include "ui/toolkit/widget_style.h"

#include <cstdio>
#include <gtk/gtk.h>

#include "platform/text_convert.h"
#include "ui/toolkit/font_setup.h"

namespace {

// Everything the theme would draw around a skinned widget goes; so do minimum
// sizes, so that a widget takes exactly its control's rectangle.
constexpr const char kSkinCss[] = R"(
.zel-skin, .zel-skin * {
  background: none; border: none; box-shadow: none; outline: none; text-shadow: none;
  margin: 0; padding: 0; min-width: 0; min-height: 0; -gtk-icon-shadow: none;
}
.zel-skin check, .zel-skin radio, .zel-skin arrow { -gtk-icon-source: none; }
.zel-skin selection, .zel-skin *:selected { background-color: #3d8ee6; color: #ffffff; }
)";

constexpr const char kProviderKey[] = "zel-style-provider";

// Splits ARGB into CSS rgba: 0x80FF0000 becomes rgba(255,0,0,0.502), alpha being the top byte over
// 255.
std::string CssColour(ArgbColour colour) {
    char text[64];
    std::snprintf(text, sizeof(text), "rgba(%u,%u,%u,%.3f)", (colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF,
                  (colour >> 24) / 255.0);
    return text;
}

// Quotes a string for CSS: quotes and backslashes get a backslash, CR and LF are dropped, so a
// font name cannot end the declaration.
std::string CssString(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        if (c != '\n' && c != '\r') {
            quoted += c;
        }
    }
    return quoted + "\"";
}

} // namespace

// The provider is built once per process and added to the screen of the first widget marked; every
// later call only adds the class.
void CWidgetStyle::MarkSkinned(GtkWidget* widget) {
    static GtkCssProvider* screenProvider = nullptr;
    if (!screenProvider) {
        screenProvider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(screenProvider, kSkinCss, -1, nullptr);
        gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(widget), GTK_STYLE_PROVIDER(screenProvider),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), "zel-skin");
}

std::string CWidgetStyle::TextWidgetCss(const SkinFont& font, ArgbColour textColour, const UiRect& padding) {
    const std::string face = WideToUtf8(font.name);
    // A colour of 0 becomes opaque black, and a size of 0 or less becomes 12px.
    const ArgbColour colour = textColour == 0 ? 0xFF000000u : textColour;
    std::string css = "* { font-family: " + CssString(face.empty() ? CFontSetup::DefaultFace() : face) +
                      "; font-size: " + std::to_string(font.size > 0 ? font.size : 12) + "px;" +
                      " font-weight: " + (font.bold ? "bold" : "normal") + ";" +
                      " font-style: " + (font.italic ? "italic" : "normal") + ";" + " color: " + CssColour(colour) +
                      "; caret-color: " + CssColour(colour) + "; }\n";
    // CSS shorthand order is top, right, bottom, left, so padding {left 4, top 2, right 6, bottom
    // 3} becomes 2px 6px 3px 4px.
    css += "entry { padding: " + std::to_string(padding.top) + "px " + std::to_string(padding.right) + "px " +
           std::to_string(padding.bottom) + "px " + std::to_string(padding.left) + "px; }\n";
    css += "selection, *:selected { color: #ffffff; }\n";
    return css;
}

void CWidgetStyle::Apply(GtkWidget* widget, const std::string& css) {
    GtkStyleContext* context = gtk_widget_get_style_context(widget);
    // One provider per widget, kept as object data and unreffed when the widget is finalized.
    auto* provider = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(widget), kProviderKey));
    if (!provider) {
        provider = gtk_css_provider_new();
        // Priority one above the screen-wide skin rules, so this widget's font and colour win over
        // them.
        gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(provider),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
        g_object_set_data_full(G_OBJECT(widget), kProviderKey, provider, g_object_unref);
    }
    // Reloading replaces the provider's previous rules instead of adding to them.
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
}
