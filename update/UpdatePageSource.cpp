/*
 * Turns an address into the update check's fetch callback, giving text or nothing.
 */
#include "update/UpdatePageSource.h"

#include "net/Fetch.h"
#include "net/SiteAddresses.h"

std::function<std::optional<Text>()> FetchUpdatePageFrom(const Text& pageAddress) {
    // Captured by copy, so the callback outlives the caller's address.
    return [pageAddress]() -> std::optional<Text> {
        std::optional<Bytes> page = FetchAnsweredPage(pageAddress, FetchKind::UpdatePage);
        if (!page)
            return std::nullopt;
        return BytesToText(*page);
    };
}

std::function<std::optional<Text>()> FetchUpdatePageFromSite() { return FetchUpdatePageFrom(UpdatePageAddress()); }
