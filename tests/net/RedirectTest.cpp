// Redirects from the http address the program fetches to other schemes,
// against an https server whose certificate is made for this run.

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "FetchTestFixture.h"
#include "net/Fetch.h"
#include "net/FetchSettings.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/LoopbackSite.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

bool AddExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// A self-signed certificate for 127.0.0.1, valid for an hour around now.
Certificate MakeCertificate(EVP_PKEY* key) {
    Certificate certificate(X509_new());
    if (!certificate)
        return nullptr;
    X509* c = certificate.get();
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 3600);
    X509_set_pubkey(c, key);
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(c, name);
    if (!AddExtension(c, NID_basic_constraints, "critical,CA:TRUE") ||
        !AddExtension(c, NID_subject_key_identifier, "hash") ||
        !AddExtension(c, NID_subject_alt_name, "IP:127.0.0.1") || X509_sign(c, key, EVP_sha256()) == 0)
        return nullptr;
    return certificate;
}

bool WriteCertificate(X509* certificate, const fs::path& path) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    const bool written = PEM_write_X509(file, certificate) == 1;
    return std::fclose(file) == 0 && written;
}

class RedirectTest : public FetchTest {
protected:
    void SetUp() override {
        FetchTest::SetUp();
        folder_ = MakeTempFolder("mochuan-redirect");
        ASSERT_FALSE(folder_.empty());
        key_.reset(EVP_EC_gen("P-256"));
        ASSERT_TRUE(key_);
        certificate_ = MakeCertificate(key_.get());
        ASSERT_TRUE(certificate_);
        ASSERT_TRUE(WriteCertificate(certificate_.get(), CertificateFile()));

        auto tls = std::make_unique<httplib::SSLServer>(certificate_.get(), key_.get());
        ASSERT_TRUE(tls->is_valid());
        tls_ = std::make_unique<LoopbackSite>(std::move(tls));
        // One request per connection, so that stopping never waits for a
        // kept-alive connection to time out.
        tls_->Server().set_keep_alive_max_count(1);
        tls_->Server().Get("/secure", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("over tls", "text/plain");
        });
        ASSERT_TRUE(tls_->Start());
        tlsPort_ = tls_->Port();
    }
    void TearDown() override {
        tls_.reset();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        FetchTest::TearDown();
    }

    fs::path CertificateFile() const { return folder_ / "certificate.pem"; }

    fs::path folder_;
    Key key_;
    Certificate certificate_;
    std::unique_ptr<LoopbackSite> tls_;
    int tlsPort_ = 0;
};

// In Location, "{tls}" stands for the https server's port and "{file}" for a
// local file holding "local secret".
struct RedirectCase {
    const char* name;
    std::string location;
    bool trustTheCertificate;
    std::string expected;
};

class RedirectTarget : public RedirectTest, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(RedirectTarget, FollowsToHttpsWithTheCertificateCheckedAndToNothingElse) {
    const RedirectCase& c = GetParam();
    const fs::path secret = folder_ / "secret.txt";
    std::ofstream(secret) << "local secret";
    std::string location = c.location;
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"{tls}", std::to_string(tlsPort_)}, {"{file}", secret.string()}})
        if (const auto at = location.find(key); at != std::string::npos)
            location.replace(at, key.size(), value);
    if (c.trustTheCertificate)
        SetFetchCaFileForTesting(CertificateFile().string());

    LoopbackServer http([&](int fd, const ReceivedRequest&) {
        SendAll(fd, HttpResponse("HTTP/1.1 302 Found", "moved", "Location: " + location + "\r\n"));
    });
    EXPECT_EQ(FetchPage(http.Address("/old")), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RedirectTarget,
    ::testing::Values(RedirectCase{"HttpsWithATrustedCertificate", "https://127.0.0.1:{tls}/secure", true, "over tls"},
                      RedirectCase{"HttpsWithAnUntrustedCertificate", "https://127.0.0.1:{tls}/secure", false, ""},
                      RedirectCase{"LocalFile", "file://{file}", true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
