// Which other product ids count as the same product: asked of the maker's
// fallback host once per product id and kept for the rest of the process.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

class CRelatedProductIds {
public:
    // The cached list, else the server's answer (ids above 0, in order). Any
    // failure gives an empty list, which is not kept, so the next call asks again.
    std::vector<int> Get(int productId, const std::string& clientSerial);

    // The ids inside the answer's "data":[...] list: tokens between commas and
    // blanks that are decimal numbers above 0 within the int range, in order;
    // any other token is passed over. False (ids empty) when the answer does not
    // carry "code":0 (logged) or has no such list.
    static bool ParseAnswer(const std::string& answer, int productId, std::vector<int>& ids);

private:
    std::mutex lock_;
    std::map<int, std::vector<int>> cache_;
};

// The process's cache: what installed-product detection asks.
std::vector<int> GetRelationProductIds(int productId, const std::string& clientSerial);
