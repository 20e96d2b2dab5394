/*
 * Works out, once per run, the site base address and the update page address, each from its
 * environment variable when the value passes IsUsableAddress, else from the built-in value. Also
 * holds a shared flag for the site port and tells whether an address has the site's host and port.
 */
#include "net/SiteAddresses.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string_view>

#include "net/UrlParts.h"

namespace {

// An http address with a host, and nothing a request line could be split by.
bool IsUsableAddress(std::string_view value) {
    // The fetcher splits plain http addresses only, as the site has them.
    if (!StartsWithNoCase(value, "http://"))
        return false;
    const std::string_view rest = value.substr(7);
    if (rest.empty() || rest.front() == '/' || rest.front() == ':')
        return false;
    // User info ("http://a@b") would make the host something else than it
    // reads as.
    if (rest.substr(0, rest.find_first_of("/?#")).find('@') != std::string_view::npos)
        return false;
    // Scans the whole value, scheme included: any space, control byte or DEL rejects it.
    for (unsigned char c : value) {
        if (c <= 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

std::atomic<bool> sitePortTaken{false};

Text Chosen(std::optional<Text> overridden, const char* compiled) { return overridden ? *overridden : Ansi(compiled); }

}  // namespace

std::optional<Text> ReadSiteBaseOverride(const char* value) {
    if (!value)
        return std::nullopt;
    std::string_view base(value);
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    if (!IsUsableAddress(base))
        return std::nullopt;
    return Utf8ToAnsi(std::string(base));
}

std::optional<Text> ReadUpdatePageOverride(const char* value) {
    if (!value || !IsUsableAddress(value))
        return std::nullopt;
    return Utf8ToAnsi(value);
}

Text BuiltInSiteBase() { return Ansi(MOCHUAN_SITE_BASE); }

const Text& SiteBase() {
    // The static is set on the first call, so later changes to the variable have no effect.
    static const Text base = Chosen(ReadSiteBaseOverride(std::getenv("MOCHUAN_SITE_BASE")), MOCHUAN_SITE_BASE);
    return base;
}

const Text& UpdatePageAddress() {
    static const Text address = Chosen(ReadUpdatePageOverride(std::getenv("MOCHUAN_UPDATE_PAGE_ADDRESS")),
                                       MOCHUAN_UPDATE_PAGE_ADDRESS);
    return address;
}

void SetSitePortTaken(bool taken) { sitePortTaken = taken; }

bool IsSitePortTaken() { return sitePortTaken; }

bool IsOnSiteAddress(const Text& address) {
    const Text& base = SiteBase();
    const Text host = UrlHostName(address);
    const Text siteHost = UrlHostName(base);
    // Lowers ASCII letters only; bytes from 0x80 up, as in double-byte text, must match exactly.
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    return std::equal(host.begin(), host.end(), siteHost.begin(), siteHost.end(),
                      [&](unsigned char a, unsigned char b) { return lower(a) == lower(b); }) &&
           UrlPort(address) == UrlPort(base);
}
