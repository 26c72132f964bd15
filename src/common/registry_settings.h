// Small registry values the installer reads and writes: the current user's DWORD
// settings, the compatibility layer of an installer and the browser engine version.
#pragma once

#include <cstdint>
#include <string>

// A DWORD under the current user's subkey; a missing value reads 0.
std::uint32_t ReadUserDword(const std::wstring& subkey, const std::wstring& name);
bool WriteUserDword(const std::wstring& subkey, const std::wstring& name, std::uint32_t value);

// Marks an executable with a compatibility layer (at most its first 50
// characters) under the AppCompatFlags "Layers" key, in both views.
void SetCompatibilityLayer(const std::wstring& layer, const std::wstring& executablePath);

// The browser engine's "Version" for reports, or "-" when it is empty or absent.
std::wstring GetIeVersion();
