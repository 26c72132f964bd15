// Loading the embedded product document into the product configuration, and the
// folders derived from it: download folder and install base.
#pragma once

#include <functional>
#include <string>

#include "config/product_config.h"

// Reads resource ("XML", 106) into config, derives its folders and hands the
// product's identity to the track report. False (with its log line) when the
// resource is missing or empty, does not parse, or has no "Product" element.
bool LoadLocalXml(ProductConfig& config);

// The same steps on a given document (the resource's bytes), for tests.
bool LoadLocalXmlText(const std::string& utf8, ProductConfig& config);

// A folder (ending with "/") for packages and the run configuration: an existing
// "<drive><brand>/Download/", else one on the fixed drive with the most free space
// (the public documents folder on the system drive), then the executable's and
// the temporary folder as fall-backs. Every folder taken is writable and no
// other user can change it or any folder above it (packages run as root from
// here); empty when none qualifies.
std::wstring GetDownloadFolder(const std::wstring& brand, bool searchExisting);

// The install base: the server's custom path, else the document's; "%localappdata%"
// means the desktop user's data folder; a path whose drive does not exist is
// dropped; last, the base of the installed product's recorded path. Empty when none.
std::wstring GetInstallBasePath(const ProductConfig& config, const std::wstring& serverCustomInstallPath = L"");

// Told once the configuration is loaded (product id, client sign). The maker API
// client installs it; without one nothing is sent.
using ProductSeriesNotifier = std::function<void(const std::wstring& productId, const std::wstring& clientSign)>;
void SetProductSeriesNotifier(ProductSeriesNotifier notifier);
