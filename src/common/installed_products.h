// Whether the maker's products are installed, and where and in which version,
// read from the registry keys their installers write.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/registry.h"

// Answers which product ids count as the same product as productId (the maker
// API's related-products query). Set once by the code that owns the API client;
// with no provider set, or when it answers an empty list, the product's own id
// is searched alone. Safe to set and use from any thread.
using RelatedProductIdsProvider = std::function<std::vector<int>(int productId, const std::wstring& clientSign)>;
void SetRelatedProductIdsProvider(RelatedProductIdsProvider provider);

// Searches root "Software\<maker>" in the 64-bit view, then in the 32-bit view,
// for a product subkey whose DWORD "PID" is productId or one of its related ids
// and whose "InstallInfo" is non-empty; out value = that subkey's string value
// valueName when it is non-empty (left as it was otherwise). Logs each try.
bool GetProductInstalledWithKey(RegistryRoot root, int productId, const std::wstring& maker,
                                const std::wstring& valueName, std::wstring& value);

// One view of that search: the subkeys of makerKey ("Software\<maker>") in
// enumeration order; the first subkey with a PID of the list and a non-empty
// "InstallInfo" ends it with true. A matching subkey without "InstallInfo" is
// passed over.
bool GetProductInstalledWithKeyEx(const std::wstring& makerKey, const std::wstring& valueName, std::wstring& value,
                                  RegistryView view, const std::vector<int>& productIds, RegistryRoot root);

// The local-machine search for "Version", "Version", "InstallName" and
// "InstallPath"; the getters answer empty texts when nothing is found.
bool IsProductInstalled(const std::wstring& maker, int productId);
std::wstring GetInstalledVersion(const std::wstring& maker, int productId);
std::wstring GetInstallName(const std::wstring& maker, int productId);
std::wstring GetInstallPath(const std::wstring& maker, int productId);

// The "Version" of the first uninstall entry (64-bit view, then the 32-bit one)
// whose string "PID" equals pid exactly; empty when there is none.
std::wstring GetUninstallVersion(const std::wstring& pid);

// The companion product's executable from "Software\Quillmark\Quillmark Atelier"
// "InstallName": the 64-bit view's value when that file exists, else the 32-bit
// view's (or the 64-bit one's when the 32-bit view has none). Empty when neither
// view has one.
std::wstring GetAtelierInstallName();
// True when GetAtelierInstallName names an existing file.
bool IsAtelierInstalled();
