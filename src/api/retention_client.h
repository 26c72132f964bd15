// The retention offer: before the download the maker is asked whether it has an
// offer for a user who closes the installer early, and an offer that needs an
// e-mail address is applied for. Neither request falls back to the second host.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class RetentionClient {
public:
    // The product version sent when the server runtime configuration has none.
    static constexpr char kDefaultProductVersion[] = "4.0.5.0";

    // Stores the identity, asks for the offer with a fresh token and, on an answer
    // with code 0, takes its id, type, title and content ("data": null leaves the
    // offer as it was). True when the answer's code is 0. version: the
    // installer's own three-part version, sent as the "version" query value.
    bool QueryRetention(int productId, const std::string& productVersion, const std::string& clientSerial,
                        const std::string& version);

    // Applies for the current offer with the address the user typed; the answer's
    // code (-1 when it has none), 0 on success.
    int ApplyRetention(const std::string& email);

    // The offer: 0 none, 1 value offer, 2 benefits offer (asks for an e-mail address).
    int OfferType() const;
    std::int64_t OfferId() const;
    std::string Title() const;
    std::string Content() const;

    // The code of the last ApplyRetention made for the window (0 success, -1 none yet).
    void SetApplyResult(int code);
    int ApplyResult() const;

    // A token from the primary host only; empty when the answer's code is not 0
    // or it has no "data".
    std::string RequestRetentionToken();
    // Appends X-Client-Sn, X-Client-Type, X-App-Key, X-Prod-Id, X-Lang and
    // X-Prod-Ver (an empty product version is sent as kDefaultProductVersion).
    void BuildRetentionHeaders(std::vector<std::string>& headers);

private:
    mutable std::mutex lock_;
    std::string version_;
    std::string clientSerial_;
    int productId_ = 0;
    std::string productVersion_;
    std::string language_ = "zh-cn";
    int offerType_ = 0;
    std::int64_t offerId_ = 0;
    std::string title_;
    std::string content_;
    int applyResult_ = -1;
};

// The install manager's query before the download: client serial =
// GetOrCreateClientSign(productBrand), product id = productId read as a decimal
// number, product version = the server runtime configuration's version, version =
// the installer's own version in three parts. The client's QueryRetention answer.
bool QueryRedeem(RetentionClient& client, const std::wstring& productId, const std::wstring& productBrand,
                 const std::wstring& serverVersion, const std::wstring& ownVersion);
