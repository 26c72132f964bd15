// The providers the program installs at start-up.
#include "api/api_hooks.h"

#include "api/product_series.h"
#include "api/related_product_ids.h"
#include "common/installed_products.h"
#include "config/local_product_xml.h"
#include "platform/text_convert.h"

// Each provider converts its wide texts to UTF-8 before calling the maker API function. Installing
// again replaces the earlier providers.
void InstallMakerApiHooks() {
    SetRelatedProductIdsProvider([](int productId, const std::wstring& clientSign) {
        return GetRelationProductIds(productId, WideToUtf8(clientSign));
    });
    SetProductSeriesNotifier([](const std::wstring& productId, const std::wstring& clientSign) {
        PostProductSeries(WideToUtf8(productId), WideToUtf8(clientSign));
    });
}
