// Certificate generation through the openssl command (started from an argv).
#include "tests/support/test_certificates.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <unistd.h>

#include "platform/child_process.h"
#include "tests/support/sandbox.h"

namespace {

void RunOpenssl(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    CChildProcess child;
    // A failed start, a non-zero exit, or an empty result from Wait within 60 seconds (mapped to
    // -1) all abort the program, naming the openssl subcommand in the message.
    if (!child.Start(argv) || child.Wait(60000).value_or(-1) != 0) {
        std::fprintf(stderr, "test certificates: openssl %s failed\n", args.empty() ? "" : args[0].c_str());
        std::abort();
    }
}

TestCertificates Generate() {
    const char* root = std::getenv("ZEL_ROOT");
    // The process id in the folder name keeps test programs that share one ZEL_ROOT (or /tmp when
    // it is unset) from overwriting each other's files.
    const std::string dir = std::string(root ? root : "/tmp") + "/test-certs-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    TestCertificates certs;
    certs.caFile = dir + "/ca.pem";
    certs.serverCertFile = dir + "/server.pem";
    certs.serverKeyFile = dir + "/server.key";
    certs.selfSignedCertFile = dir + "/self.pem";
    certs.selfSignedKeyFile = dir + "/self.key";
    const std::string caKey = dir + "/ca.key";
    const std::string csr = dir + "/server.csr";
    const std::string ext = dir + "/server.ext";
    WriteFileText(ext, "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    auto with = [&ec](std::vector<std::string> args) {
        // Inserts the EC key options after the first two arguments: {"req", "-new", "-keyout",
        // ...} becomes {"req", "-new", "-newkey", "ec", ..., "-nodes", "-keyout", ...}. Every
        // caller therefore starts with at least two arguments.
        args.insert(args.begin() + 2, ec.begin(), ec.end());
        return args;
    };
    // The order is needed: the CA key and certificate come first, then the server key and request,
    // then the CA signs that request. The self-signed pair does not depend on the others.
    RunOpenssl(with({"req", "-x509", "-keyout", caKey, "-out", certs.caFile, "-days", "3", "-subj",
                     "/CN=zel test CA"}));
    RunOpenssl(with({"req", "-new", "-keyout", certs.serverKeyFile, "-out", csr, "-subj", "/CN=127.0.0.1"}));
    RunOpenssl({"x509", "-req", "-in", csr, "-CA", certs.caFile, "-CAkey", caKey, "-CAcreateserial", "-out",
                certs.serverCertFile, "-days", "3", "-extfile", ext});
    RunOpenssl(with({"req", "-x509", "-keyout", certs.selfSignedKeyFile, "-out", certs.selfSignedCertFile, "-days",
                     "3", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}));
    return certs;
}

} // namespace

const TestCertificates& GetTestCertificates() {
    static std::once_flag once;
    static TestCertificates certs;
    // call_once makes concurrent first callers wait for a single generation, and every later call
    // returns the same paths.
    std::call_once(once, [] { certs = Generate(); });
    return certs;
}
