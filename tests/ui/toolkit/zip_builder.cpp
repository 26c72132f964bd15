// An in-memory ZIP writer over libzip for the toolkit's tests.
#include "tests/ui/toolkit/zip_builder.h"

#include <zip.h>

#include <cstdio>
#include <stdexcept>

// Writes the archive into a growable in-memory buffer source and, after closing, reads that buffer
// back. Members are added in the given order with UTF-8 names, and any libzip failure before the
// close is thrown as a runtime_error.
std::vector<std::uint8_t> BuildZip(const std::vector<ZipMember>& members) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (target == nullptr) {
        throw std::runtime_error("zip_source_buffer_create");
    }
    // The extra reference keeps the buffer alive after zip_close releases the archive's hold on
    // it; the zip_source_free at the end drops this reference.
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        throw std::runtime_error("zip_open_from_source");
    }
    for (const ZipMember& member : members) {
        // With freep 0 the member bytes are not copied, so member.data must outlive zip_close,
        // which is when libzip reads them; members is held for the whole call.
        zip_source_t* data = zip_source_buffer(archive, member.data.data(), member.data.size(), 0);
        const zip_int64_t index = zip_file_add(archive, member.name.c_str(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            throw std::runtime_error("zip_file_add");
        }
        // Members not marked store keep libzip's default compression method.
        if (member.store) {
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        }
    }
    if (zip_close(archive) != 0) {
        throw std::runtime_error("zip_close");
    }
    std::vector<std::uint8_t> bytes;
    // Once closed, the buffer source holds the finished archive: seeking to the end gives its
    // size, and the whole archive is read in one call. If the source cannot be opened, the result
    // is an empty vector.
    if (zip_source_open(target) == 0) {
        zip_source_seek(target, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(target);
        zip_source_seek(target, 0, SEEK_SET);
        bytes.resize(static_cast<std::size_t>(size));
        zip_source_read(target, bytes.data(), static_cast<zip_uint64_t>(size));
        zip_source_close(target);
    }
    zip_source_free(target);
    zip_error_fini(&error);
    return bytes;
}
