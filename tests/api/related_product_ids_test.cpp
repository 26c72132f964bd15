// Reading the related product ids out of the answer text.
#include "api/related_product_ids.h"

#include <gtest/gtest.h>

namespace {

TEST(RelatedProductIdsParseTest, IdsAboveZeroInOrder) {
    struct Case {
        const char* answer;
        bool found;
        std::vector<int> ids;
    };
    const Case cases[] = {
        {R"({"code":0,"data":[101, 0,202 ,  303]})", true, {101, 202, 303}},
        {R"({"code":0,"data":[]})", true, {}},
        {R"({"code":0,"msg":"ok","data":[7]})", true, {7}},
        {R"({"code":0,"data":[-5,"9",1.5,42,99999999999,2147483647]})", true, {42, 2147483647}},
        {R"({"code": 0,"data":[1]})", false, {}}, // the code is looked for as written
        {R"({"code":3,"data":[1]})", false, {}},
        {R"({"code":0,"data":{"ids":[1]}})", false, {}},
        {R"({"code":0,"data":[1,2)", false, {}}, // no closing bracket
        {"garbage", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        std::vector<int> ids = {999};
        EXPECT_EQ(CRelatedProductIds::ParseAnswer(c.answer, 5, ids), c.found);
        EXPECT_EQ(ids, c.ids);
    }
}

} // namespace
