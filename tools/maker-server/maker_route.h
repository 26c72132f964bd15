// Which of the maker server's routes a request is for.
#pragma once

#include <string>

struct MakerRoute {
    enum class Kind {
        Runtime,    // GET the runtime document of a product
        Track,      // POST the end-of-run track report
        Analytics,  // POST a batch of analytics records
        Token,      // POST client credentials for an access token
        Upload,     // POST one file as the multipart part "file"
        ApiPost,    // POST a JSON body (log whitelist, log report, ticket, product series)
        Recovery,   // GET the retention offer
        Apply,      // POST the application for a retention offer
        Relation,   // GET the related product ids
        WebTrack,   // GET the product-web track id
        HttpDns,    // GET the addresses of a host name
        File,       // GET or HEAD a file of the data folder
        Unknown,    // nothing is served here (404)
        WrongMethod // a route that does not take this method (405)
    };
    Kind kind = Kind::Unknown;
    std::string key;         // route key for the scripted answers
    std::string param;       // the value in the path of Apply (offer id) and Relation (product id)
    bool authorised = false; // needs "Authorization: Bearer <issued token>"

    // The route of a request; path is the decoded request path.
    static MakerRoute Match(const std::string& method, const std::string& path);
};
