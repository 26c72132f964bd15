// Fetching the maker's runtime configuration document and reading it into the
// server runtime configuration and the dependents list.
#pragma once

#include <cstddef>
#include <string>

#include "config/product_config.h"
#include "config/server_runtime_config.h"
#include "platform/system_info.h"

// Bounds on what one document can bring: a product has a handful of dependents,
// each a download and an installer run of its own, so items past this many are
// ignored (one log line) rather than turned into tasks.
inline constexpr std::size_t kMaxServerBindItems = 64;
// The longest value taken (wide characters). Addresses and digest lists are far
// shorter; a longer value is ignored whole (the earlier value stays), since a
// shortened address or digest would be a wrong one.
inline constexpr std::size_t kMaxServerValueLength = 8192;

// What one LoadServerXml run did, for its caller's log and for tests.
struct ServerXmlOutcome {
    std::wstring url;
    int resultCode = 0;        // the transfer's result (0: an answer arrived)
    bool documentRead = false; // "qmrp"/"downloader" found
    std::size_t itemsMerged = 0;
    std::size_t itemsDropped = 0; // no numeric id, no address, or past kMaxServerBindItems
};

// "linux_arm64", "linux_x64" or "linux_x86".
std::wstring ServerPlatformName(const MachineArch& arch);

// The channel file when AppID and Channel are both set: the local x86 package
// address cut before its last "/", then "/xml/<AppID>_<Channel>.xml". Otherwise
// the runtime query on ServerHost with client_sign (empty when PrivacyPost is
// "1"), product_id, zel (ownVersion, three parts), scene_code and platform.
// Every value put into the address is percent-escaped, so none can add a
// parameter or a path step.
std::wstring BuildServerXmlUrl(const ProductConfig& config, const std::wstring& ownVersion, const MachineArch& arch);

// Reads a document's "qmrp/downloader" into server (runtime values) and config
// (bind items merged into Dependents, each kept one given to the track report).
// Returns whether "qmrp/downloader" was found; counts go to outcome.
bool ReadServerXmlText(const std::string& utf8, ProductConfig& config, ServerRuntimeConfig& server,
                       ServerXmlOutcome& outcome);

// One GET of BuildServerXmlUrl (for this machine), the document read with
// ReadServerXmlText, then, whatever came back, the "downloader_config" event,
// the report fields "serverxmlmd5" and "xmlprodcutver" and the web track id
// request. Local values stay in force for everything the answer lacks. Returns
// true once it has run to its end, whatever the server answered.
bool LoadServerXml(ProductConfig& config, ServerRuntimeConfig& server, const std::wstring& ownVersion,
                   ServerXmlOutcome* outcome = nullptr);
