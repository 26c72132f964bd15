// Recording a start of the test product.
#include "tools/test-installer/test_product.h"

#include "platform/environment_setting.h"
#include "platform/file_system.h"
#include "platform/process_identity.h"

namespace {

// 1 << 20 is 1,048,576 bytes, the most of an existing record file that Record reads back before
// appending to it.
constexpr std::size_t kMaxRecordSize = 1 << 20;

} // namespace

const std::vector<std::string>& CTestProduct::RecordedVariables() {
    static const std::vector<std::string> names = {
        "HOME", "USER", "LOGNAME",  "DISPLAY",   "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
        "LANG", "PATH", "SUDO_UID", "PKEXEC_UID"};
    return names;
}

// Lines come in a fixed order: uid, pid, then one arg line per argument in the given order, then
// the variables in RecordedVariables order, skipping unset ones; e.g. arguments {"-x"} with only
// HOME set give "start\nuid=1000\npid=42\narg=-x\nenv HOME=/h\nend\n".
std::string CTestProduct::BuildRecord(const std::vector<std::string>& arguments) {
    std::string record = "start\n";
    record += "uid=" + std::to_string(CurrentUserId()) + "\n";
    record += "pid=" + std::to_string(CurrentProcessId()) + "\n";
    for (const std::string& argument : arguments) {
        record += "arg=" + argument + "\n";
    }
    for (const std::string& name : RecordedVariables()) {
        std::string value;
        if (GetEnvironmentSetting(name.c_str(), value)) {
            record += "env " + name + "=" + value + "\n";
        }
    }
    record += "end\n";
    return record;
}

bool CTestProduct::Record(const std::vector<std::string>& arguments) {
    std::string path;
    // An empty ZEL_TEST_PRODUCT_RECORD counts as unset, so the record goes next to the executable.
    if (!GetEnvironmentSetting("ZEL_TEST_PRODUCT_RECORD", path) || path.empty()) {
        path = GetExecutablePath();
        if (path.empty()) {
            return false;
        }
        path += ".started";
    }
    std::string content;
    // Appending is done by reading the whole file and rewriting it; a missing file starts empty,
    // and a failed read returns before writing, so the file is not replaced with only the new
    // block.
    if (PathExists(path) && !ReadWholeFile(path, content, kMaxRecordSize)) {
        return false;
    }
    content += BuildRecord(arguments);
    return WriteFileAtomically(path, content, 0644);
}
