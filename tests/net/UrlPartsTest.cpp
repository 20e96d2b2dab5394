#include <gtest/gtest.h>

#include "net/RequestForm.h"
#include "net/UrlParts.h"

namespace {

struct AddressCase {
    const char* address;
    const char* host;
    int port;
    const char* object;
};

class UrlParts : public ::testing::TestWithParam<AddressCase> {};

TEST_P(UrlParts, SplitsHostPortAndObject) {
    const AddressCase& c = GetParam();
    EXPECT_EQ(UrlHostName(c.address), c.host);
    EXPECT_EQ(UrlPort(c.address), c.port);
    EXPECT_EQ(UrlObjectName(c.address), c.object);
}

INSTANTIATE_TEST_SUITE_P(
    AddressForms, UrlParts,
    ::testing::Values(AddressCase{"HTTP://WWW.Example.COM:8080/list/1/7/?page=2&x=y", "www.example.com", 8080,
                                  "/list/1/7/?page=2&x=y"},
                      AddressCase{"http://Host.Example.com", "host.example.com", 80, "/"},
                      AddressCase{"http://host.example.com:8086", "host.example.com", 8086, "/"},
                      AddressCase{"host.example.com/a/b.html", "host.example.com", 80, "/a/b.html"},
                      AddressCase{"Host.Example.com", "host.example.com", 80, "/"},
                      AddressCase{"host:81/x", "host", 81, "/x"}, AddressCase{"http://host:/x", "host", 0, "/x"},
                      AddressCase{"http://host:abc/x", "host", 0, "/x"},
                      AddressCase{"https://host/x", "https", 0, "//host/x"},
                      AddressCase{"HtTp://host/a//b?c=/d", "host", 80, "/a//b?c=/d"},
                      // A host that also occurs inside the scheme is still looked for after it.
                      AddressCase{"http://h/x", "h", 80, "/x"}, AddressCase{"http://http/x", "http", 80, "/x"},
                      AddressCase{"/only/a/path", "", 80, "/only/a/path"}, AddressCase{"", "", 80, "/"}));

TEST(UrlParts, KeepsDoubleByteCharactersOfThePathUnchanged) {
    const std::string address = "http://127.0.0.1:8086/mk\xC7\xE0\xCA\xAF/blog/item/1.html?timeStamp=1";
    EXPECT_EQ(UrlObjectName(address), "/mk\xC7\xE0\xCA\xAF/blog/item/1.html?timeStamp=1");
    EXPECT_EQ(UrlHostName(address), "127.0.0.1");
}

// What a check of where a connection goes reads: the host and port libcurl
// connects to, whatever a hand split would have made of the text.
TEST(ReadAddressParts, ReadsWhereLibcurlConnects) {
    const struct {
        const char* address;
        const char* scheme;  // nullptr: no address
        const char* host;
        int port;
        bool userInfo;
    } cases[] = {
        {"http://127.0.0.1:6800/jsonrpc", "http", "127.0.0.1", 6800, false},
        {"HTTP://LocalHost/jsonrpc", "http", "localhost", 80, false},
        {"http://[::1]:6800/jsonrpc", "http", "[::1]", 6800, false},
        {"https://example.com/x", "https", "example.com", 443, false},
        {"http://evil.example@127.0.0.1:6800/", "http", "127.0.0.1", 6800, true},
        {"http://127.0.0.1@evil.example:6800/", "http", "evil.example", 6800, true},
        {"http://:pw@h/", "http", "h", 80, true},
        {"http://127.0.0.1:6800?x=@evil.example/", "http", "127.0.0.1", 6800, false},
        {"gopherx://h:7/x", "gopherx", "h", 7, false},
        {"http://127.0.0.1:99999/", nullptr, "", 0, false},
        {"http://", nullptr, "", 0, false},
        {"127.0.0.1:6800/jsonrpc", nullptr, "", 0, false},
        {"", nullptr, "", 0, false},
    };
    for (const auto& c : cases) {
        const std::optional<AddressParts> parts = ReadAddressParts(c.address);
        ASSERT_EQ(parts.has_value(), c.scheme != nullptr) << c.address;
        if (!parts)
            continue;
        EXPECT_EQ(parts->scheme, c.scheme) << c.address;
        EXPECT_EQ(parts->host, c.host) << c.address;
        EXPECT_EQ(parts->port, c.port) << c.address;
        EXPECT_EQ(parts->userInfo, c.userInfo) << c.address;
    }
}

TEST(RequestUrl, UsesPort80ForPortZeroAndEscapesWhatATargetCannotHold) {
    EXPECT_EQ(BuildRequestUrl("host", 0, "/x"), "http://host:80/x");
    EXPECT_EQ(BuildRequestUrl("host", 8086, "//host/x"), "http://host:8086//host/x");
    EXPECT_EQ(BuildRequestUrl("h", 80, "/mk\xC7\xE0/a b\t?q=%41"), "http://h:80/mk%C7%E0/a%20b%09?q=%41");
}

TEST(UrlParts, TellsAnAddressOnThisComputerFromAnyOther) {
    const struct {
        const char* address;
        bool local;
    } cases[] = {
        {"http://127.0.0.1:8086/list/", true},
        {"http://127.4.5.6/", true},
        {"HTTP://LocalHost:6800/jsonrpc", true},
        {"http://[::1]:6800/jsonrpc", true},
        {"https://user:pw@127.0.0.1/x", true},
        {"127.0.0.1:8086/x", true},
        {"http://localhost", true},
        {"http://127.0.0.1.example.com/", false},
        {"http://127.0.0.1@example.com/", false},
        {"http://example.com/?h=127.0.0.1", false},
        {"http://128.0.0.1/", false},
        {"http://127.0.0.256/", false},
        {"http://127.0.0/", false},
        {"http://[::2]/", false},
        {"http://localhost.example.com/", false},
        {"http://10.0.0.1/", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsAddressOnThisComputer(c.address), c.local) << c.address;
}

}  // namespace
