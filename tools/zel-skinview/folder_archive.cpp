// Packs a folder into ZIP bytes with libzip (stored members, in memory).
#include "folder_archive.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>

#include "platform/file_system.h"

namespace {

// 32 MiB, passed to ReadWholeFile as the limit for each member file.
constexpr std::size_t kMaxMemberBytes = 32u << 20;

// One archive entry: its "/" separated name relative to the packed folder, and the file's whole
// contents.
struct Member {
    std::string name;
    std::string bytes;
};

// Walks folder recursively in ListDirectory order, appending one Member per file; prefix is the
// name path so far, e.g. "img/" for the files of folder/img. The first unreadable file stops the
// walk with a reason in error.
bool Collect(const std::string& folder, const std::string& prefix, int depth, std::vector<Member>& members,
             std::string& error) {
    // The root is depth 0, so folders more than eight levels below it are skipped without an
    // error.
    if (depth > 8) {
        return true;
    }
    for (const DirEntry& entry : ListDirectory(folder)) {
        const std::string path = WithSlash(folder) + entry.name;
        if (entry.isDirectory) {
            if (!Collect(path, prefix + entry.name + "/", depth + 1, members, error)) {
                return false;
            }
            continue;
        }
        Member member{prefix + entry.name, {}};
        if (!ReadWholeFile(path, member.bytes, kMaxMemberBytes)) {
            error = "cannot read " + path;
            return false;
        }
        members.push_back(std::move(member));
    }
    return true;
}

} // namespace

bool CFolderArchive::Pack(const std::string& folder, std::vector<std::uint8_t>& zipBytes, std::string& error) {
    if (!IsDirectory(folder)) {
        error = "not a folder: " + folder;
        return false;
    }
    std::vector<Member> members;
    // Every file is read into memory before the archive is built.
    if (!Collect(folder, "", 0, members, error)) {
        return false;
    }

    zip_error_t zipError;
    zip_error_init(&zipError);
    // An empty buffer source that the archive is written into.
    zip_source_t* sink = zip_source_buffer_create(nullptr, 0, 0, &zipError);
    if (sink == nullptr) {
        error = "cannot create the archive in memory";
        return false;
    }
    // Keeps sink alive after zip_close or zip_discard releases the archive, so its bytes can still
    // be read below.
    zip_source_keep(sink);
    // ZIP_TRUNCATE makes the archive start empty.
    zip_t* archive = zip_open_from_source(sink, ZIP_TRUNCATE, &zipError);
    bool ok = archive != nullptr;
    for (std::size_t i = 0; ok && i < members.size(); ++i) {
        // The member's bytes live in members until zip_close has copied them.
        zip_source_t* data = zip_source_buffer(archive, members[i].bytes.data(), members[i].bytes.size(), 0);
        ok = data != nullptr && zip_file_add(archive, members[i].name.c_str(), data, ZIP_FL_ENC_UTF_8) >= 0;
        // A source that zip_file_add did not take is still the caller's and is freed here.
        if (data != nullptr && !ok) {
            zip_source_free(data);
        }
    }
    if (archive != nullptr) {
        if (ok) {
            ok = zip_close(archive) == 0;
        }
        // Also reached when zip_close fails, since the archive is then still open and must be
        // discarded.
        if (!ok) {
            zip_discard(archive);
        }
    }
    if (ok) {
        zip_stat_t stat;
        // The written archive is read back from sink in one read of its full size; a short read
        // counts as failure.
        ok = zip_source_stat(sink, &stat) == 0 && zip_source_open(sink) == 0;
        if (ok) {
            zipBytes.resize(static_cast<std::size_t>(stat.size));
            ok = zip_source_read(sink, zipBytes.data(), stat.size) == static_cast<zip_int64_t>(stat.size);
            zip_source_close(sink);
        }
    }
    zip_source_free(sink);
    zip_error_fini(&zipError);
    if (!ok) {
        error = "cannot pack " + folder + " into an archive";
    }
    return ok;
}
