// Machine facts for the analytics super properties, read from the platform layer.
#include "analytics/events/os_properties.h"

#include <string>

#include "platform/locale_info.h"
#include "platform/time_zone.h"

std::string OsVersionText() {
    KernelVersion kernel;
    if (!GetKernelVersion(kernel)) {
        // A failed kernel query still gives version-shaped text.
        return "0.0";
    }
    return std::to_string(kernel.major) + "." + std::to_string(kernel.minor);
}

int OsBitOf(const MachineArch& arch) {
    // Both flags decide: is64Bit with isArm64 false gives 64, and any other pair gives 32.
    return arch.is64Bit && !arch.isArm64 ? 64 : 32;
}

int OsZoneOf(int standardBiasMinutes) {
    return standardBiasMinutes / -60;
}

qm_analytics::PropertiesNode BuildOsProperties(bool privacyPostpone) {
    qm_analytics::PropertiesNode properties;
    properties.SetString("ostype", "linux");
    // In privacy-postpone mode the kernel, architecture, locale and time zone are not even read.
    if (!privacyPostpone) {
        properties.SetString("os_version", OsVersionText());
        properties.SetInt("osbit", OsBitOf(GetMachineArch()));
        properties.SetString("oslang", LanguageOfLocaleName(DesktopUserLocaleName()));
        properties.SetInt("oszone", OsZoneOf(GetStandardTimeZoneBias()));
    }
    return properties;
}
