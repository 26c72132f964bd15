// Builds a window's fonts, window attributes and control tree from a layout file.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/toolkit/control.h"
#include "ui/toolkit/skin_font.h"
#include "ui/toolkit/window_attributes.h"

class IControlFactory;

struct LayoutResult {
    WindowAttributes window;
    std::vector<SkinFont> fonts;
    std::unique_ptr<CControl> root; // null when the file had no usable root container
    bool wellFormed = false;        // the XML parsed cleanly
};

class CLayoutBuilder {
public:
    // source names the file in fault reports. Never fails outright: what can
    // be read is built, every fault is reported once through CSkinFaults.
    static LayoutResult Build(std::string_view utf8Xml, const std::wstring& source, IControlFactory* factory);
    // Creates the control for a known element name; null for unknown names.
    static std::unique_ptr<CControl> CreateBuiltin(const std::wstring& elementName);
};
