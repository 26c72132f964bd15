// The track report end to end against the in-process test server: the body's
// members and their order, the state codes, the lists, bind mode, the sending
// conditions and the local copy in the temporary folder.
#include "analytics/track/track_report.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <thread>

#include "analytics/track/track_report_texts.h"
#include "common/json_node.h"
#include "common/process_probes.h"
#include "common/version_text.h"
#include "net/curl_global.h"
#include "platform/locale_info.h"
#include "platform/platform_paths.h"
#include "platform/text_convert.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_http_server.h"

namespace {

// kNow is the injected clock's value in seconds. It is what zelend and zelclose carry.
constexpr char kTrackPath[] = "/rest/v2/downloader/track";
constexpr std::int64_t kNow = 1700000000;
// The same text serves as the client_sign field, the client_sign query parameter seen by the
// server, and the expected zeltrackid.
constexpr char kSign[] = "{0F2B8C11-AA00-4C3E-9D11-5E7A9F00B1C2G}";

// A parsed report body with its members in order.
class CBody {
public:
    // Parse reports where it stopped, which is ignored here, and leaves root_ null when parsing
    // fails. The accessors below dereference root_, so they rely on Valid() being true.
    explicit CBody(const std::string& text) {
        std::size_t stop = 0;
        root_ = CJsonNode::Parse(text, stop);
    }
    bool Valid() const { return root_ != nullptr && root_->kind == CJsonNode::Kind::Object; }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& child : root_->children) {
            names.push_back(child->name);
        }
        return names;
    }
    // The text of a string member; "<missing>" or "<not text>" otherwise.
    std::string Text(const std::string& name) const {
        for (const auto& child : root_->children) {
            if (child->name == name) {
                return child->kind == CJsonNode::Kind::String ? child->text : "<not text>";
            }
        }
        return "<missing>";
    }
    const CJsonNode* Member(const std::string& name) const {
        for (const auto& child : root_->children) {
            if (child->name == name) {
                return child.get();
            }
        }
        return nullptr;
    }
    // Counts every member with exactly this name, used to catch a member written twice.
    std::size_t Count(const std::string& name) const {
        return static_cast<std::size_t>(std::count_if(root_->children.begin(), root_->children.end(),
                                                      [&name](const auto& c) { return c->name == name; }));
    }

private:
    std::unique_ptr<CJsonNode> root_;
};

// Sets TZ for one scope, so that the "timezone" member is known.
class CScopedTz {
public:
    // Records whether TZ was set and to what, so the destructor can either restore the old value
    // or unset TZ.
    explicit CScopedTz(const char* value) {
        const char* old = std::getenv("TZ");
        hadOld_ = old != nullptr;
        old_ = old ? old : "";
        ::setenv("TZ", value, 1);
    }
    ~CScopedTz() { hadOld_ ? ::setenv("TZ", old_.c_str(), 1) : ::unsetenv("TZ"); }

private:
    std::string old_;
    bool hadOld_ = false;
};

class TrackReportTest : public ::testing::Test {
protected:
    // SetUp resets the report and injects a clock returning kNow and timeText_, the time text used
    // in local copy names. It then installs a handler that records each client_sign and answers
    // code 0, points the report at the test server, and clears leftover copies.
    void SetUp() override {
        GetTrackReport().Reset();
        // The second lambda reads timeText_ through this, so a test can change the copy names
        // mid-test by assigning timeText_.
        GetTrackReport().SetClock({[] { return kNow; }, [this] { return timeText_; }});
        server_.SetHandler(kTrackPath, [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard<std::mutex> guard(lock_);
            signs_.push_back(request.get_param_value("client_sign"));
            response.set_content("{\"code\":0}", "application/json");
        });
        SetReportServerHost(Utf8ToWide(server_.Url("/")));
        // Copy paths are built as folder_ + name, which relies on the folder text ending in a
        // separator.
        folder_ = CPlatformPaths::TempFolder();
        ASSERT_FALSE(folder_.empty());
        RemoveLocalCopies();
    }

    void TearDown() override {
        GetTrackReport().Reset();
        RemoveLocalCopies();
    }

    // The state of a run whose window is up and whose identity is known.
    void Ready() {
        SetWindowInitialised(true);
        SetReportField("client_sign", kSign);
        SetReportField("product_id", "1234");
    }

    std::vector<TestRequest> Reports() const {
        std::vector<TestRequest> reports;
        for (const TestRequest& request : server_.Requests()) {
            if (request.path == kTrackPath) {
                reports.push_back(request);
            }
        }
        return reports;
    }

    // The body of the only report sent so far.
    CBody OnlyReport() const {
        const auto reports = Reports();
        EXPECT_EQ(reports.size(), 1u);
        return CBody(reports.empty() ? std::string() : reports.back().body);
    }

    std::vector<std::string> LocalCopies() const {
        std::vector<std::string> names;
        // Only names starting with "ZEL_" count, so unrelated files in the shared temporary folder
        // are ignored. The sort makes comparisons stable.
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("ZEL_", 0) == 0) {
                names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    void RemoveLocalCopies() const {
        for (const std::string& name : LocalCopies()) {
            std::filesystem::remove(folder_ + name);
        }
    }

    // The handler runs on the server's thread, so the list is copied under the same lock it writes
    // with.
    std::vector<std::string> Signs() {
        std::lock_guard<std::mutex> guard(lock_);
        return signs_;
    }

    // Declared before the server, whose handler writes them, so they outlive it.
    std::mutex lock_;
    std::vector<std::string> signs_;
    std::wstring timeText_ = L"20240102030405";
    CCurlGlobal curl_;
    CTestHttpServer server_;
    std::string folder_;
};

TEST_F(TrackReportTest, FullBodyFollowsTheMemberTableInOrder) {
    const CScopedTz tz("XST-8");
    Ready();
    SetReportField("channel", "web");
    SetReportField("closetype", 1);
    SetReportField("downstatus", 3);
    SetReportField("downcode", 0);
    SetReportField("installstatus", 2);
    SetReportField("installcode", 5);
    SetReportField("packagesize", std::int64_t{5000000000});
    SetReportField("PRODUCT_ID", "999"); // same key as the leading member apart from case: skipped
    SetReportField("Zelver", "1");       // likewise
    AddCdnAddress("10.0.0.2");
    AddCdnAddress("10.0.0.1");
    AddCdnAddress("10.0.0.1");
    AddCdnUrl("https://cdn.example.test/p.bin");
    // The bind lists are joined with ';' in ascending product order. Product 5 appears in every
    // list because setting its down fail code creates an entry whose other values are 0, giving
    // "5,0;7,1" for bindtasks.
    SetBindForkFlag(7, 1);
    SetBindDownTimes(7, 100, 200);
    SetBindInstallTimes(7, 300, 400);
    SetBindInstallFailCode(7, 3);
    SetBindDownFailCode(5, -1);
    AddRemark("retry", "2", false);
    AddInstallerEvent(L"{\"pid\":\"1\",\"event\":\"e\",\"time\":\"t\",\"data\":\"d\"}");
    // The crash code appears in decimal (0xC0000005 is 3221225477), the offset in decimal (0x1234
    // is 4660), the address as uppercase hex after "0x", and the wide file name as UTF-8.
    RecordCrash(0xC0000005u, 0x7FF612345678ull, 0x1234, L"/opt/q/\u00e9.so", L".text");
    SetFirstInstall(false);

    SendTrackReport(false);

    const CBody body = OnlyReport();
    ASSERT_TRUE(body.Valid());
    // The stored fields sit between the four leading members and the fixed trailing ones, sorted
    // by bytes. That is why "channel" precedes "client_sign".
    const std::vector<std::string> names = {
        "product_id", "zelver", "zelversion", "zelnamepid",
        // the fields in byte order, without the two that collide
        "channel", "client_sign", "closetype", "downcode", "downstatus", "installcode", "installstatus", "packagesize",
        // the members after the fields
        "winver", "winbits", "auto_install", "iever", "zelstart", "zelend", "downstate", "installstate", "cdniplist",
        "cdnurllist", "bindtasks", "binddownfail", "bindinstallfail", "binddowntime", "bindinstalltime", "crash",
        "crashcode", "crashattr", "crashoffset", "crashfilename", "crashsection", "timezone", "syslcid", "srceensize",
        "zelclose", "remark1", "remark2", "remark3", "zeltrackid", "is_first_install"};
    EXPECT_EQ(body.Names(), names);

    struct Case {
        const char* member;
        std::string value;
    };
    // For example, downstatus 3 with code 0 gives downstate 1000, and installstatus 2 with code 5
    // gives installstate 2002. The installer event becomes {"1":"e,t,d"}, its pid as key and
    // event, time and data joined by commas. Timezone 8 follows from "XST-8".
    const Case cases[] = {
        {"product_id", "1234"},
        {"zelver", "204"},
        {"channel", "web"},
        {"packagesize", "5000000000"},
        {"auto_install", "0"},
        {"zelend", "1700000000"},
        {"zelclose", "1700000000"},
        {"downstate", "1000"},
        {"installstate", "2002"},
        {"cdniplist", "10.0.0.1,10.0.0.2"},
        {"cdnurllist", "https://cdn.example.test/p.bin"},
        {"bindtasks", "5,0;7,1"},
        {"binddownfail", "5,-1;7,0"},
        {"bindinstallfail", "5,0;7,3"},
        {"binddowntime", "5:0,0;7:100,200"},
        {"bindinstalltime", "5:0,0;7:300,400"},
        {"crash", "1"},
        {"crashcode", "3221225477"},
        {"crashattr", "0x7FF612345678"},
        {"crashoffset", "4660"},
        {"crashfilename", "/opt/q/\xc3\xa9.so"},
        {"crashsection", ".text"},
        {"timezone", "8"},
        {"syslcid", std::to_string(GetSystemDefaultLcid())},
        {"srceensize", "0*0"},
        {"remark1", "{\"retry\":2}"},
        {"remark2", "{\"1\":\"e,t,d\"}"},
        {"remark3", ""},
        {"zeltrackid", kSign},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(body.Text(c.member), c.value) << c.member;
    }
    // zelstart is not taken from the injected clock, so only its form, a non-empty run of digits,
    // is checked.
    const std::string start = body.Text("zelstart");
    EXPECT_FALSE(start.empty());
    EXPECT_TRUE(std::all_of(start.begin(), start.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) << start;
    EXPECT_TRUE(body.Text("winbits") == "64" || body.Text("winbits") == "32") << body.Text("winbits");
    // is_first_install is the one member checked as a JSON integer. SetFirstInstall(false) gives
    // 0, while an untouched report gives 1.
    const CJsonNode* first = body.Member("is_first_install");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->kind, CJsonNode::Kind::Integer);
    EXPECT_EQ(first->integer, 0);

    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].method, "POST");
    EXPECT_EQ(reports[0].headers.at("Content-Type"), "application/json");
    EXPECT_EQ(Signs(), std::vector<std::string>{kSign});
    // The local copy is named ZEL_<product_id>_T<time text>.json and holds exactly the body that
    // was posted.
    EXPECT_EQ(LocalCopies(), std::vector<std::string>{"ZEL_1234_T20240102030405.json"});
    EXPECT_EQ(ReadFileText(folder_ + "ZEL_1234_T20240102030405.json"), reports[0].body);
}

TEST_F(TrackReportTest, PrivacyPostponeHidesTheMachineAndMarksTheCloseDuringDownload) {
    const CScopedTz tz("XST-8");
    const std::string osText = WideToUtf8(GetOsVersionText(L""));
    const std::string bits = IsWow64() ? "64" : "32";
    const std::string lcid = std::to_string(GetSystemDefaultLcid());
    struct Case {
        bool privacy;
        const char* closeType;
        std::string winver;
        std::string winbits;
        const char* autoInstall;
        const char* timezone;
        std::string syslcid;
        const char* downstate;
        const char* downstatusField;
    };
    // Privacy mode reports winver "unknown" and 0 for winbits, timezone and syslcid, with
    // auto_install 2. With downstatus 1, closetype 13 gives downstate 1013 and rewrites the stored
    // downstatus to 0 only in privacy mode. Otherwise downstate is 1015 and the field stays 1.
    const Case cases[] = {
        {true, "13", "unknown", "0", "2", "0", "0", "1013", "0"},
        {true, "1", "unknown", "0", "2", "0", "0", "1015", "1"},
        {false, "13", osText, bits, "0", "8", lcid, "1015", "1"},
    };
    for (const Case& c : cases) {
        // Each case repeats SetUp's clock and host set-up after Reset, so no case sees another's
        // fields.
        GetTrackReport().Reset();
        GetTrackReport().SetClock({[] { return kNow; }, [this] { return timeText_; }});
        SetReportServerHost(Utf8ToWide(server_.Url("/")));
        Ready();
        SetReportField("closetype", c.closeType);
        SetReportField("downstatus", 1);
        const std::size_t before = Reports().size();
        SendTrackReport(c.privacy);
        const auto reports = Reports();
        ASSERT_EQ(reports.size(), before + 1) << c.privacy << c.closeType;
        const CBody body(reports.back().body);
        ASSERT_TRUE(body.Valid());
        const std::pair<const char*, std::string> expected[] = {
            {"winver", c.winver},     {"winbits", c.winbits}, {"auto_install", c.autoInstall},
            {"timezone", c.timezone}, {"syslcid", c.syslcid}, {"downstate", c.downstate},
        };
        for (const auto& [member, value] : expected) {
            EXPECT_EQ(body.Text(member), value) << member << " privacy=" << c.privacy << " closetype=" << c.closeType;
        }
        // The field is read after the send, so a change here was made by SendTrackReport itself.
        EXPECT_EQ(GetReportField("downstatus"), c.downstatusField) << c.privacy << c.closeType;
    }
}

TEST_F(TrackReportTest, StateCodesComeFromTheStoredStatusAndCodeFields) {
    Ready();
    struct Case {
        int downStatus;
        int downCode;
        int installStatus;
        int installCode;
        bool crash;
        const char* downstate;
        const char* installstate;
    };
    // The cases share one report without Reset, and each overwrites all four fields. downstate is
    // "10" plus a code: status 0 gives 17, 1 gives 15, 3 gives 00, and unknown 9 gives 99. Status
    // 2 uses downcode, so 7 gives "07" and -1 gives "-1". A crash gives 16, so the crash case
    // comes last.
    const Case cases[] = {
        {0, 0, 0, 0, false, "1017", "2005"}, // closed on the first page
        {1, 0, 0, 0, false, "1015", "2005"},  {2, 7, 0, 0, false, "1007", "2005"},
        {2, -1, 0, 0, false, "10-1", "2005"}, // -1 is stored as 4294967295 and read back as -1
        {3, 0, 1, 0, false, "1000", "2004"},  {3, 0, 2, 5, false, "1000", "2002"},
        {3, 0, 2, 1, false, "1000", "2001"},  {3, 0, 2, -1, false, "1000", "2003"},
        {3, 0, 3, 0, false, "1000", "2000"},  {9, 0, 9, 0, false, "1099", "2005"},
        {1, 0, 1, 0, true, "1016", "2004"}, // the last: a recorded crash stays recorded
    };
    for (const Case& c : cases) {
        SetReportField("downstatus", c.downStatus);
        SetReportField("downcode", c.downCode);
        SetReportField("installstatus", c.installStatus);
        SetReportField("installcode", c.installCode);
        if (c.crash) {
            RecordCrash(1, 2, 3, L"m", L"s");
        }
        SendTrackReport(false);
        const auto reports = Reports();
        ASSERT_FALSE(reports.empty());
        const CBody body(reports.back().body);
        EXPECT_EQ(body.Text("downstate"), c.downstate) << c.downStatus << "/" << c.downCode;
        EXPECT_EQ(body.Text("installstate"), c.installstate) << c.installStatus << "/" << c.installCode;
    }
}

TEST_F(TrackReportTest, StoredFieldValues) {
    struct Case {
        const char* name;
        void (*set)();
        const char* expected;
    };
    // Integers are stored as unsigned text of their width: 32 bits for int16 and int32 (-5 gives
    // 2^32-5, which is 4294967291) and 64 bits for int64. Wide text is stored as UTF-8, an invalid
    // byte becomes U+FFFD (EF BF BD), and an unset field reads "".
    const Case cases[] = {
        {"int32 -1", [] { SetReportField("k", -1); }, "4294967295"},
        {"int32 -5", [] { SetReportField("k", -5); }, "4294967291"},
        {"int16 -1", [] { SetReportField("k", std::int16_t{-1}); }, "4294967295"},
        {"uint32 max", [] { SetReportField("k", 4294967295u); }, "4294967295"},
        {"int64 -1", [] { SetReportField("k", std::int64_t{-1}); }, "18446744073709551615"},
        {"long long", [] { SetReportField("k", 5000000000LL); }, "5000000000"},
        {"uint64", [] { SetReportField("k", std::uint64_t{42}); }, "42"},
        {"narrow text", [] { SetReportField("k", "abc"); }, "abc"},
        {"narrow std::string", [] { SetReportField("k", std::string("x y")); }, "x y"},
        {"wide text", [] { SetReportField("k", L"\u00e9\u4e2d"); }, "\xc3\xa9\xe4\xb8\xad"},
        {"wide std::wstring", [] { SetReportField("k", std::wstring(L"w")); }, "w"},
        {"invalid UTF-8", [] { SetReportField("k", "a\xff"); }, "a\xef\xbf\xbd"},
        {"replaced by a later set", [] { SetReportField("k", "z"); }, "z"},
    };
    EXPECT_EQ(GetReportField("k"), "");
    for (const Case& c : cases) {
        c.set();
        EXPECT_EQ(GetReportField("k"), c.expected) << c.name;
    }
}

// An entry repeats only when key, value and the quoted flag all match, and first-appearance order
// is kept. A true flag writes the value in quotes; a false one writes it bare.
TEST_F(TrackReportTest, RemarksAreListedOnceEach) {
    Ready();
    AddRemark("retry", "3", false);
    AddRemark("filemd5_7", "ab12", true);
    AddRemark("retry", "3", false);
    AddRemark("retry", "4", false);
    AddRemark("filemd5_7", "ab12", false); // same key and value, but a bare value is another entry
    SendTrackReport(false);
    EXPECT_EQ(OnlyReport().Text("remark1"),
              "{\"retry\":3},{\"filemd5_7\":\"ab12\"},{\"retry\":4},{\"filemd5_7\":ab12}");
}

TEST_F(TrackReportTest, EmptyListsAreDashesOrEmpty) {
    Ready();
    SendTrackReport(false);
    const CBody body = OnlyReport();
    // This is what a ready report carries with nothing else set. Some empty lists read "-" and
    // others "", while downstate 1017 and installstate 2005 come from unset status fields.
    const std::pair<const char*, const char*> expected[] = {
        {"cdniplist", "-"},       {"cdnurllist", "-"},   {"bindtasks", ""},        {"binddownfail", "-"},
        {"bindinstallfail", "-"}, {"binddowntime", ""},  {"bindinstalltime", ""},  {"remark1", ""},
        {"remark2", ""},          {"crash", "0"},        {"crashcode", "0"},       {"crashattr", "0x00000000"},
        {"crashfilename", ""},    {"downstate", "1017"}, {"installstate", "2005"},
    };
    for (const auto& [member, value] : expected) {
        EXPECT_EQ(body.Text(member), value) << member;
    }
    const CJsonNode* first = body.Member("is_first_install");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->integer, 1);
}

TEST_F(TrackReportTest, AFieldNamedLikeALeadingMemberNeverReplacesIt) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> fields;
        const char* productId;
    };
    // Field names are compared to leading member names ignoring case. A differently cased field is
    // dropped even when no exact one exists, which leaves product_id empty but present exactly
    // once.
    const Case cases[] = {
        {"upper case beside the real field", {{"product_id", "1234"}, {"PRODUCT_ID", "999"}}, "1234"},
        {"only a differently cased field", {{"Product_Id", "999"}}, ""},
    };
    for (const Case& c : cases) {
        GetTrackReport().Reset();
        SetReportServerHost(Utf8ToWide(server_.Url("/")));
        SetWindowInitialised(true);
        SetReportField("client_sign", kSign);
        for (const auto& [key, value] : c.fields) {
            SetReportField(key, value);
        }
        SendTrackReport(false);
        const auto reports = Reports();
        ASSERT_FALSE(reports.empty()) << c.name;
        const CBody body(reports.back().body);
        EXPECT_EQ(body.Text("product_id"), c.productId) << c.name;
        EXPECT_EQ(body.Count("product_id"), 1u) << c.name;
        EXPECT_EQ(body.Count("PRODUCT_ID") + body.Count("Product_Id"), 0u) << c.name;
    }
}

// A copy's name depends only on product id and time text. A second send in the same second keeps
// the first file, and changing timeText_ yields a new file.
TEST_F(TrackReportTest, TwoReportsInOneSecondKeepOnlyTheFirstLocalCopy) {
    Ready();
    SetReportField("closetype", 1);
    SendTrackReport(false);
    SetReportField("closetype", 2);
    SendTrackReport(false);
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(LocalCopies(), std::vector<std::string>{"ZEL_1234_T20240102030405.json"});
    EXPECT_EQ(ReadFileText(folder_ + "ZEL_1234_T20240102030405.json"), reports[0].body);
    EXPECT_EQ(CBody(reports[0].body).Text("closetype"), "1");

    timeText_ = L"20240102030406";
    SendTrackReport(false);
    EXPECT_EQ(LocalCopies(),
              (std::vector<std::string>{"ZEL_1234_T20240102030405.json", "ZEL_1234_T20240102030406.json"}));
    EXPECT_EQ(CBody(ReadFileText(folder_ + "ZEL_1234_T20240102030406.json")).Text("closetype"), "2");
}

// The file name replaces each '/' of the product id with '_', while the posted body keeps the id
// unchanged.
TEST_F(TrackReportTest, AProductIdNeverLeadsTheLocalCopyOutOfTheTemporaryFolder) {
    Ready();
    SetReportField("product_id", "../../escape");
    SendTrackReport(false);
    EXPECT_EQ(LocalCopies(), std::vector<std::string>{"ZEL_.._.._escape_T20240102030405.json"});
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder_) / "../../escape_T20240102030405.json"));
    EXPECT_EQ(OnlyReport().Text("product_id"), "../../escape");
}

TEST_F(TrackReportTest, NothingIsSentBeforeTheWindowIsUpOrWithoutAnIdentity) {
    struct Case {
        bool window;
        const char* sign;
        std::size_t reports;
    };
    // Only the case with both an initialised window and a non-empty sign sends a report and writes
    // a copy.
    const Case cases[] = {{false, kSign, 0}, {true, "", 0}, {false, "", 0}, {true, kSign, 1}};
    for (const Case& c : cases) {
        GetTrackReport().Reset();
        SetReportServerHost(Utf8ToWide(server_.Url("/")));
        RemoveLocalCopies();
        const std::size_t before = Reports().size();
        SetWindowInitialised(c.window);
        SetReportField("product_id", "1234");
        SetReportField("client_sign", c.sign);
        SendTrackReport(false);
        EXPECT_EQ(Reports().size() - before, c.reports) << c.window << "/" << c.sign;
        EXPECT_EQ(LocalCopies().size(), c.reports) << c.window << "/" << c.sign;
    }
}

// Bind mode sends one report per dependent in ascending id order. Each carries that id as
// product_id and startupproduct, its own md5 ("" for 303, which has none) and states from its own
// fail codes, so 302 gives 1007 and 303 gives 2002. Each also gets its own copy, and the bind
// lists stay empty.
TEST_F(TrackReportTest, BindModeSendsOneReportPerDependent) {
    Ready();
    SetReportField("startupproduct", "1234");
    SetBindMode(true);
    SetBindServerXmlMd5(301, "m301");
    SetBindForkFlag(301, 1);
    SetBindDownFailCode(302, 7);
    SetBindServerXmlMd5(302, "m302");
    SetBindInstallFailCode(303, 5);
    SetBindDownTimes(303, 10, 20);
    SendTrackReport(false);

    struct Case {
        const char* productId;
        const char* md5;
        const char* downstate;
        const char* installstate;
    };
    const Case cases[] = {
        {"301", "m301", "1000", "2000"},
        {"302", "m302", "1007", "2000"},
        {"303", "", "1000", "2002"},
    };
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const CBody body(reports[i].body);
        ASSERT_TRUE(body.Valid());
        EXPECT_EQ(body.Text("product_id"), c.productId);
        EXPECT_EQ(body.Text("startupproduct"), c.productId);
        EXPECT_EQ(body.Text("serverxmlmd5"), c.md5) << c.productId;
        EXPECT_EQ(body.Text("downstate"), c.downstate) << c.productId;
        EXPECT_EQ(body.Text("installstate"), c.installstate) << c.productId;
        EXPECT_EQ(body.Text("bindtasks"), "") << c.productId;
        EXPECT_EQ(body.Text("binddownfail"), "-") << c.productId;
        EXPECT_EQ(body.Text("bindinstallfail"), "-") << c.productId;
        EXPECT_EQ(body.Text("binddowntime"), "") << c.productId;
        EXPECT_EQ(body.Text("bindinstalltime"), "") << c.productId;
        EXPECT_EQ(ReadFileText(folder_ + "ZEL_" + c.productId + "_T20240102030405.json"), reports[i].body);
    }
    EXPECT_EQ(LocalCopies().size(), std::size(cases));
    // The fields keep the last dependent's values.
    EXPECT_EQ(GetReportField("product_id"), "303");
    EXPECT_EQ(GetReportField("startupproduct"), "303");
}

// With no dependent recorded, bind mode neither posts nor writes a copy.
TEST_F(TrackReportTest, BindModeWithoutDependentsSendsNothing) {
    Ready();
    SetBindMode(true);
    SendTrackReport(false);
    EXPECT_TRUE(Reports().empty());
    EXPECT_TRUE(LocalCopies().empty());
}

TEST_F(TrackReportTest, AnUnreachableServerStillLeavesTheLocalCopy) {
    std::string closedBase;
    {
        // The server is destroyed when the block ends, so the saved URL points at a closed port.
        CTestHttpServer gone;
        closedBase = gone.Url("/");
    }
    SetReportServerHost(Utf8ToWide(closedBase));
    Ready();
    // The copy is written even though the post fails.
    SendTrackReport(false);
    const std::vector<std::string> copies = LocalCopies();
    ASSERT_EQ(copies, std::vector<std::string>{"ZEL_1234_T20240102030405.json"});
    const CBody body(ReadFileText(folder_ + copies[0]));
    ASSERT_TRUE(body.Valid());
    EXPECT_EQ(body.Text("product_id"), "1234");
    EXPECT_EQ(body.Text("zeltrackid"), kSign);
}

TEST_F(TrackReportTest, InstallerEventsAreLimitedInLengthAndNumber) {
    const auto record = [](int n, std::size_t padding = 0) {
        return L"{\"pid\":" + std::to_wstring(n) + L",\"event\":\"e\",\"time\":\"t\",\"data\":\"" +
               std::wstring(padding, L'x') + L"\"}";
    };
    // The data text is padded so that the whole record is exactly kInstallerEventMaxLength
    // characters long.
    const std::wstring atLimit = record(0, kInstallerEventMaxLength - record(0).size());
    ASSERT_EQ(atLimit.size(), kInstallerEventMaxLength);
    AddInstallerEvent(atLimit + L"x"); // 257 characters
    // A record with time and data in another order is refused as well, so the members must come as
    // pid, event, time, data.
    AddInstallerEvent(L"{\"pid\":1,\"event\":\"e\",\"data\":\"d\",\"time\":\"t\"}");
    EXPECT_TRUE(GetTrackReport().Remarks2().empty());

    AddInstallerEvent(atLimit);
    for (int n = 1; n <= 100; ++n) {
        AddInstallerEvent(record(n));
    }
    const std::vector<std::wstring> entries = GetTrackReport().Remarks2();
    ASSERT_EQ(entries.size(), 100u);
    // A stored entry has the form {pid:"event,time,data"}, and at most 100 are kept. Records past
    // that are dropped rather than replacing earlier ones.
    EXPECT_EQ(entries.front(), L"{0:\"e,t," + std::wstring(atLimit.size() - record(0).size(), L'x') + L"\"}");
    EXPECT_EQ(entries[1], L"{1:\"e,t,\"}");
    EXPECT_EQ(entries.back(), L"{99:\"e,t,\"}"); // the 101st record (100) was dropped
}

TEST_F(TrackReportTest, ServerHostAlwaysEndsWithASlash) {
    struct Case {
        std::wstring host;
        std::wstring expected;
    };
    // A trailing slash is added when missing, and an empty host falls back to
    // kDefaultReportServerHost.
    const Case cases[] = {
        {L"http://a.example.test", L"http://a.example.test/"},
        {L"http://b.example.test/api/", L"http://b.example.test/api/"},
        {L"", kDefaultReportServerHost},
    };
    for (const Case& c : cases) {
        SetReportServerHost(c.host);
        EXPECT_EQ(GetReportServerHost(), c.expected);
    }
}

// Four writers race a send, whose content is not checked because it depends on timing. After the
// joins, the second send sees everything: 4 threads times 50 distinct values gives 200 remarks,
// installer events are capped at 100, URLs collapse to three, and each thread's last value is 49.
TEST_F(TrackReportTest, WritersFromSeveralThreadsDuringASend) {
    Ready();
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                SetReportField("f" + std::to_string(t), i);
                AddRemark("r" + std::to_string(t), std::to_string(i), false);
                AddCdnAddress("10.0." + std::to_string(t) + ".1");
                AddCdnUrl("u" + std::to_string(i % 3));
                SetBindDownFailCode(t, i);
                AddInstallerEvent(L"{\"pid\":" + std::to_wstring(t) +
                                  L",\"event\":\"e\",\"time\":\"t\",\"data\":\"\"}");
            }
        });
    }
    SendTrackReport(false);
    for (std::thread& writer : writers) {
        writer.join();
    }
    SendTrackReport(false);
    EXPECT_EQ(GetTrackReport().Remarks1().size(), 200u);
    EXPECT_EQ(GetTrackReport().Remarks2().size(), 100u);
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 2u);
    const CBody last(reports.back().body);
    EXPECT_EQ(last.Text("cdniplist"), "10.0.0.1,10.0.1.1,10.0.2.1,10.0.3.1");
    EXPECT_EQ(last.Text("cdnurllist"), "u0,u1,u2");
    EXPECT_EQ(last.Text("binddownfail"), "0,49;1,49;2,49;3,49");
    EXPECT_EQ(last.Text("f3"), "49");
}

} // namespace
