#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "net/SiteAddresses.h"

namespace {

struct OverrideCase {
    const char* value;  // as the environment gives it, nullptr = unset
    std::optional<std::string> siteBase;
    std::optional<std::string> updatePage;  // UTF-8 of the GBK result
};

std::optional<std::string> AsUtf8(const std::optional<Text>& text) {
    if (!text)
        return std::nullopt;
    return AnsiToUtf8(*text);
}

TEST(SiteAddressOverride, TakesOnlyPlainHttpAddressesWithAHost) {
    const std::string update = "http://127.0.0.1:9/mk青石/blog/item/0123456789abcdef01234567.html?timeStamp=1";
    const OverrideCase cases[] = {
        {nullptr, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"http://127.0.0.1:28086", "http://127.0.0.1:28086", "http://127.0.0.1:28086"},
        {"HTTP://Mirror.example:80//", "HTTP://Mirror.example:80", "HTTP://Mirror.example:80//"},
        {"http://mirror.example/", "http://mirror.example", "http://mirror.example/"},
        {update.c_str(), update, update},
        // The fetcher splits plain http only; the rest would be sent elsewhere.
        {"https://mirror.example", std::nullopt, std::nullopt},
        {"ftp://mirror.example", std::nullopt, std::nullopt},
        {"mirror.example:8086", std::nullopt, std::nullopt},
        {"http://", std::nullopt, std::nullopt},
        {"http:///path", std::nullopt, std::nullopt},
        {"http://:8086", std::nullopt, std::nullopt},
        // Blanks and line breaks could split the request line.
        {"http://mirror.example/a b", std::nullopt, std::nullopt},
        {"http://mirror.example\r\nHost: x", std::nullopt, std::nullopt},
        {" http://mirror.example", std::nullopt, std::nullopt},
        // User info would make the host another than it reads as.
        {"http://127.0.0.1@evil.example", std::nullopt, std::nullopt},
        {"http://user:pw@mirror.example:80/x", std::nullopt, std::nullopt},
        {"http://mirror.example/a@b", "http://mirror.example/a@b", "http://mirror.example/a@b"},
    };
    for (const OverrideCase& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(AsUtf8(ReadSiteBaseOverride(c.value)), c.siteBase);
        EXPECT_EQ(AsUtf8(ReadUpdatePageOverride(c.value)), c.updatePage);
    }
    // The update page's Chinese travels as GBK bytes.
    EXPECT_EQ(*ReadUpdatePageOverride(update.c_str()), Utf8ToAnsi(update));
}

}  // namespace
