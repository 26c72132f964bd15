// Files of the maker server's data folder: packages, channel files and runtime
// documents, answered whole or by byte range, never from outside the folder.
#pragma once

#include <string>

class CJsonNode;
struct MakerReply;

class CMakerFiles {
public:
    explicit CMakerFiles(std::string dataDir);

    // Resolves the data folder; a folder that is not set serves nothing.
    bool Open(std::string& error);

    // The file at the request path (decoded, "/" first) with its range header
    // (may be empty): 200, 206 with Content-Range, 416, or 404 when the file does not
    // exist or is not a regular file, 403 when the path leaves the folder (a ".."
    // segment, a symbolic link pointing out). Adds "file" to the journal entry.
    void Serve(const std::string& path, const std::string& range, CJsonNode& entry, MakerReply& reply) const;

    // The runtime document of a product: runtime/<productId>.xml when the id is a
    // plain name and the file exists, else runtime.xml, else 404.
    void ServeRuntime(const std::string& productId, const std::string& range, CJsonNode& entry,
                      MakerReply& reply) const;

private:
    // Opens the file of a relative request path inside the folder; the HTTP status
    // of the failure otherwise (403 or 404).
    int OpenConfined(const std::string& path, int& fd) const;

    std::string dataDir_;
    std::string root_; // the folder's resolved path, empty when none
};
