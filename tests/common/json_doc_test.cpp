// JSON document: parsing and printing rules, typed reads, adds and their error
// texts, member views, and hostile input (deep nesting, huge numbers, bad escapes).
#include "common/json_doc.h"
#include "platform/system_info.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

// Every parse error is this exact prefix followed by the input from the point where parsing
// stopped, so the prefix must match byte for byte.
const std::string kParseError = "prase json string error at ";

// The largest finite double in fixed notation with six decimals.
const std::string kMaxDouble =
    "17976931348623157081452742373170435679807056752584499659891747680315726078002853876058955"
    "86327668781715404589535143824642343213268894641827684675467035375169860499105765512820762"
    "45490090389328944075868508455133942304583236903222948165808559332123348274797826204144723"
    "168738177180919299881250404026184124858368.000000";

// Reserves the final size first; the inputs built below reach about 2 MiB.
std::string Repeat(const std::string& piece, size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

TEST(CJsonDocParse, PrintsParsedTextCompactly) {
    struct Case {
        std::string input;
        std::string printed;
    };
    const Case cases[] = {
        {R"({"code":0,"data":{"a":1}})", R"({"code":0,"data":{"a":1}})"},
        {" \t\r\n{ \"a\" : [ 1 , -2 ] ,\x01\"b\" : null , \"c\":true,\"d\":false}",
         R"({"a":[1,-2],"b":null,"c":true,"d":false})"},
        {"{} followed by other words", "{}"},
        {"[ ]", "[]"},
        {"{ }", "{}"},
        {"[[],{},[[]]]", "[[],{},[[]]]"},
        {R"({"a":1,"A":2})", R"({"a":1,"A":2})"},
        // Numbers: a fraction or a non-zero exponent makes a double, printed with six decimals.
        {"1.0", "1.000000"},
        {"10", "10"},
        {"1e0", "1"},
        {"1E+00", "1"},
        {"1e2", "100.000000"},
        {"10e-1", "1.000000"},
        {"2.5", "2.500000"},
        {"-12.5e-1", "-1.250000"},
        {"-0", "0"},
        {"-0.0", "-0.000000"},
        {"007", "7"},
        {"0.0000001", "0.000000"},
        {"2147483648", "2147483648"},
        {"-2147483649", "-2147483649"},
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        // Integers beyond 64 bits become doubles instead of wrapping.
        {"9223372036854775808", "9223372036854775808.000000"},
        {"18446744073709551616", "18446744073709551616.000000"},
        {"99999999999999999999999", "99999999999999991611392.000000"},
        {"-99999999999999999999999", "-99999999999999991611392.000000"},
        {"99999999999999999999999e0", "99999999999999991611392.000000"},
        // Beyond the double range: the largest finite double, or zero, keeping the sign.
        {"1e400", kMaxDouble},
        {"-1e400", "-" + kMaxDouble},
        {"1e99999999999999999999999", kMaxDouble},
        {"1" + std::string(400, '0') + ".5", kMaxDouble},
        {"0.000000000000000000001e-400", "0.000000"},
        {"1e-400", "0.000000"},
        {"-1e-400", "-0.000000"},
        {"0e99999999999999999999", "0.000000"},
        // A number is the longest text that fits the grammar; what follows is ignored.
        {"1.", "1"},
        {"1e", "1"},
        {"1e+", "1"},
        {"1.5.3", "1.500000"},
        {"nullx", "null"},
        // Strings: escapes, \u with surrogate pairs, dropped lone surrogates and code point 0.
        {R"(["a\"b\\c\/d\b\f\n\r\t\q"])", R"(["a\"b\\c/d\b\f\n\r\tq"])"},
        {R"("\u0041\u00e9\u20AC\ud83d\ude00")", "\"A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
        {R"("a\ud83db")", R"("ab")"},
        {R"("a\ud83d")", R"("a")"},
        {R"("a\ude00b")", R"("ab")"},
        {R"("\ude00\ud83d")", R"("")"},
        {R"("\ud83d\u0041")", R"("A")"},
        {R"("\ud83d\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
        {R"("x\u0000y")", R"("xy")"},
        {R"("\u0001\u001F")", R"("\u0001\u001f")"},
        {"\"\x01\x7f\"", "\"\\u0001\x7f\""},
        {"\"caf\xC3\xA9\"", "\"caf\xC3\xA9\""},
        // Invalid UTF-8 passes through as bytes.
        {"[\"\xFF\xC3(\xED\xA0\x80\"]", "[\"\xFF\xC3(\xED\xA0\x80\"]"},
        {"{\"k\xFE\":1}", "{\"k\xFE\":1}"},
        // The text ends at its first zero byte.
        {std::string("[1]\0garbage", 11), "[1]"},
    };
    // Each case is parsed, printed, and the printed text parsed again. The second print must match
    // the first, so printing is stable.
    for (const Case& c : cases) {
        CJsonDoc doc;
        ASSERT_TRUE(doc.Parse(c.input)) << c.input << " -> " << doc.LastError();
        EXPECT_EQ(doc.ToString(), c.printed) << c.input;
        CJsonDoc again(doc.ToString());
        EXPECT_EQ(again.ToString(), c.printed) << c.input;
    }
}

// The rest is empty when the input ran out, as in "[1,2" or an unclosed 100000-deep nest.
// Otherwise it starts at the first byte the grammar rejects: "[1 2]" stops at "2]" and "[1.]" at
// ".]". An embedded zero byte ends the text, so "[1,\0 2]" counts as unfinished.
TEST(CJsonDocParse, FailsWithTheRestOfTheInput) {
    struct Case {
        std::string input;
        std::string rest;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\n", ""},
        {"[1,2", ""},
        {"[1,2,", ""},
        {R"({"a":)", ""},
        {R"({"a")", ""},
        {R"({"a)", ""},
        {"[1,]", "]"},
        {R"({"a":1,})", "}"},
        {R"({"a" 1})", "1}"},
        {"{a:1}", "a:1}"},
        {"{1:1}", "1:1}"},
        {"[1 2]", "2]"},
        {R"({"a":1])", "]"},
        {"[1.]", ".]"},
        {"[1e]", "e]"},
        {"]", "]"},
        {"-", "-"},
        {"-x", "-x"},
        {"+1", "+1"},
        {".5", ".5"},
        {"nul", "nul"},
        {"True", "True"},
        {"'a'", "'a'"},
        {"\"abc", ""},
        {"[\"abc\\", "\\"},
        {R"(["\u12"])", R"(\u12"])"},
        {R"(["\uZZZZ"])", R"(\uZZZZ"])"},
        {R"(["\ud83d\u12"])", R"(\u12"])"},
        {std::string("[1,\0 2]", 7), ""},
        {Repeat("[", 100000), ""},
        {Repeat("{\"a\":", 100000) + "1", ""},
        {Repeat("[", 100000) + "x", "x"},
    };
    for (const Case& c : cases) {
        CJsonDoc doc;
        EXPECT_FALSE(doc.Parse(c.input)) << c.input;
        EXPECT_EQ(doc.LastError(), kParseError + c.rest) << c.input;
        // A failed parse leaves an empty document that prints as "".
        EXPECT_EQ(doc.ToString(), "") << c.input;
    }
}

// The constructor parses and records errors like Parse. A failed Parse on a document that already
// holds data clears it, so the earlier member "a" can no longer be read.
TEST(CJsonDocParse, ConstructionParsesAndFailureEmptiesTheDocument) {
    CJsonDoc bad("{bad");
    EXPECT_EQ(bad.ToString(), "");
    EXPECT_EQ(bad.LastError(), kParseError + "bad");

    CJsonDoc doc(R"({"a":1})");
    EXPECT_EQ(doc.LastError(), "");
    EXPECT_FALSE(doc.Parse("[1,"));
    EXPECT_EQ(doc.ToString(), "");
    int32_t value = 0;
    EXPECT_FALSE(doc.Get("a", value));
}

// A recursive parser, printer, copy or destructor would overflow the stack here.
TEST(CJsonDocParse, HandlesDeepNestingWithoutRecursion) {
    // With 100000 levels, each step of parse, print, copy, add and destruction must avoid
    // recursion.
    const size_t depth = 100000;
    const std::string arrays = Repeat("[", depth) + Repeat("]", depth);
    CJsonDoc doc;
    ASSERT_TRUE(doc.Parse(arrays));
    EXPECT_EQ(doc.ToString(), arrays);

    const std::string objects = Repeat("{\"a\":", depth) + "7" + Repeat("}", depth);
    ASSERT_TRUE(doc.Parse(objects));
    CJsonDoc copy;
    // Key lookup ignores case, so "A" finds "a". The copy is one level shallower than the source.
    ASSERT_TRUE(doc.Get("A", copy));
    EXPECT_EQ(copy.ToString(), Repeat("{\"a\":", depth - 1) + "7" + Repeat("}", depth - 1));

    CJsonDoc list;
    // Add with a document on an empty list makes it an array holding a copy of that document.
    ASSERT_TRUE(list.Add(copy));
    EXPECT_EQ(list.ToString(), "[" + copy.ToString() + "]");
}

// A hostile answer must not cost a tree of one node per byte before it is refused:
// the grammar is checked first with about one byte per open bracket.
TEST(CJsonDocParse, RefusesMalformedTextWithoutBuildingItsTree) {
    // Each input is 2 MiB (2 << 20 bytes) of text that looks valid until it ends.
    const size_t size = size_t(2) << 20;
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"open arrays", Repeat("[", size)},
        {"open objects", Repeat("{\"k\":", size / 5)},
        {"long list, bad end", "[" + Repeat("1,", size / 2) + "x]"},
    };
    for (const Case& c : cases) {
        // The peak only grows, so the difference measures the most memory the refused parse used.
        // Here the limit is 12 MiB, 6 bytes per input byte.
        const std::uint64_t before = GetPeakResidentBytes();
        ASSERT_GT(before, 0u);
        CJsonDoc doc;
        EXPECT_FALSE(doc.Parse(c.text)) << c.name;
        EXPECT_EQ(doc.ToString(), "") << c.name;
        // The tree alone would take more than 50 bytes per byte of text (100 MiB here).
        EXPECT_LT(GetPeakResidentBytes() - before, std::uint64_t(6) * size) << c.name;
    }
}

TEST(CJsonDocGet, ReadsMembersByKind) {
    const CJsonDoc doc(R"({"s":"text","i":-42,"d":-2.9,"big":1e30,"neg":-1e30,"wide":5000000000,)"
                       R"("low":-5000000000,"huge":99999999999999999999999,"inf":1e400,"min":-9223372036854775808,)"
                       R"("n":null,"t":true,"o":{"x":1},"a":[1],"dup":1,"DUP":2})");
    struct Case {
        const char* key;
        bool hasText;
        const char* text;
        bool hasInt;
        int32_t int32;
        int64_t int64;
        bool isNull;
    };
    constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
    constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
    // Lookup ignores case, and of "dup" and "DUP" the first one wins. Doubles truncate toward zero
    // (-2.9 reads as -2). Values clamp to the target type: 5000000000 reads as INT32_MAX into
    // int32 but exactly into int64, and 1e30 reads as each type's maximum. Null, bool, object and
    // array are neither text nor integer. IsNull is true only for null.
    const Case cases[] = {
        {"s", true, "text", false, 0, 0, false},
        {"S", true, "text", false, 0, 0, false},
        {"i", false, "", true, -42, -42, false},
        {"d", false, "", true, -2, -2, false},
        {"big", false, "", true, kMax32, kMax64, false},
        {"neg", false, "", true, kMin32, kMin64, false},
        {"wide", false, "", true, kMax32, 5000000000, false},
        {"low", false, "", true, kMin32, -5000000000, false},
        {"huge", false, "", true, kMax32, kMax64, false},
        {"INF", false, "", true, kMax32, kMax64, false},
        {"min", false, "", true, kMin32, kMin64, false},
        {"dup", false, "", true, 1, 1, false},
        {"Dup", false, "", true, 1, 1, false},
        {"n", false, "", false, 0, 0, true},
        {"t", false, "", false, 0, 0, false},
        {"o", false, "", false, 0, 0, false},
        {"a", false, "", false, 0, 0, false},
        {"missing", false, "", false, 0, 0, false},
        {"", false, "", false, 0, 0, false},
    };
    // Sentinels show that a failed read leaves its output untouched.
    for (const Case& c : cases) {
        std::string text = "unchanged";
        int32_t int32 = 99;
        int64_t int64 = 99;
        EXPECT_EQ(doc.Get(c.key, text), c.hasText) << c.key;
        EXPECT_EQ(text, c.hasText ? c.text : "unchanged") << c.key;
        EXPECT_EQ(doc.Get(c.key, int32), c.hasInt) << c.key;
        EXPECT_EQ(doc.Get(c.key, int64), c.hasInt) << c.key;
        EXPECT_EQ(int32, c.hasInt ? c.int32 : 99) << c.key;
        EXPECT_EQ(int64, c.hasInt ? c.int64 : 99) << c.key;
        EXPECT_EQ(doc.IsNull(c.key), c.isNull) << c.key;
    }
}

// For an empty, array, string or number root, every read fails without changing LastError, so a
// read failure never overwrites a parse error.
TEST(CJsonDocGet, ReadsFailOnRootsThatAreNotObjects) {
    for (const char* input : {"", "[\"a\",1,null]", "\"a\"", "5"}) {
        CJsonDoc doc(input);
        const std::string error = doc.LastError();
        std::string text;
        int32_t int32 = 0;
        int64_t int64 = 0;
        CJsonDoc copy;
        EXPECT_FALSE(doc.Get("a", text)) << input;
        EXPECT_FALSE(doc.Get("a", int32)) << input;
        EXPECT_FALSE(doc.Get("a", int64)) << input;
        EXPECT_FALSE(doc.Get("a", copy)) << input;
        EXPECT_FALSE(doc.IsNull("a")) << input;
        EXPECT_EQ(doc.LastError(), error) << input;
    }
}

// An object member cannot be read as text, but it can be copied into a document. There a double
// such as 1.5 prints with six decimals.
TEST(CJsonDocGet, AnswerWithCodeAndData) {
    const CJsonDoc answer(R"({"code":0,"data":{"access_token":"tok","expires":1.5}})");
    int32_t code = -1;
    ASSERT_TRUE(answer.Get("code", code));
    EXPECT_EQ(code, 0);
    std::string text;
    EXPECT_FALSE(answer.Get("data", text));
    CJsonDoc data;
    ASSERT_TRUE(answer.Get("data", data));
    ASSERT_TRUE(data.Get("access_token", text));
    EXPECT_EQ(text, "tok");
    EXPECT_EQ(data.ToString(), R"({"access_token":"tok","expires":1.500000})");
}

// The copy is the member's own tree: independent of the source, with full
// double precision (a trip through six-decimal text would round 0.9999999 up).
TEST(CJsonDocGet, CopiesMemberIntoItsOwnTree) {
    // The source is on the heap so it can be destroyed before the copy is read, showing the copy
    // holds no part of the source's tree.
    auto source = std::make_unique<CJsonDoc>(R"({"d":{"v":1234567.9999999,"s":"x"},"n":null})");
    CJsonDoc copy;
    // The target already holds [1]; the Get must replace it rather than merge into it.
    ASSERT_TRUE(copy.Parse("[1]"));
    ASSERT_TRUE(source->Get("D", copy));
    EXPECT_TRUE(copy.Add("added", 1));
    EXPECT_EQ(source->ToString(), R"({"d":{"v":1234568.000000,"s":"x"},"n":null})");
    source.reset();
    int64_t value = 0;
    ASSERT_TRUE(copy.Get("v", value));
    // Reading 1234567.9999999 as an integer truncates it to 1234567, even though it prints rounded
    // to 1234568.000000.
    EXPECT_EQ(value, 1234567);
    EXPECT_EQ(copy.ToString(), R"({"v":1234568.000000,"s":"x","added":1})");

    CJsonDoc nullCopy;
    ASSERT_TRUE(CJsonDoc(R"({"n":null})").Get("n", nullCopy));
    EXPECT_EQ(nullCopy.ToString(), "null");

    // Copying a member into the document that holds it replaces the document.
    CJsonDoc self(R"({"data":{"k":[1,2]}})");
    // Source and target are the same document: the member is copied out before the document is
    // replaced by it.
    ASSERT_TRUE(self.Get("data", self));
    EXPECT_EQ(self.ToString(), R"({"k":[1,2]})");
}

TEST(CJsonDocAdd, BuildsObjectsInInsertionOrder) {
    CJsonDoc doc;
    EXPECT_TRUE(doc.Add("n", 5));
    EXPECT_TRUE(doc.Add("s", std::string("t")));
    EXPECT_TRUE(doc.Add("wide", int64_t{-5000000000}));
    EXPECT_TRUE(doc.Add("min", std::numeric_limits<int32_t>::min()));
    EXPECT_TRUE(doc.AddEmptySubArray("files"));
    EXPECT_TRUE(doc.Add("q\"k\\", std::string("line\nx\x01\xC3\xA9/")));
    EXPECT_EQ(doc.ToString(), "{\"n\":5,\"s\":\"t\",\"wide\":-5000000000,\"min\":-2147483648,\"files\":[],"
                              "\"q\\\"k\\\\\":\"line\\nx\\u0001\xC3\xA9/\"}");
    EXPECT_EQ(doc.LastError(), "");
    CJsonDoc again(doc.ToString());
    EXPECT_EQ(again.ToString(), doc.ToString());
}

TEST(CJsonDocAdd, RefusesWithTheErrorText) {
    struct Case {
        const char* initial;
        std::function<bool(CJsonDoc&)> add;
        const char* error;
    };
    const CJsonDoc empty;
    const CJsonDoc element(R"({"x":1})");
    // A refused Add keeps the document as it was and sets LastError. Keyed adds need an object
    // root, and duplicate keys are found regardless of case. Adding a whole document needs an
    // array or an empty root, so {} and null refuse it. Appending an empty document fails with the
    // bare parse-error prefix.
    const Case cases[] = {
        {"[]", [](CJsonDoc& d) { return d.Add("k", std::string("v")); }, "not a json object! json array?"},
        {"[]", [](CJsonDoc& d) { return d.Add("k", 1); }, "not a json object! json array?"},
        {"[]", [](CJsonDoc& d) { return d.Add("k", int64_t{1}); }, "not a json object! json array?"},
        {"[]", [](CJsonDoc& d) { return d.AddEmptySubArray("k"); }, "not a json object! json array?"},
        {"\"text\"", [](CJsonDoc& d) { return d.Add("k", 1); }, "not a json object! json array?"},
        {"5", [](CJsonDoc& d) { return d.Add("k", 1); }, "not a json object! json array?"},
        {R"({"a":"x"})", [](CJsonDoc& d) { return d.Add("A", std::string("y")); }, "key exists!"},
        {R"({"a":"x"})", [](CJsonDoc& d) { return d.Add("a", 2); }, "key exists!"},
        {R"({"a":"x"})", [](CJsonDoc& d) { return d.AddEmptySubArray("a"); }, "key exists!"},
        {"{}", [&](CJsonDoc& d) { return d.Add(element); }, "not a json array! json object?"},
        {"null", [&](CJsonDoc& d) { return d.Add(element); }, "not a json array! json object?"},
        {"[]", [&](CJsonDoc& d) { return d.Add(empty); }, "prase json string error at "},
    };
    for (const Case& c : cases) {
        CJsonDoc doc(c.initial);
        const std::string before = doc.ToString();
        EXPECT_FALSE(c.add(doc)) << c.initial << " " << c.error;
        EXPECT_EQ(doc.LastError(), c.error) << c.initial;
        EXPECT_EQ(doc.ToString(), before) << c.initial << " " << c.error;
    }

    // "A" is refused because "a" exists, and reading "A" returns the first member's value.
    CJsonDoc first;
    ASSERT_TRUE(first.Add("a", std::string("x")));
    EXPECT_FALSE(first.Add("A", std::string("y")));
    std::string text;
    ASSERT_TRUE(first.Get("A", text));
    EXPECT_EQ(text, "x");
    EXPECT_EQ(first.ToString(), R"({"a":"x"})");
}

// Each element is copied when it is added. The later "late" member is absent from the list, and
// list.Add(list) appends the two-element list as it was at that moment.
TEST(CJsonDocAdd, AppendsCopiesOfElements) {
    CJsonDoc list;
    CJsonDoc element(R"({"id":1,"v":0.25})");
    ASSERT_TRUE(list.Add(element));
    ASSERT_TRUE(element.Add("late", 2));
    ASSERT_TRUE(list.Add(CJsonDoc("\"s\"")));
    ASSERT_TRUE(list.Add(list));
    EXPECT_EQ(list.ToString(), R"([{"id":1,"v":0.250000},"s",[{"id":1,"v":0.250000},"s"]])");

    // A member view as element: its member name is not carried along.
    CJsonDoc answer(R"({"data":{"name":"log.zip"}})");
    CJsonDoc files;
    // Only the member's value is appended; its key "data" is not carried along.
    ASSERT_TRUE(files.Add(answer["data"]));
    EXPECT_EQ(files.ToString(), R"([{"name":"log.zip"}])");
}

class CJsonDocView : public ::testing::Test {
protected:
    CJsonDoc doc_{R"({"files":[],"data":{"x":1}})"};
};

// operator[] returns the same cached view object for a key written in any case, and adds through
// it change the parent.
TEST_F(CJsonDocView, AddsThroughAViewChangeTheDocument) {
    CJsonDoc& files = doc_["files"];
    CJsonDoc& data = doc_["Data"];
    EXPECT_EQ(&doc_["FILES"], &files);
    EXPECT_EQ(&doc_["data"], &data);
    EXPECT_EQ(files.ToString(), "[]");

    // Views stay valid while the parent grows.
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(doc_.Add("k" + std::to_string(i), i));
    }
    ASSERT_TRUE(files.Add(CJsonDoc(R"({"id":7})")));
    ASSERT_TRUE(data.Add("y", std::string("z")));
    EXPECT_FALSE(data.Add("X", 2));
    EXPECT_EQ(data.LastError(), "key exists!");
    CJsonDoc& nested = data["y"];
    // y holds a string, so a keyed Add through its view is refused.
    EXPECT_FALSE(nested.Add("k", 1));
    EXPECT_EQ(nested.LastError(), "not a json object! json array?");

    std::string expected = R"({"files":[{"id":7}],"data":{"x":1,"y":"z"})";
    for (int i = 0; i < 100; ++i) {
        expected += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
    }
    EXPECT_EQ(doc_.ToString(), expected + "}");
    CJsonDoc copy;
    ASSERT_TRUE(doc_.Get("data", copy));
    EXPECT_EQ(copy.ToString(), R"({"x":1,"y":"z"})");
}

TEST_F(CJsonDocView, MissingMemberGivesADetachedCachedObject) {
    // A missing key gives an empty object that is not attached to the parent. Adds to it never
    // reach the parent's text.
    CJsonDoc& missing = doc_["none"];
    EXPECT_EQ(missing.ToString(), "{}");
    ASSERT_TRUE(missing.Add("k", 1));
    EXPECT_EQ(&doc_["NONE"], &missing);
    EXPECT_EQ(doc_["none"].ToString(), R"({"k":1})");
    EXPECT_EQ(doc_.ToString(), R"({"files":[],"data":{"x":1}})");

    // The cached view stays detached even after the member is added.
    ASSERT_TRUE(doc_.Add("none", 5));
    EXPECT_EQ(doc_["none"].ToString(), R"({"k":1})");

    // On an empty document the view can be filled, but the parent still prints as empty.
    CJsonDoc empty;
    ASSERT_TRUE(empty["a"].Add("b", 1));
    EXPECT_EQ(empty.ToString(), "");
}

TEST_F(CJsonDocView, ParsingAViewLeavesTheParentAlone) {
    CJsonDoc& data = doc_["data"];
    // Parsing through a view replaces only the view's own tree, so the parent's "data" member
    // keeps its old value.
    ASSERT_TRUE(data.Parse("[1]"));
    ASSERT_TRUE(data.Add(CJsonDoc("2")));
    EXPECT_EQ(data.ToString(), "[1,2]");
    EXPECT_EQ(doc_.ToString(), R"({"files":[],"data":{"x":1}})");

    // Parsing the parent drops its views and gives fresh ones.
    ASSERT_TRUE(doc_.Parse(R"({"data":"now text"})"));
    EXPECT_EQ(doc_["data"].ToString(), R"("now text")");
}

} // namespace
