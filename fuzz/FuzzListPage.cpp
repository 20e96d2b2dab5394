// A list page as the site might send it: any bytes.

#include "catalogue/ListPageReader.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Bytes page(reinterpret_cast<const char*>(data), size);
    const ListPage read = ReadListPage(page);
    for (const ListItem& item : read.items) {
        FUZZ_CHECK(item.title.find('\0') == Text::npos);
        FUZZ_CHECK(item.detailAddress.find('\0') == Text::npos);
    }
    const Text label = ComposePageLabel(read.pageSummary, read.pageCount, static_cast<int>(read.items.size()));
    (void)ComposePagingLabel(read.pageSummary, read.pageCount);
    // What the paging buttons make of it.
    const PagingState state{read.pageCount, read.pageCount, read.section.substr(0, 64)};
    (void)StepToNextPage(state);
    (void)StepToPreviousPage(state);
    (void)label;
    return 0;
}
