// Analytics start-up: client creation and the super properties in their order.
#include "analytics/events/analytics_startup.h"

#include "common/client_identity.h"
#include "common/folder_probes.h"
#include "config/maker_addresses.h"
#include "platform/text_convert.h"

// The distinct id is computed once and serves as both the client identity and "track_id", so the
// two match. The hold is taken before InitAnalytics, so "tid" and the OS properties it registers
// fall inside the same held set.
void CAnalyticsStartup::TrackInit(const std::string& project, const std::string& trackingId) {
    const std::string distinctId = WideToUtf8(GetOrCreateClientSign(params_.ProductBrand));
    const bool privacyPostpone = IsPrivacyPostpone();
    // Events posted meanwhile are built after every registration below.
    const auto hold = reporter_.HoldRecords();
    reporter_.InitAnalytics(AnalyticsServerUrls(project), distinctId, trackingId, privacyPostpone);
    // When the client could not be created, nothing is registered and the hold is released on
    // return; a later call can try again.
    if (!reporter_.IsInitialised()) {
        return;
    }
    reporter_.RegisterSuperProperty("downloader_ver", WideToUtf8(params_.downloaderVersion));
    reporter_.RegisterSuperProperty("scene_code", WideToUtf8(params_.SceneCode));
    reporter_.RegisterSuperProperty("exe_name", WideToUtf8(GetModuleFileTitle()));
    reporter_.RegisterSuperProperty("clipboard_param", WideToUtf8(params_.ClipboardParam));
    reporter_.RegisterSuperProperty("track_id", distinctId);
    reporter_.RegisterSuperProperty("downloader_lang", "CHS");
    // "2" when PrivacyPost is L"1", otherwise "0".
    reporter_.RegisterSuperProperty("auto_install", privacyPostpone ? "2" : "0");
    reporter_.RegisterCommonProperties(params_);
}
