// PNG decoding with cairo from archive members and resources.
#include "ui/toolkit/image_cache.h"

#include <cairo.h>
#include <cstdint>
#include <cstring>

#include "platform/resource_table.h"
#include "platform/text_convert.h"
#include "ui/toolkit/skin_archive.h"
#include "ui/toolkit/skin_faults.h"

namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A cursor over the bytes, given to cairo as the closure of ReadPngBytes; offset counts the bytes
// already handed out.
struct PngReader {
    const std::string* bytes;
    std::size_t offset = 0;
};

cairo_status_t ReadPngBytes(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<PngReader*>(closure);
    // The offset only grows by lengths that fit, so the subtraction cannot wrap; a read past the
    // end fails the decode instead of copying beyond the string.
    if (reader->bytes->size() - reader->offset < length) {
        return CAIRO_STATUS_READ_ERROR;
    }
    std::memcpy(data, reader->bytes->data() + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

bool IsPng(const std::string& bytes) {
    return bytes.size() >= sizeof(kPngSignature) &&
           std::memcmp(bytes.data(), kPngSignature, sizeof(kPngSignature)) == 0;
}

// The caller guarantees four bytes at at; for example the bytes 00 00 01 00 give 256.
std::uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// The size the header chunk declares, read before decoding: the decoder
// allocates the whole image first. False without a header chunk.
bool DeclaredSize(const std::string& bytes, std::uint32_t& width, std::uint32_t& height) {
    // Signature, chunk length, "IHDR", width, height.
    if (!IsPng(bytes) || bytes.size() < 24 || bytes.compare(12, 4, "IHDR") != 0) {
        return false;
    }
    // The fields sit after the 8-byte signature, the 4-byte chunk length and the 4-byte type, so
    // at 16 and 20; the size check of 24 guarantees both are there.
    width = BigEndian32(bytes, 16);
    height = BigEndian32(bytes, 20);
    return true;
}

bool TooLarge(const std::string& bytes) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Bytes without a readable header chunk are not judged too large; cairo's decode then rejects
    // them or not.
    return DeclaredSize(bytes, width, height) &&
           (width > CImageCache::kMaxImageSide || height > CImageCache::kMaxImageSide);
}

// The cache key and the name in fault reports; a file name wins over a resource, so "resource PNG
// 12" only appears for images without a file.
std::wstring KeyOf(const SkinImage& image) {
    if (!image.file.empty()) {
        return L"file '" + image.file + L"'";
    }
    return L"resource " + image.resType + L" " + std::to_wstring(image.resId);
}

} // namespace

CImageCache::~CImageCache() {
    for (auto& [key, surface] : images_) {
        if (surface) {
            cairo_surface_destroy(surface);
        }
    }
}

cairo_surface_t* CImageCache::DecodePng(const std::string& bytes) {
    // Both checks run before cairo, which would otherwise allocate the declared size first.
    if (!IsPng(bytes) || TooLarge(bytes)) {
        return nullptr;
    }
    PngReader reader{&bytes};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(&ReadPngBytes, &reader);
    // On failure cairo returns an error surface rather than null, which must still be destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return surface;
}

cairo_surface_t* CImageCache::Get(const SkinImage& image) {
    if (image.IsEmpty()) {
        return nullptr;
    }
    const std::wstring key = KeyOf(image);
    // Failed images are cached as null too, so they are found here and never read or reported
    // again.
    if (auto found = images_.find(key); found != images_.end()) {
        return found->second;
    }
    std::string bytes;
    bool present = false;
    if (!image.file.empty()) {
        if (auto member = CSkinArchive::Current().ReadFile(image.file)) {
            bytes = std::move(*member);
            present = true;
        }
    } else {
        // An empty resource type defaults to PNG, as in ParseImageSpec.
        const std::string type = WideToUtf8(image.resType.empty() ? std::wstring(L"PNG") : image.resType);
        const auto resource = FindResource(type, image.resId);
        if (!resource.empty()) {
            bytes.assign(reinterpret_cast<const char*>(resource.data()), resource.size());
            present = true;
        }
    }
    cairo_surface_t* surface = present ? DecodePng(bytes) : nullptr;
    if (!surface) {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::wstring what = present ? L"not a PNG image" : L"missing";
        // The size text replaces "not a PNG image" only when the header is what rejected the
        // bytes; for example 5000x300 gives "too large (5000x300; at most 4096 pixels a side)".
        if (present && TooLarge(bytes) && DeclaredSize(bytes, width, height)) {
            what = L"too large (" + std::to_wstring(width) + L"x" + std::to_wstring(height) + L"; at most " +
                   std::to_wstring(kMaxImageSide) + L" pixels a side)";
        }
        CSkinFaults::Report(L"image " + key, what);
    }
    // Storing null as well keeps the report above to once per key and window.
    images_[key] = surface;
    return surface;
}
