// Confined, ranged file answers of the maker server.
#include "tools/maker-server/maker_files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/http-ranges/byte_range.h"
#include "tools/maker-server/json_values.h"
#include "tools/maker-server/maker_reply.h"

namespace {

// Maps a file name ending to the Content-Type sent for files that end with it.
struct ContentTypeEntry {
    const char* extension;
    const char* type;
};

// Checked in this order and the first matching ending wins; the comparison is case-sensitive, so
// "A.XML" falls through to application/octet-stream.
constexpr ContentTypeEntry kContentTypes[] = {
    {".xml", "application/xml"}, {".json", "application/json"}, {".html", "text/html"},
    {".htm", "text/html"},       {".txt", "text/plain"},        {".png", "image/png"},
};

// Compares the tail of the path with each ending, for example "/pkg/app.json" ends with ".json"
// and gets application/json; a path shorter than an ending cannot match it.
std::string ContentTypeOf(const std::string& path) {
    for (const ContentTypeEntry& entry : kContentTypes) {
        const std::size_t size = std::strlen(entry.extension);
        if (path.size() >= size && path.compare(path.size() - size, size, entry.extension) == 0) {
            return entry.type;
        }
    }
    return "application/octet-stream";
}

// Any status other than 403 gets the "not found" page, so callers use it for both 403 and 404.
void ErrorPage(MakerReply& reply, int status) {
    reply.status = status;
    reply.contentType = "text/html";
    reply.body = status == 403 ? "<html>forbidden</html>" : "<html>not found</html>";
}

// Accepts 1 to 128 characters from letters, digits, '_', '-' and '.', with no "..", so the text
// can become part of one path segment without adding a slash or climbing; "p1.v2" passes, "a/b"
// and "a..b" do not.
bool IsPlainName(const std::string& text) {
    return !text.empty() && text.size() <= 128 &&
           text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-.") ==
               std::string::npos &&
           text.find("..") == std::string::npos;
}

} // namespace

// The body owns the descriptor and closes it only when one was stored.
MakerFileBody::~MakerFileBody() {
    if (fd >= 0) {
        ::close(fd);
    }
}

// The folder is only stored here; it is checked and resolved by Open.
CMakerFiles::CMakerFiles(std::string dataDir) : dataDir_(std::move(dataDir)) {}

// An empty folder leaves root_ empty, and OpenConfined then answers 404 for every path; otherwise
// realpath resolves links and relative parts so later prefix checks compare against the folder's
// real location.
bool CMakerFiles::Open(std::string& error) {
    if (dataDir_.empty()) {
        return true;
    }
    char resolved[PATH_MAX];
    struct stat info {};
    // Fails when the folder cannot be resolved or is not a directory; the error names the
    // configured text, not the resolved one.
    if (::realpath(dataDir_.c_str(), resolved) == nullptr || ::stat(resolved, &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = "the data folder " + dataDir_ + " is not a folder";
        return false;
    }
    root_ = resolved;
    return true;
}

// On 200 fd holds a read-only descriptor that the caller must close or hand on; on 403 or 404 it
// stays -1.
int CMakerFiles::OpenConfined(const std::string& path, int& fd) const {
    fd = -1;
    // The path must be absolute in request terms ("/" first); an embedded NUL would cut the C
    // string passed to realpath, and backslashes are refused outright.
    if (root_.empty() || path.empty() || path[0] != '/' || path.find('\0') != std::string::npos ||
        path.find('\\') != std::string::npos) {
        return 404;
    }
    // Segment by segment: ".." never climbs, "." and empty segments are dropped.
    std::string relative;
    // Starting after the leading slash, each pass takes the text up to the next slash; "<=" lets a
    // trailing slash yield one last empty segment, which is dropped, so "/a//./b/" becomes "/a/b".
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) {
            slash = path.size();
        }
        const std::string segment = path.substr(start, slash - start);
        start = slash + 1;
        // Any ".." segment answers 403, even one that would stay inside the folder.
        if (segment == "..") {
            return 403;
        }
        if (segment.empty() || segment == ".") {
            continue;
        }
        relative += "/" + segment;
    }
    // Paths such as "/" or "/./" name the folder itself and answer 404.
    if (relative.empty()) {
        return 404;
    }
    // Symbolic links inside the folder may point anywhere inside it, never out of it.
    char resolved[PATH_MAX];
    // realpath fails for a missing file, which answers 404.
    if (::realpath((root_ + relative).c_str(), resolved) == nullptr) {
        return 404;
    }
    const std::string real = resolved;
    // The resolved path must be root_ or continue with '/' right after it, so for root "/srv/data"
    // a sibling "/srv/data2/x" is refused with 403; when root is "/" every absolute path is
    // inside.
    if (real.compare(0, root_.size(), root_) != 0 ||
        (real.size() > root_.size() && real[root_.size()] != '/' && root_ != "/")) {
        return 403;
    }
    // The resolved path has no link left; O_NOFOLLOW refuses one planted since.
    const int opened = ::open(resolved, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (opened < 0) {
        // ELOOP is what O_NOFOLLOW reports when the last component has become a link, so that case
        // is 403 rather than 404.
        return errno == ELOOP ? 403 : 404;
    }
    struct stat info {};
    // Directories, FIFOs and devices answer 404, and their descriptor is closed here since no
    // caller will own it.
    if (::fstat(opened, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(opened);
        return 404;
    }
    fd = opened;
    return 200;
}

// Records "file" with the path first and its "status" last; on 200 or 206 the descriptor passes to
// reply.file, which closes it with its last owner.
void CMakerFiles::Serve(const std::string& path, const std::string& range, CJsonNode& entry, MakerReply& reply) const {
    CJsonNode& file = AddMember(entry, "file", JsonObject());
    AddText(file, "path", path);
    int fd = -1;
    const int status = OpenConfined(path, fd);
    if (status != 200) {
        AddMember(file, "status", JsonInt(status));
        ErrorPage(reply, status);
        return;
    }
    // The size comes from the open descriptor, so it describes the same file that will be read.
    struct stat info {};
    ::fstat(fd, &info);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    AddMember(file, "size", JsonInt(info.st_size));
    reply.contentType = ContentTypeOf(path);
    // Advertised for every opened file, including when the range then turns out unsatisfiable.
    reply.headers.emplace_back("Accept-Ranges", "bytes");
    ByteRange byteRange;
    // Without a Range header the whole file is sent; ParseRange checks the header against the file
    // size and fills byteRange when satisfiable.
    const RangeAnswer answer = range.empty() ? RangeAnswer::None : ParseRange(range, size, byteRange);
    if (answer == RangeAnswer::Unsatisfiable) {
        ::close(fd);
        reply.status = 416;
        reply.contentType = "text/html";
        reply.body = "<html>range not satisfiable</html>";
        reply.headers.emplace_back("Content-Range", UnsatisfiedRangeValue(size));
        AddMember(file, "status", JsonInt(416));
        return;
    }
    if (answer == RangeAnswer::Satisfiable) {
        reply.status = 206;
        reply.headers.emplace_back("Content-Range", ContentRangeValue(byteRange, size));
        // The range is inclusive: first 0 and last 99 give a slice of 100 bytes starting at offset
        // 0.
        reply.file = std::make_shared<MakerFileBody>(fd, byteRange.first, byteRange.last - byteRange.first + 1);
        AddMember(file, "first", JsonInt(static_cast<std::int64_t>(byteRange.first)));
        AddMember(file, "last", JsonInt(static_cast<std::int64_t>(byteRange.last)));
    } else {
        reply.status = 200;
        // The whole file from offset 0; an empty file gives a slice of length 0, which Handle
        // sends as an in-memory body.
        reply.file = std::make_shared<MakerFileBody>(fd, 0, size);
    }
    AddMember(file, "status", JsonInt(reply.status));
}

// The product's file is opened once only to learn that it exists as a confined regular file; Serve
// then opens it again and journals only the path it finally serves.
void CMakerFiles::ServeRuntime(const std::string& productId, const std::string& range, CJsonNode& entry,
                               MakerReply& reply) const {
    int fd = -1;
    // IsPlainName runs first so the id cannot add segments; "p1" is looked up as
    // "/runtime/p1.xml".
    if (IsPlainName(productId) && OpenConfined("/runtime/" + productId + ".xml", fd) == 200) {
        ::close(fd);
        Serve("/runtime/" + productId + ".xml", range, entry, reply);
        return;
    }
    // The fallback answers 404 in the usual way when runtime.xml is missing too.
    Serve("/runtime.xml", range, entry, reply);
}
