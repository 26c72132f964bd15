// The registry: keys with string and DWORD values under a local-machine and a
// current-user root, kept in SQLite databases so that the installer, its fork
// instance and product installers can read and write at once. Keys under
// "Software" exist once per view (32-bit and 64-bit); all other keys are shared.
// Names compare without regard to ASCII letter case; "" names the default value.
// Every call uses a connection of its own: a write that waits for another
// process's lock (up to 5 s) holds up no other thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class RegistryRoot { LocalMachine, CurrentUser };
enum class RegistryView { Wow32, Native64 };
enum class RegistryValueType { String = 1, Dword = 4 };

struct RegistryValue {
    RegistryValueType type = RegistryValueType::String;
    std::wstring text;        // String
    std::uint32_t dword = 0;  // Dword
};

class CRegistry {
public:
    // The database file of a root: /var/lib/zel/hklm.db, or the desktop user's
    // ~/.local/state/zel/hkcu.db (both inside ZEL_ROOT when it is set). The user's
    // folders are reached without links and made as the user's; the user's file is
    // opened and used with the user's file access.
    static std::string DatabasePath(RegistryRoot root);

    static bool KeyExists(RegistryRoot root, const std::wstring& path, RegistryView view);
    // Creates the key and its missing parents; true when it exists afterwards.
    static bool CreateKey(RegistryRoot root, const std::wstring& path, RegistryView view);
    // Removes the key, its values and all its subkeys.
    static bool DeleteKey(RegistryRoot root, const std::wstring& path, RegistryView view);

    static std::optional<RegistryValue> ReadValue(RegistryRoot root, const std::wstring& path,
                                                  const std::wstring& name, RegistryView view);
    // False when the value is missing or of the other type.
    static bool ReadString(RegistryRoot root, const std::wstring& path, const std::wstring& name, RegistryView view,
                           std::wstring& out);
    static bool ReadDword(RegistryRoot root, const std::wstring& path, const std::wstring& name, RegistryView view,
                          std::uint32_t& out);

    // Writing creates the key when it is missing and replaces an existing value.
    static bool WriteString(RegistryRoot root, const std::wstring& path, const std::wstring& name,
                            const std::wstring& value, RegistryView view);
    static bool WriteDword(RegistryRoot root, const std::wstring& path, const std::wstring& name,
                           std::uint32_t value, RegistryView view);
    static bool DeleteValue(RegistryRoot root, const std::wstring& path, const std::wstring& name,
                            RegistryView view);

    // Subkey names and value names, ordered by name without regard to case.
    static std::vector<std::wstring> EnumSubKeys(RegistryRoot root, const std::wstring& path, RegistryView view);
    static std::vector<std::wstring> EnumValueNames(RegistryRoot root, const std::wstring& path, RegistryView view);
};
