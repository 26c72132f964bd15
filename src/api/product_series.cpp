// The product series post.
#include "api/product_series.h"

#include "api/api_answer.h"
#include "api/base_reporter.h"
#include "api/maker_api.h"
#include "common/simple_log.h"

std::string ProductSeriesBody(const std::string& productId, const std::string& clientSerial) {
    // A product id such as "1234" goes in as the bare number 1234, while the serial goes through
    // JsonQuoted.
    return "{\"product_id\":" + std::to_string(DecimalNumber(productId)) +
           ", \"client_sign\":" + JsonQuoted(clientSerial) + "}";
}

bool PostProductSeries(const std::string& productId, const std::string& clientSerial) {
    // The fixed "1.1.1" is the version sent with the token request, not the installer's own
    // version.
    const std::string token = RequestReporterToken(productId, clientSerial, "1.1.1");
    const std::vector<std::string> headers = {"Content-Type: application/json",
                                              HeaderLine("Authorization", "Bearer " + token)};
    // There is no switch warning here; only the final answer's code is logged below.
    const std::string answer =
        PostWithHostRule("/v1/product/series", headers, ProductSeriesBody(productId, clientSerial), false);
    if (AnswerCode(answer) != 0) {
        Log(1, "[ERROR] post info failed! result=[%s].", answer.c_str());
        return false;
    }
    Log(3, "[INFO] post info ok.");
    return true;
}
