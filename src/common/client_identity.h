// The persistent client identity ("ClientSign") that every maker API request and
// analytics event carries, and the install channel registration.
#pragma once

#include <string>

// The stored identity, first found of: current user "Software\<maker>\<maker>
// Vireo", local machine the same key, local machine "Software\<maker>\ZUM" (both
// 32-bit view). At most 50 characters; empty when none is stored. An empty stored
// value counts as none.
std::wstring GetClientSign(const std::wstring& maker);

// GetClientSign, or a new identity "{" + MakeUuidText() + "G}" (39 characters)
// written to both local-machine keys (write failures are ignored). The current
// user's key is never written.
std::wstring GetOrCreateClientSign(const std::wstring& maker);

// Records the channel under local machine "Software\ZumCX" (32-bit view): as the
// default value when there is none yet (the first channel ever recorded), and as
// the value valueName (fallbackName when valueName is empty).
void WriteChannelRegistration(const std::wstring& fallbackName, const std::wstring& valueName,
                              const std::wstring& channel);

// The first channel ever recorded (at most 50 characters); empty when absent.
std::wstring ReadDefaultChannel();
