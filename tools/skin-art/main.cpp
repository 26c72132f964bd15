// zel-skin-art SKIN_DIR IMAGES_DIR: draws every image of the skin into
// SKIN_DIR (members of the skin archive) and IMAGES_DIR (picture resources).
#include <cstdio>
#include <string>

#include "platform/file_system.h"
#include "skin_art.h"
#include "art_canvas.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zel-skin-art SKIN_DIR IMAGES_DIR\n");
        return 2;
    }
    const std::string skinDir = argv[1];
    const std::string imagesDir = argv[2];
    int failures = 0;
    for (const SkinImage& image : SkinImages()) {
        CArtCanvas painter(image.width, image.height);
        image.draw(painter);
        const std::string path = (image.resource ? imagesDir : skinDir) + "/" + image.file;
        const std::string png = painter.PngBytes();
        if (png.empty() || !WriteFileAtomically(path, png, 0644)) {
            std::fprintf(stderr, "zel-skin-art: cannot write %s\n", path.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
