#include "net/UrlParts.h"

namespace {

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
    return ToLower(colon == -1 ? hostPart : TextLeft(hostPart, colon - 1));
}

int UrlPort(const Text& address) {
    const Text hostPart = UrlHostPart(address);
    const int colon = FindText(hostPart, ":");
    return TextToInt(colon == -1 ? Text("80") : TextMid(hostPart, colon + 1, TextLength(hostPart)));
}

Text UrlObjectName(const Text& address) {
    // The host is looked for after the scheme: searched from the very start, a
    // host such as "h" or "http" would be found inside "http://" itself and the
    // object would wrongly begin with "//".
    const int searchFrom = HasHttpScheme(address) ? TextLength(SchemePrefix()) + 1 : 1;
    const int host = FindText(address, UrlHostName(address), searchFrom, true);
    const int slash = FindText(address, "/", host);
    if (slash == -1)
        return "/";
    return TextMid(address, slash, TextLength(address));
}
