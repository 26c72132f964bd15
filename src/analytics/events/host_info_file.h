// The file that tells the companion product's installer about the run that
// started it: product, host version, own version and language.
#pragma once

#include <string>

// The four texts, in the order they are written.
struct HostInfo {
    std::wstring productId;   // "product_id"
    std::wstring hostVersion; // "prodcutver": the parent's package version (HostVersion)
    std::wstring ownVersion;  // "zelversion": GetOwnVersionText
    std::wstring selectLang;  // "selectlang": the selected language
};

// {"product_id":"…","prodcutver":"…","zelversion":"…","selectlang":"…"} without
// blanks or line end; a double quote or backslash in a value is escaped, and a
// control character is written as \u00XX, so the text stays valid JSON.
std::wstring HostInfoText(const HostInfo& info);

// Writes HostInfoText as UTF-16LE without byte-order mark to the private
// temporary folder + "zel_fork_atl_" + local time "%Y%m%d%H%M%S" + ".txt", mode
// 0600, through a new file renamed into place (an old file or a link at the path
// is replaced, never written through). Returns the path even when the file
// could not be written.
std::wstring WriteHostInfoFile(const HostInfo& info);

// The same with the own version filled in.
std::wstring WriteHostInfoFile(const std::wstring& productId, const std::wstring& hostVersion,
                               const std::wstring& selectLang);
