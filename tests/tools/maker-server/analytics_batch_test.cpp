// Analytics batches as the maker server receives them: a real body (gzip level 9,
// base64, percent-encoding) decoded back to the very records, and bodies that are
// not batches refused with 400 and journaled with the reason.
#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include "net/base64.h"
#include "tests/support/maker_journal.h"
#include "tools/maker-server/maker_server.h"

namespace {

// Compresses text at level 9 with memory level 8. windowBits chooses the wrapper: 31 (15 plus 16)
// writes gzip, 15 writes a zlib wrapper and -15 writes raw deflate. The refusal test uses all
// three.
std::string Compress(const std::string& text, int windowBits) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst-case output size for this stream. The 32 spare bytes add slack,
    // so the single Z_FINISH call can end with Z_STREAM_END instead of needing a second pass.
    std::string out(deflateBound(&stream, text.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // total_out counts the bytes deflate wrote, so the string is cut down from the worst-case size
    // to the real compressed length.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Keeps letters, digits and "-._~" as they are and writes every other byte as "%" plus two
// uppercase hex digits. For example, '+' becomes %2B and '=' becomes %3D, so base64 text survives
// form decoding.
std::string PercentEncode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // The cast to unsigned char keeps isalnum's argument in range and makes bytes above 0x7F
        // split into two proper hex digits. Without it, those bytes would be negative chars.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            out.push_back(c);
        } else {
            out += {'%', hex[byte >> 4], hex[byte & 15]};
        }
    }
    return out;
}

// Builds the form body the "/sa" route reads: data_list carries the percent-encoded base64 of the
// compressed batch, and gzip=1 goes with it.
std::string BatchBody(const std::string& compressed) {
    return "data_list=" + PercentEncode(Base64Encode(compressed)) + "&gzip=1";
}

TEST(MakerAnalytics, JournalsEveryRecordOfABatch) {
    CMakerServer server;
    ASSERT_TRUE(server.Start()) << server.LastError();
    httplib::Client client(server.BaseUrl());
    // Records as the client writes them: byte-ordered keys, its escapes, UTF-8 left as it is.
    const std::vector<std::string> records = {
        "{\"distinct_id\":\"{5D1C-77G}\",\"event\":\"downloader_startup\",\"lib\":{\"$lib\":\"cpp\",\"$lib_method\":"
        "\"code\",\"$lib_version\":\"0.8\"},\"properties\":{\"$lib\":\"cpp\",\"$lib_version\":\"0.8\",\"oslang\":"
        "\"de\",\"title\":\"Quillmark "
        "\\\"Writer\\\"\\t\\u00e9\xc3\xa9\\\\\"},\"time\":1765584000123,\"type\":\"track\"}",
        "{\"distinct_id\":\"{5D1C-77G}\",\"event\":\"pop\",\"lib\":{},\"properties\":{\"n\":-42},\"time\":1,\"type\":"
        "\"track\"}",
    };
    // The batch is the two records joined as a JSON array. The journal's batchText must return
    // this string byte for byte.
    const std::string array = "[" + records[0] + "," + records[1] + "]";
    const httplib::Result result =
        client.Post("/sa?project=UA_Zel_Web", BatchBody(Compress(array, 31)), "application/x-www-form-urlencoded");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);

    std::vector<MakerJournalEntry> entries = ReadMakerJournal(server, "/sa");
    // Only one request was posted, so exactly one entry is journaled for the route. It holds both
    // records.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].batchText, array);
    ASSERT_EQ(entries[0].records.size(), 2u);
    // Reprinted by the journal's own printer: same members, same order, same values.
    CJsonDoc first(entries[0].records[0]);
    CJsonDoc properties;
    ASSERT_TRUE(first.Get("properties", properties));
    std::string title;
    ASSERT_TRUE(properties.Get("title", title));
    EXPECT_EQ(title, "Quillmark \"Writer\"\t\xc3\xa9\xc3\xa9\\");
    // The second record has no escapes, so its reprint must match the sent text exactly.
    EXPECT_EQ(entries[0].records[1], records[1]);
    std::string project;
    // The query string of the request is journaled as an object under "query".
    EXPECT_TRUE(entries[0].doc["query"].Get("project", project));
    EXPECT_EQ(project, "UA_Zel_Web");
}

TEST(MakerAnalytics, RefusesBodiesThatAreNotBatches) {
    CMakerServer server;
    ASSERT_TRUE(server.Start()) << server.LastError();
    httplib::Client client(server.BaseUrl());
    const std::string array = "[{\"event\":\"e\"}]";
    const std::string gzip = Compress(array, 31);
    // This is the correct data_list value. The malformed cases below are built by cutting it or by
    // changing a layer under it.
    const std::string encoded = PercentEncode(Base64Encode(gzip));
    struct Case {
        const char* name;
        std::string body;
        const char* error; // start of the journaled error
    };
    // Each case breaks one layer, from the form field through percent escapes, base64, the gzip
    // wrapper and the gzip length to the JSON itself. Cutting the last character and adding "%4"
    // leaves a '%' with only one hex digit before "&". The six bytes cut from the gzip member fall
    // inside its 8-byte CRC and length trailer. The error column is matched as a prefix only.
    const Case cases[] = {
        {"no data_list", "gzip=1", "no data_list"},
        {"broken escape", "data_list=" + encoded.substr(0, encoded.size() - 1) + "%4&gzip=1", "data_list: malformed"},
        {"base64 signs not encoded", "data_list=" + Base64Encode(std::string(60, '\xfb')) + "&gzip=1",
         "data_list: not"},
        {"zlib wrapper instead of gzip", BatchBody(Compress(array, 15)), "gzip:"},
        {"raw deflate", BatchBody(Compress(array, -15)), "gzip:"},
        {"truncated gzip", BatchBody(gzip.substr(0, gzip.size() - 6)), "gzip: truncated"},
        {"bytes after the gzip member", BatchBody(gzip + "xyz"), "gzip: bytes after"},
        {"not JSON", BatchBody(Compress("[{\"event\":", 31)), "the batch is not"},
        {"an object, not an array", BatchBody(Compress("{\"event\":\"e\"}", 31)), "the batch is not"},
    };
    for (const Case& c : cases) {
        const httplib::Result result = client.Post("/sa?project=p", c.body, "application/x-www-form-urlencoded");
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->status, 400) << c.name;
    }
    std::vector<MakerJournalEntry> entries = ReadMakerJournal(server, "/sa");
    // Each refused request makes one entry, in the order sent, so entries[i] lines up with
    // cases[i].
    ASSERT_EQ(entries.size(), std::size(cases));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string error;
        EXPECT_TRUE(entries[i].doc.Get("error", error)) << cases[i].name;
        // rfind with start position 0 can only match at the beginning, so a result of 0 means the
        // journaled error starts with the case's prefix.
        EXPECT_EQ(error.rfind(cases[i].error, 0), 0u) << cases[i].name << ": " << error;
        // A refused body must leave no half-decoded records in the journal.
        EXPECT_TRUE(entries[i].records.empty()) << cases[i].name;
    }
    // The same batch done right is accepted.
    const httplib::Result good = client.Post("/sa?project=p", BatchBody(gzip), "application/x-www-form-urlencoded");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->status, 200);
}

TEST(MakerAnalytics, RefusesABatchThatInflatesBeyondTheCap) {
    CMakerServer server;
    ASSERT_TRUE(server.Start()) << server.LastError();
    httplib::Client client(server.BaseUrl());
    // 20 MiB of blanks inside an array compress to a few KiB.
    const std::string huge = "[" + std::string(20 * 1024 * 1024, ' ') + "]";
    const httplib::Result result =
        client.Post("/sa?project=p", BatchBody(Compress(huge, 31)), "application/x-www-form-urlencoded");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 400);
    std::vector<MakerJournalEntry> entries = ReadMakerJournal(server, "/sa");
    ASSERT_EQ(entries.size(), 1u);
    std::string error;
    EXPECT_TRUE(entries[0].doc.Get("error", error));
    // Only the phrase "more than" is checked, so the exact cap can change without breaking the
    // test.
    EXPECT_NE(error.find("more than"), std::string::npos) << error;
}

} // namespace
