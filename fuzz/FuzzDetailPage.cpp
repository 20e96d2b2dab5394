// A detail page as the site might send it. The first argument is the
// page's own address (a series page when it holds "tv"), the rest the page.

#include "detail/DetailPageReader.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t zero = input.find('\0');
    const Text address(input.substr(0, zero == std::string_view::npos ? 0 : zero));
    const Bytes page(zero == std::string_view::npos ? input : input.substr(zero + 1));
    const Text pageText = BytesToText(page);

    const Text block = CutDetailBlock(pageText);
    FUZZ_CHECK(pageText.find(block) != Text::npos);
    (void)CutPosterAddress(block);
    boost::regex detailRegex;
    const DetailFields fields = ReadDetailFields(pageText, block, address, detailRegex);
    (void)IsFormatOffered(fields.address3gp, fields.linkTitle3gp);
    (void)ComposeInfoText(fields);
    (void)FilterCharacters(pageText.substr(0, 256), true, true, true, true);
    (void)FilterCharacters(pageText.substr(0, 256), true, false, true, false);
    return 0;
}
