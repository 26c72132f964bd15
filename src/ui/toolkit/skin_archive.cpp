// The skin archive: libzip over bytes held in memory.
#include "ui/toolkit/skin_archive.h"

#include <zip.h>

#include <mutex>

#include "common/simple_log.h"
#include "platform/text_convert.h"

namespace {

// No layout file or image of a skin comes near this; a member that claims (or
// turns out) to be larger is refused rather than read into memory.
constexpr zip_uint64_t kMaxMemberSize = 32u * 1024u * 1024u;

} // namespace

// Holds the libzip handle and the mutex that Open, IsOpen and ReadFile all take, so calls on one
// archive run one at a time.
struct CSkinArchive::Impl {
    zip_t* archive = nullptr;
    mutable std::mutex lock; // libzip archives are not safe for concurrent reads

    // The archive was opened read-only over borrowed bytes, so it is discarded rather than written
    // back.
    ~Impl() { Close(); }
    void Close() {
        if (archive != nullptr) {
            zip_discard(archive);
            archive = nullptr;
        }
    }
};

CSkinArchive::CSkinArchive() : impl_(std::make_unique<Impl>()) {}

CSkinArchive::~CSkinArchive() = default;

bool CSkinArchive::Open(std::span<const std::uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(impl_->lock);
    // Any previous archive is dropped first, so a failed Open leaves the object closed rather than
    // holding the old skin.
    impl_->Close();
    if (bytes.empty()) {
        Log(2, "[WARN] skin: the skin archive is empty");
        return false;
    }
    zip_error_t error;
    zip_error_init(&error);
    // Flag 0 tells libzip not to free the buffer; the caller keeps ownership of the bytes.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        Log(2, "[WARN] skin: cannot read the skin archive: %s", zip_error_strerror(&error));
        zip_error_fini(&error);
        return false;
    }
    impl_->archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (impl_->archive == nullptr) {
        Log(2, "[WARN] skin: the skin archive (%zu bytes) is not a ZIP archive: %s", bytes.size(),
            zip_error_strerror(&error));
        // On failure zip_open_from_source does not take the source, so it is freed here. On
        // success the archive owns the source, and zip_discard releases it.
        zip_source_free(source);
        zip_error_fini(&error);
        return false;
    }
    zip_error_fini(&error);
    return true;
}

bool CSkinArchive::IsOpen() const {
    std::lock_guard<std::mutex> lock(impl_->lock);
    return impl_->archive != nullptr;
}

std::optional<std::string> CSkinArchive::ReadFile(const std::wstring& name) const {
    std::lock_guard<std::mutex> lock(impl_->lock);
    if (impl_->archive == nullptr || name.empty()) {
        return std::nullopt;
    }
    // libzip takes UTF-8 C strings; a name holding a NUL would be cut there by c_str(), so it is
    // refused rather than matched against a shorter member.
    const std::string utf8 = WideToUtf8(name);
    if (utf8.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    zip_int64_t index = zip_name_locate(impl_->archive, utf8.c_str(), 0);
    if (index < 0) {
        // The exact match is tried first, so when two members differ only in case the exact one
        // wins.
        index = zip_name_locate(impl_->archive, utf8.c_str(), ZIP_FL_NOCASE);
    }
    if (index < 0) {
        return std::nullopt;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(impl_->archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        (stat.valid & ZIP_STAT_SIZE) == 0) {
        Log(2, "[WARN] skin: %s: cannot read its entry in the skin archive", utf8.c_str());
        return std::nullopt;
    }
    // The declared size is checked before anything is allocated, so a member claiming more than 32
    // MiB costs no memory.
    if (stat.size > kMaxMemberSize) {
        Log(2, "[WARN] skin: %s: %llu bytes is more than a skin file may hold", utf8.c_str(),
            static_cast<unsigned long long>(stat.size));
        return std::nullopt;
    }
    zip_file_t* file = zip_fopen_index(impl_->archive, static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr) {
        Log(2, "[WARN] skin: %s: cannot open it in the skin archive: %s", utf8.c_str(), zip_strerror(impl_->archive));
        return std::nullopt;
    }
    // Read no more than the entry declares plus one byte: data that runs past
    // its declared size is refused, whatever the entry claims.
    std::string data;
    // One spare byte lets the loop detect data past the declared size. For example, if 100 bytes
    // are declared and 101 are delivered, filled becomes 101 and the size check refuses the
    // member.
    data.resize(static_cast<std::size_t>(stat.size) + 1);
    std::size_t filled = 0;
    bool failed = false;
    while (filled < data.size()) {
        const zip_int64_t got = zip_fread(file, data.data() + filled, data.size() - filled);
        if (got < 0) {
            failed = true;
            break;
        }
        // Zero means the end of the data, which may come before the declared size; the check below
        // then refuses the short read.
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    if (failed) {
        Log(2, "[WARN] skin: %s: cannot read it from the skin archive: %s", utf8.c_str(), zip_file_strerror(file));
    }
    zip_fclose(file);
    // A read failure was logged above, so only a size mismatch is logged here, giving one line per
    // refusal.
    if (failed || filled != stat.size) {
        if (!failed) {
            Log(2, "[WARN] skin: %s: %zu bytes read where its entry declares %llu", utf8.c_str(), filled,
                static_cast<unsigned long long>(stat.size));
        }
        return std::nullopt;
    }
    data.resize(filled);
    return data;
}

namespace {

// A function-local static, built on first use, so the archive exists before any window reads it,
// whatever the order of static initialisation.
CSkinArchive& CurrentArchive() {
    static CSkinArchive archive;
    return archive;
}

} // namespace

// Returns Open's result; when it fails the current skin stays closed, and every later ReadFile
// gives nothing.
bool CSkinArchive::SetCurrent(std::span<const std::uint8_t> bytes) {
    return CurrentArchive().Open(bytes);
}

const CSkinArchive& CSkinArchive::Current() {
    return CurrentArchive();
}
