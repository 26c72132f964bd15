// The maker server placeholder of the test build's product document: only a
// loopback base replaces it, every occurrence, and nothing else of the text.
#include "config/maker_placeholder.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"

namespace {

TEST(MakerPlaceholder, OnlyALoopbackBaseWithAPortIsTaken) {
    struct Case {
        const char* base;
        bool taken;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8470", true},
        {"http://127.0.0.1:1", true},
        {"http://127.0.0.1:65535", true},
        {"http://127.0.0.1:65536", false},
        {"http://127.0.0.1:0", false},
        {"http://127.0.0.1:08470", false},
        {"http://127.0.0.1:", false},
        {"http://127.0.0.1", false},
        {"http://127.0.0.1:8470/", false},
        {"http://127.0.0.1:8470/path", false},
        {"http://127.0.0.1:8470@maker.example", false},
        {"http://127.0.0.1:84 70", false},
        {"http://127.0.0.1:-1", false},
        {"http://127.0.0.1:999999", false},
        {"https://127.0.0.1:8470", false},
        {"http://127.0.0.2:8470", false},
        {"http://localhost:8470", false},
        {"http://maker.example:8470", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsLoopbackMakerBase(c.base), c.taken) << c.base;
        const std::string document = std::string("<ServerHost>") + kMakerPlaceholder + "/</ServerHost>";
        const std::string filled = FillMakerPlaceholder(document, c.base);
        EXPECT_EQ(filled, c.taken ? "<ServerHost>" + std::string(c.base) + "/</ServerHost>" : document) << c.base;
    }
}

TEST(MakerPlaceholder, EveryOccurrenceIsReplacedAndTheRestKept) {
    const std::string p = kMakerPlaceholder;
    const std::string document = p + "/a;" + p + p + "/b @ZEL_E2E_MAKER x" + p;
    EXPECT_EQ(FillMakerPlaceholder(document, "http://127.0.0.1:9"),
              "http://127.0.0.1:9/a;http://127.0.0.1:9http://127.0.0.1:9/b @ZEL_E2E_MAKER xhttp://127.0.0.1:9");

    // The variable of test builds; a document without the placeholder never changes.
    CScopedEnv maker("ZEL_E2E_MAKER", "http://127.0.0.1:4242");
    EXPECT_EQ(FillMakerPlaceholderFromTestSeam(p + "/x"), "http://127.0.0.1:4242/x");
    EXPECT_EQ(FillMakerPlaceholderFromTestSeam("http://127.0.0.1:8470/x"), "http://127.0.0.1:8470/x");
    CScopedEnv other("ZEL_E2E_MAKER", "http://maker.example:80");
    EXPECT_EQ(FillMakerPlaceholderFromTestSeam(p + "/x"), p + "/x");
}

} // namespace
