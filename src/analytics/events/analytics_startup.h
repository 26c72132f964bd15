// Starting analytics for a run: the client with its servers and the client
// identity, then the super properties every event carries.
#pragma once

#include <string>

#include "analytics/events/event_reporter.h"
#include "analytics/events/track_init_params.h"

class CAnalyticsStartup {
public:
    explicit CAnalyticsStartup(TrackInitParams params, EventReporter& reporter = EventReporter::Instance())
        : params_(std::move(params)), reporter_(reporter) {}

    // The values TrackInit uses; the caller updates them (a new language, the
    // server configuration once loaded) before calling TrackInit again.
    TrackInitParams& Params() { return params_; }
    const TrackInitParams& Params() const { return params_; }

    // Initialises the client once (servers: the analytics pair for project,
    // distinct id: the brand's client identity) and registers, while the sending
    // thread builds no record, "downloader_ver", "scene_code", "exe_name",
    // "clipboard_param", "track_id", "downloader_lang", "auto_install" and the
    // common properties. Called again it only refreshes the super properties.
    void TrackInit(const std::string& project, const std::string& trackingId);

    bool IsPrivacyPostpone() const { return params_.PrivacyPost == L"1"; }

private:
    TrackInitParams params_;
    EventReporter& reporter_;
};
