#include "net/Fetch.h"
#include "net/SiteAddresses.h"
#include "update/UpdateCheck.h"

// Kept apart from the check itself so that the check links without the
// fetcher.
std::function<Text()> FetchUpdatePageFromSite()
{
    return [] { return FetchPageText(UpdatePageAddress(), FetchKind::UpdatePage); };
}
