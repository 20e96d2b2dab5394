#include "net/SiteAddresses.h"

const Text& SiteBase()
{
    return Ansi(MOCHUAN_SITE_BASE);
}

const Text& UpdatePageAddress()
{
    return Ansi(MOCHUAN_UPDATE_PAGE_ADDRESS);
}
