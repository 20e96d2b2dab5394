// A download-address page as the site might send it, and the Thunder links
// found in it decoded as the hand-off does.

#include "download/AddressPageReader.h"
#include "download/ThunderLink.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Bytes page(reinterpret_cast<const char*>(data), size);
    boost::regex addressRegex;
    const AddressPage read = ReadAddressPage(page, addressRegex);
    for (const AddressEntry& entry : read.entries) {
        FUZZ_CHECK(entry.title.find('\0') == Text::npos);
        (void)DecodeThunderAddress(entry.thunderLink);
    }
    return 0;
}
