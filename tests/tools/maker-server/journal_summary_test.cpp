// The journal summary: routes counted in order of first arrival, every analytics
// record in arrival order with the properties that tell steps apart, the track
// and log reports, and lines that are not JSON objects counted, not fatal.
#include "tools/maker-server/journal_summary.h"

#include <gtest/gtest.h>

namespace {

// Lines are journal lines as the server writes them, one JSON object per request. The "not json"
// line sits in the middle to show that parsing goes on past it.
TEST(JournalSummary, ListsRoutesEventsAndReports) {
    const std::vector<std::string> lines = {
        R"({"seq":1,"method":"GET","route":"/rest/v2/downloader/runtime","path":"/rest/v2/downloader/runtime/"})",
        R"({"seq":2,"method":"POST","route":"/sa","records":[)"
        R"({"event":"downloader_startup","properties":{"pid":4711}},)"
        R"({"event":"downloader_download","properties":{"type":"product","state":"begin","error_code":0}}]})",
        R"({"seq":3,"method":"POST","route":"/sa","records":[)"
        R"({"event":"downloader_install","properties":{"type":"depend","state":"finish","error_code":3}},)"
        R"({"event":"downloader_web","properties":{"page":"thank_you_page"}}]})",
        "not json",
        R"({"seq":4,"method":"POST","route":"/rest/v2/downloader/track","json":)"
        R"({"product_id":"4711","downstate":"1000","installstate":"2000","packagesize":"2803600","other":"x"}})",
        R"({"seq":5,"method":"POST","route":"/v1/product/logs/report","json":{"remark":"pid=4711, install err=6"}})",
        R"({"seq":6,"method":"GET","route":"/rest/v2/downloader/runtime","path":"/rest/v2/downloader/runtime/"})",
    };
    // The runtime route comes first, with count 2, because it arrived first at seq 1; its repeat
    // at seq 6 does not move it. Events are numbered across both "/sa" batches. Only type, state,
    // error_code and page are shown, so pid is dropped, and error_code 0 is left out while 3 is
    // printed. The track report leaves out the "other" member. The last line counts the one
    // non-JSON line.
    EXPECT_EQ(SummarizeJournal(lines), "requests by route (method, route, count):\n"
                                       "  GET /rest/v2/downloader/runtime  2\n"
                                       "  POST /sa  2\n"
                                       "  POST /rest/v2/downloader/track  1\n"
                                       "  POST /v1/product/logs/report  1\n"
                                       "analytics events, in the order received:\n"
                                       "  1. downloader_startup\n"
                                       "  2. downloader_download type=product state=begin\n"
                                       "  3. downloader_install type=depend state=finish error_code=3\n"
                                       "  4. downloader_web page=thank_you_page\n"
                                       "reports posted:\n"
                                       "  track report: product_id=4711 downstate=1000 installstate=2000 "
                                       "packagesize=2803600\n"
                                       "  log report: remark=pid=4711, install err=6\n"
                                       "1 journal lines were not JSON objects\n");
    // With no lines, all three headings still print and reports show "none". The non-JSON count
    // line is absent when the count is zero.
    EXPECT_EQ(SummarizeJournal({}), "requests by route (method, route, count):\n"
                                    "analytics events, in the order received:\n"
                                    "reports posted:\n"
                                    "  none\n");
}

} // namespace
