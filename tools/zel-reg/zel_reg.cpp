// zel-reg: reads and writes the installer's registry store from scripts.
//   zel-reg query  KEY [/v NAME | /ve] [/reg:32 | /reg:64]
//   zel-reg add    KEY [/v NAME | /ve] [/t REG_SZ | REG_DWORD] [/d DATA] [/f] [/reg:32 | /reg:64]
//   zel-reg delete KEY [/v NAME | /ve] [/f] [/reg:32 | /reg:64]
// KEY starts with HKLM (HKEY_LOCAL_MACHINE) or HKCU (HKEY_CURRENT_USER). The
// default view is the 64-bit one. Exit 0 on success, 1 when the key or value
// does not exist or cannot be written, 2 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <strings.h>

#include "platform/registry.h"
#include "platform/text_convert.h"

namespace {

// Every caller returns this value, so a usage error exits with 2, including a bad DWORD value in
// Add.
int Usage() {
    std::fprintf(stderr,
                 "usage: zel-reg query  KEY [/v NAME | /ve] [/reg:32 | /reg:64]\n"
                 "       zel-reg add    KEY [/v NAME | /ve] [/t REG_SZ | REG_DWORD] [/d DATA] [/f] [/reg:32|64]\n"
                 "       zel-reg delete KEY [/v NAME | /ve] [/f] [/reg:32 | /reg:64]\n");
    return 2;
}

// An unset value means the verb acts on the key itself; unset data is written as an empty string;
// the defaults are HKLM, REG_SZ and the 64-bit view.
struct Command {
    std::string verb;
    RegistryRoot root = RegistryRoot::LocalMachine;
    std::string rootName;
    std::wstring path;
    std::optional<std::wstring> value; // "" for the default value
    std::string type = "REG_SZ";
    std::optional<std::string> data;
    RegistryView view = RegistryView::Native64;
};

// The key is split at its first backslash and the root name is matched case-insensitively in short
// or long form, e.g. "hkcu\Software\Foo" gives CurrentUser with path "Software\Foo".
bool ParseKey(const std::string& key, Command& command) {
    const auto slash = key.find('\\');
    const std::string head = key.substr(0, slash);
    if (strcasecmp(head.c_str(), "HKLM") == 0 || strcasecmp(head.c_str(), "HKEY_LOCAL_MACHINE") == 0) {
        command.root = RegistryRoot::LocalMachine;
        command.rootName = "HKEY_LOCAL_MACHINE";
    } else if (strcasecmp(head.c_str(), "HKCU") == 0 || strcasecmp(head.c_str(), "HKEY_CURRENT_USER") == 0) {
        command.root = RegistryRoot::CurrentUser;
        command.rootName = "HKEY_CURRENT_USER";
    } else {
        return false;
    }
    // A bare root such as "HKLM", or "HKLM\" with nothing after it, leaves the path empty, which
    // names the root key.
    command.path = slash == std::string::npos ? L"" : Utf8ToWide(key.substr(slash + 1));
    return true;
}

bool ParseOptions(int argc, char** argv, Command& command) {
    // Options start after the verb and key; later ones override earlier ones, e.g. "/v A /ve"
    // targets the default value and "/reg:32 /reg:64" uses the 64-bit view.
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasNext = i + 1 < argc;
        // /v, /t or /d as the last argument has no operand, falls to the final else and makes the
        // command a usage error.
        if (strcasecmp(option.c_str(), "/v") == 0 && hasNext) {
            command.value = Utf8ToWide(argv[++i]);
        } else if (strcasecmp(option.c_str(), "/ve") == 0) {
            command.value = L"";
        } else if (strcasecmp(option.c_str(), "/t") == 0 && hasNext) {
            command.type = argv[++i];
            // Unlike option names, the type is matched case-sensitively, so "reg_sz" is rejected.
            if (command.type != "REG_SZ" && command.type != "REG_DWORD") {
                return false;
            }
        } else if (strcasecmp(option.c_str(), "/d") == 0 && hasNext) {
            // Data is accepted with any verb but only Add reads it.
            command.data = argv[++i];
        } else if (strcasecmp(option.c_str(), "/f") == 0) {
            // No prompts are ever asked; accepted for familiarity.
        } else if (strcasecmp(option.c_str(), "/reg:32") == 0) {
            command.view = RegistryView::Wow32;
        } else if (strcasecmp(option.c_str(), "/reg:64") == 0) {
            command.view = RegistryView::Native64;
        } else {
            return false;
        }
    }
    return true;
}

void PrintValue(const Command& command, const std::wstring& name) {
    // The value is read again here; if it cannot be read, nothing is printed for it.
    const auto value = CRegistry::ReadValue(command.root, command.path, name, command.view);
    if (!value) {
        return;
    }
    const std::string shown = name.empty() ? "(Default)" : WideToUtf8(name);
    if (value->type == RegistryValueType::Dword) {
        // DWORDs are shown in hexadecimal, e.g. 255 prints as 0xff.
        std::printf("    %s    REG_DWORD    0x%x\n", shown.c_str(), value->dword);
    } else {
        std::printf("    %s    REG_SZ    %s\n", shown.c_str(), WideToUtf8(value->text).c_str());
    }
}

int Query(const Command& command) {
    // The key is checked first, so a missing key gives exit 1 whether or not /v was given.
    if (!CRegistry::KeyExists(command.root, command.path, command.view)) {
        std::fprintf(stderr, "zel-reg: the key does not exist\n");
        return 1;
    }
    std::string full = command.rootName;
    if (!command.path.empty()) {
        full += '\\';
        full += WideToUtf8(command.path);
    }
    if (command.value) {
        if (!CRegistry::ReadValue(command.root, command.path, *command.value, command.view)) {
            std::fprintf(stderr, "zel-reg: the value does not exist\n");
            return 1;
        }
        std::printf("%s\n", full.c_str());
        PrintValue(command, *command.value);
        return 0;
    }
    // Without /v or /ve the key line is followed by all of its values, then each subkey on its own
    // line as a full path.
    std::printf("%s\n", full.c_str());
    for (const std::wstring& name : CRegistry::EnumValueNames(command.root, command.path, command.view)) {
        PrintValue(command, name);
    }
    for (const std::wstring& sub : CRegistry::EnumSubKeys(command.root, command.path, command.view)) {
        std::printf("%s\\%s\n", full.c_str(), WideToUtf8(sub).c_str());
    }
    return 0;
}

int Add(const Command& command) {
    if (!command.value) {
        // Without /v or /ve, add only creates the key and ignores /t and /d.
        return CRegistry::CreateKey(command.root, command.path, command.view) ? 0 : 1;
    }
    const std::string data = command.data.value_or("");
    bool ok = false;
    if (command.type == "REG_DWORD") {
        char* end = nullptr;
        // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal ("010" is 8); "4294967296"
        // and "-1" (which strtoull turns into the largest unsigned value) both exceed 0xFFFFFFFF
        // and are usage errors.
        const unsigned long long number = std::strtoull(data.c_str(), &end, 0);
        if (data.empty() || *end != '\0' || number > 0xFFFFFFFFULL) {
            return Usage();
        }
        ok = CRegistry::WriteDword(command.root, command.path, *command.value, static_cast<std::uint32_t>(number),
                                   command.view);
    } else {
        // REG_SZ without /d writes an empty string.
        ok = CRegistry::WriteString(command.root, command.path, *command.value, Utf8ToWide(data), command.view);
    }
    if (!ok) {
        std::fprintf(stderr, "zel-reg: cannot write the value\n");
    }
    return ok ? 0 : 1;
}

int Delete(const Command& command) {
    // /v or /ve deletes just that value; otherwise the key at the path is deleted.
    const bool ok = command.value ? CRegistry::DeleteValue(command.root, command.path, *command.value, command.view)
                                  : CRegistry::DeleteKey(command.root, command.path, command.view);
    if (!ok) {
        std::fprintf(stderr, "zel-reg: nothing deleted\n");
    }
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return Usage();
    }
    Command command;
    // The verb is matched case-sensitively and only after the key and options parse, so a bad key
    // is a usage error whatever the verb.
    command.verb = argv[1];
    if (!ParseKey(argv[2], command) || !ParseOptions(argc, argv, command)) {
        return Usage();
    }
    if (command.verb == "query") {
        return Query(command);
    }
    if (command.verb == "add") {
        return Add(command);
    }
    if (command.verb == "delete") {
        return Delete(command);
    }
    return Usage();
}
