// Fuzz target for the JSON document: any bytes either fail to parse with the
// parse error text, or print to a text that parses back and prints the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/json_doc.h"

namespace {

void Fail(const char* what, const std::string& a, const std::string& b) {
    std::fprintf(stderr, "%s\nfirst:  %s\nsecond: %s\n", what, a.c_str(), b.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    CJsonDoc doc;
    if (!doc.Parse(input)) {
        if (doc.LastError().rfind("prase json string error at ", 0) != 0 || doc.ToString() != "") {
            Fail("failed parse left content or a wrong error", doc.LastError(), doc.ToString());
        }
        return 0;
    }
    const std::string printed = doc.ToString();
    CJsonDoc again;
    if (!again.Parse(printed)) {
        Fail("printed text does not parse", printed, again.LastError());
    }
    if (again.ToString() != printed) {
        Fail("print(parse(print(x))) differs from print(x)", printed, again.ToString());
    }

    // Copies through an array element and a member read must print the same tree.
    CJsonDoc list;
    if (!list.Add(doc) || list.ToString() != "[" + printed + "]") {
        Fail("array element copy differs", printed, list.ToString());
    }
    CJsonDoc wrapped("{\"m\":" + printed + "}");
    CJsonDoc member;
    if (!wrapped.Get("M", member) || member.ToString() != printed) {
        Fail("member copy differs", printed, member.ToString());
    }
    return 0;
}
