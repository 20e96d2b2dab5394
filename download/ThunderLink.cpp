/*
 * Unwraps a Thunder link: strict Base64 decoding of its body, then the text between the "AA" and
 * "ZZ" markers.
 */
#include "download/ThunderLink.h"

#include "platform/Base64.h"

Text DecodeThunderAddress(const Text& link) {
    const Text body = TextMid(link, 11, 1000);
    const Text text = BytesToText(DecodeBase64Strict(body));
    return TextBetween(text, "AA", "ZZ");
}
