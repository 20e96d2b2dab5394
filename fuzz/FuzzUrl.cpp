// The fetcher's address splitting, on any address a page may hand it, and
// the request address made from the pieces. A port out of range is left to
// the transfer to refuse; nothing here may crash on it.

#include "fuzz/FuzzInput.h"
#include "net/RequestForm.h"
#include "net/UrlParts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Text address = BytesToText(Bytes(reinterpret_cast<const char*>(data), size));
    const Text host = UrlHostName(address);
    const int port = UrlPort(address);
    const Text object = UrlObjectName(address);
    FUZZ_CHECK(host.find('\0') == Text::npos && object.find('\0') == Text::npos);
    const std::string url = BuildRequestUrl(host, port, object);
    FUZZ_CHECK(url.rfind("http://", 0) == 0);
    return 0;
}
