/*
 * Splits addresses two ways: by hand with the Text helpers for the fetch's host, port and object,
 * and through libcurl's URL parser for scheme, host, port and user info. A loopback test reads the
 * authority by hand. The three fetch splitters all start from UrlHostPart, so they agree on where
 * the host ends.
 */
#include "net/UrlParts.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <string>

namespace {

// Lets unique_ptr free the CURLU handle with curl_url_cleanup, so every early return in
// ReadAddressParts releases it.
struct UrlHandleCloser {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// One part of the parsed address; nothing when it has none.
std::optional<std::string> UrlPart(CURLU* url, CURLUPart part, unsigned int flags = 0) {
    char* value = nullptr;
    // An absent part comes back as an error code. A present part's text is allocated by libcurl,
    // copied, then freed with curl_free.
    if (curl_url_get(url, part, &value, flags) != CURLUE_OK || value == nullptr)
        return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}

// Only ASCII A-Z are lowered and other bytes pass unchanged, so no locale changes the result.
std::string LowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

const Text& SchemePrefix() {
    static const Text prefix = "http://";
    return prefix;
}

bool HasHttpScheme(const Text& address) {
    return CompareText(TextLeft(address, TextLength(SchemePrefix())), SchemePrefix(), false) == 0;
}

// The text between the scheme (when there is one) and the first "/" after it:
// host, optional colon and port.
Text UrlHostPart(const Text& address) {
    if (HasHttpScheme(address)) {
        const int from = TextLength(SchemePrefix()) + 1;
        const int slash = FindText(address, "/", from);
        if (slash == -1)
            return TextMid(address, from, TextLength(address));
        return TextMid(address, from, slash - from);
    }
    const int slash = FindText(address, "/");
    if (slash == -1)
        return address;
    return TextLeft(address, slash - 1);
}

}  // namespace

Text UrlHostName(const Text& address) {
    const Text hostPart = UrlHostPart(address);
    const int colon = FindText(hostPart, ":");
    // The host ends before the first colon: "a.com:81" gives "a.com".
    return ToLower(colon == -1 ? hostPart : TextLeft(hostPart, colon - 1));
}

int UrlPort(const Text& address) {
    const Text hostPart = UrlHostPart(address);
    const int colon = FindText(hostPart, ":");
    // Without a colon the http default 80 is used. Otherwise the text after the colon is read, so
    // "a.com:81" gives 81.
    return TextToInt(colon == -1 ? Text("80") : TextMid(hostPart, colon + 1, TextLength(hostPart)));
}

Text UrlObjectName(const Text& address) {
    // The host is looked for after the scheme: searched from the very start, a
    // host such as "h" or "http" would be found inside "http://" itself and the
    // object would wrongly begin with "//".
    const int searchFrom = HasHttpScheme(address) ? TextLength(SchemePrefix()) + 1 : 1;
    const int host = FindText(address, UrlHostName(address), searchFrom, true);
    // The slash is searched from where the host was found. With none the object is "/"; otherwise
    // it runs to the end, query included.
    const int slash = FindText(address, "/", host);
    if (slash == -1)
        return "/";
    return TextMid(address, slash, TextLength(address));
}

std::optional<AddressParts> ReadAddressParts(const std::string& address) {
    const std::unique_ptr<CURLU, UrlHandleCloser> url(curl_url());
    // A scheme libcurl was built without is still read, so a check never
    // mistakes it for a scheme-less host.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    const std::optional<std::string> scheme = UrlPart(url.get(), CURLUPART_SCHEME);
    const std::optional<std::string> host = UrlPart(url.get(), CURLUPART_HOST);
    if (!scheme || !host)
        return std::nullopt;
    AddressParts parts{
        LowerCase(*scheme), LowerCase(*host), 0,
        UrlPart(url.get(), CURLUPART_USER).has_value() || UrlPart(url.get(), CURLUPART_PASSWORD).has_value()};
    // CURLU_DEFAULT_PORT supplies the scheme's default when none is written. If the digits do not
    // parse, from_chars leaves the port at 0.
    if (const std::optional<std::string> port = UrlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT))
        std::from_chars(port->data(), port->data() + port->size(), parts.port);
    return parts;
}

namespace {

bool IsLoopbackIPv4(const std::string& host) {
    int parts = 0;
    size_t at = 0;
    while (at <= host.size()) {
        const size_t dot = std::min(host.find('.', at), host.size());
        const std::string part = host.substr(at, dot - at);
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(part) > 255)
            return false;
        if (++parts == 1 && part != "127")
            return false;
        at = dot + 1;
    }
    return parts == 4;
}

}  // namespace

bool IsAddressOnThisComputer(const std::string& address) {
    const size_t scheme = address.find("://");
    const size_t from = scheme == std::string::npos ? 0 : scheme + 3;
    // With no "/", "?" or "#", find_first_of gives npos and substr takes the rest.
    std::string authority = address.substr(from, address.find_first_of("/?#", from) - from);
    if (const size_t at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1);
    authority = LowerCase(authority);
    if (authority == "[::1]" || authority.starts_with("[::1]:"))
        return true;
    // The port is cut at the first colon: "localhost:8080" tests "localhost".
    const std::string host = authority.substr(0, authority.find(':'));
    return host == "localhost" || IsLoopbackIPv4(host);
}
