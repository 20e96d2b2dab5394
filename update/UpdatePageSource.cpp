#include "update/UpdatePageSource.h"

#include "net/Fetch.h"
#include "net/SiteAddresses.h"

std::function<Text()> FetchUpdatePageFromSite() {
    return [] { return FetchPageText(UpdatePageAddress(), FetchKind::UpdatePage); };
}
