// Certificates that network tests generate for themselves with openssl: a CA, a
// server certificate it signed for 127.0.0.1, and an unrelated self-signed one.
#pragma once

#include <string>

struct TestCertificates {
    std::string caFile;         // trust this (ZEL_CA_BUNDLE) to accept the server
    std::string serverCertFile; // signed by the CA, for IP 127.0.0.1 and localhost
    std::string serverKeyFile;
    std::string selfSignedCertFile; // no CA vouches for it
    std::string selfSignedKeyFile;
};

// Made once per process in the sandbox (ZEL_ROOT) and reused; aborts the test
// program when openssl is missing, since every HTTPS test would be meaningless.
const TestCertificates& GetTestCertificates();
