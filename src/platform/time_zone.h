// The local time zone's distance from UTC, in the form reports expect.
#pragma once

// Minutes that, added to the local time, give UTC at this moment (daylight
// saving included): UTC+8 gives -480, UTC-5 gives 300. Reads TZ afresh on
// every call.
int GetTimeZoneBias();

// Minutes that, added to the zone's standard time, give UTC: the standard offset
// with daylight saving left out, whatever the season (UTC+8 gives -480, New York
// gives 300 in summer too, UTC+5:30 gives -330). Reads TZ afresh on every call.
int GetStandardTimeZoneBias();
