// The names the analytics server knows: events, the pages and dialogs reported
// with "downloader_pop" and the buttons reported with "downloader_click".
#pragma once

namespace zel_events {

// Events.
inline constexpr char kEventStartup[] = "downloader_startup";
inline constexpr char kEventLanguageChanged[] = "language_changed";
// Same text as kButtonFolderChanged; the event and the button value are separate constants, so
// changing one leaves the other as it is.
inline constexpr char kEventFolderChanged[] = "installation_folder_changed";
inline constexpr char kEventWeb[] = "downloader_web";
// Carries a "page" from the kPage list, while downloader_pop below carries a "pop_name" from the
// kPop list.
inline constexpr char kEventPopView[] = "pop_view";
// ReportPop sends it with "pop_name" as its only property.
inline constexpr char kEventPop[] = "downloader_pop";
// ReportClick and ReportCoverClick send it with "pop_name" and the button; ReportCoverClick fixes
// pop_name to downloader_cover and adds "cover_version".
inline constexpr char kEventClick[] = "downloader_click";
inline constexpr char kEventConfig[] = "downloader_config";
inline constexpr char kEventDns[] = "downloader_dns";
// ReportDownload fills it from a DownloadEventInfo, whose type and state take the kType and kState
// values at the end of this file.
inline constexpr char kEventDownload[] = "downloader_download";
inline constexpr char kEventInstall[] = "downloader_install";
// ReportCrash sends it with an empty "error_msg".
inline constexpr char kEventCrash[] = "downloader_crash";
inline constexpr char kEventStartProduct[] = "start_product";
inline constexpr char kEventRedeemFailed[] = "redeem_failed";

// The "page" values of "downloader_web", "pop_view" and "redeem_failed".
inline constexpr char kPageThankYou[] = "thank_you_page";
inline constexpr char kPagePackage[] = "package_page";
// Capitalised, unlike kPopPrivacyPolicy and kButtonPrivacyPolicy, so this page value cannot be
// swapped for either of them.
inline constexpr char kPagePrivacyPolicy[] = "Privacy_Policy";
inline constexpr char kPageFreeMembershipBenefits[] = "free_membership_benefits";

// Pages and dialogs ("pop_name").
inline constexpr char kPopInstallInit[] = "install_init";
inline constexpr char kPopDownloading[] = "downloading";
inline constexpr char kPopInstalling[] = "installing";
inline constexpr char kPopDownloaderFinish[] = "downloader_finish";
inline constexpr char kPopErrorInstallation[] = "error_installation";
inline constexpr char kPopErrorSentLog[] = "error_sent_log";
// Same text as kButtonPrivacyPolicy: one names the dialog in "pop_name", the other the
// install_init button in "button".
inline constexpr char kPopPrivacyPolicy[] = "privacy_policy";
inline constexpr char kPopProcessDetected[] = "process_detected";
inline constexpr char kPopError32BitIncompatible[] = "error_32bit_incompatible";
inline constexpr char kPopErrorFullDisk[] = "error_full_disk";
inline constexpr char kPopErrorUnavailablePath[] = "error_unavailable_path";
// ReportCoverClick sets this pop name itself, so its callers pass only the button.
inline constexpr char kPopDownloaderCover[] = "downloader_cover";
inline constexpr char kPopRecoverValue[] = "recover_value";
inline constexpr char kPopRecoverBenefits[] = "recover_benifits"; // the server's spelling
inline constexpr char kPopStopDownloading[] = "stop_downloading";

// Buttons ("button"), grouped by the pop that reports them.
// install_init
inline constexpr char kButtonClose[] = "close";
inline constexpr char kButtonInstall[] = "install";
inline constexpr char kButtonPrivacyPolicy[] = "privacy_policy";
inline constexpr char kButtonSettings[] = "settings";
inline constexpr char kButtonTrayExit[] = "tray_exit"; // also downloading, installing, downloader_finish
// downloading
inline constexpr char kButtonFolderChanged[] = "installation_folder_changed";
// downloader_finish
inline constexpr char kButtonEndClose[] = "end_close";
// Same text as the start_product event name; as a button it is sent inside downloader_click.
inline constexpr char kButtonStartProduct[] = "start_product";
// error_installation
inline constexpr char kButtonCloseErrorTips[] = "close_error_tips";
// The only name here with a hyphen.
inline constexpr char kButtonRedownload[] = "re-download";
inline constexpr char kButtonHelp[] = "help";
inline constexpr char kButtonSendErrorReport[] = "send_error_report";
// privacy_policy
inline constexpr char kButtonAgree[] = "agree";
inline constexpr char kButtonDisagree[] = "disagree";
inline constexpr char kButtonEula[] = "eula";
// process_detected, error_unavailable_path ("close" as above), recover_value, recover_benifits
inline constexpr char kButtonOk[] = "ok";
inline constexpr char kButtonContinue[] = "continue";
inline constexpr char kButtonGiveUp[] = "give_up";
// error_full_disk
inline constexpr char kButtonCleanDisk[] = "clean_disk";
inline constexpr char kButtonDiskChanged[] = "disk_changed";
inline constexpr char kButtonInstallErrorClose[] = "install_error_close";
// downloader_cover
inline constexpr char kButtonCoverYes[] = "downloader_cover_yes";
inline constexpr char kButtonCoverNo[] = "downloader_cover_no";
// stop_downloading (these two carry the progress)
inline constexpr char kButtonStopDownloadingYes[] = "stop_downloading_yes";
inline constexpr char kButtonStopDownloadingNo[] = "stop_downloading_no";

// Download and install event values.
inline constexpr char kTypeDotnet[] = "donet"; // the server's spelling
// DownloadTypeName returns kTypeDotnet for kind 0, this for kind 1 and kTypeProduct otherwise.
inline constexpr char kTypeDepend[] = "depend";
inline constexpr char kTypeProduct[] = "product";
// DownloadEventInfo::state holds one of these three.
inline constexpr char kStateBegin[] = "begin";
inline constexpr char kStateRunning[] = "running";
inline constexpr char kStateFinish[] = "finish";

} // namespace zel_events
