// The fetcher's address splitting, on any address a page may hand it.

#include "fuzz/FuzzInput.h"
#include "net/Fetch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Text address = BytesToText(Bytes(reinterpret_cast<const char*>(data), size));
    const Text host = UrlHostName(address);
    const int port = UrlPort(address);
    const Text object = UrlObjectName(address);
    FUZZ_CHECK(host.find('\0') == Text::npos && object.find('\0') == Text::npos);
    FUZZ_CHECK(port >= 0 && port <= 65535);
    return 0;
}
