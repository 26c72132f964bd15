// Text measuring of the paint manager: in the layout's fonts, through the
// text renderer (kept apart so that the model links without the renderer).
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/text_renderer.h"

UiSize CPaintManager::MeasureText(const std::wstring& text, int fontId) const {
    return CTextRenderer::Measure(Font(fontId), text);
}
