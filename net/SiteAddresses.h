#pragma once
// Addresses of the video site and of the update page. Each has a default
// compiled in, and an environment variable overrides it for the run, so a
// mirror, a test or a second copy of the bundled site can sit on any port:
//   MOCHUAN_SITE_BASE            e.g. http://127.0.0.1:8086
//   MOCHUAN_UPDATE_PAGE_ADDRESS  the update page's full address (UTF-8)
// The environment is read on the first call; the value then stays for the run.

#include <optional>

#include "text/Text.h"

// "http://" + host (+ ":" + port), no trailing slash.
const Text& SiteBase();
// The site address compiled in, whatever the environment says.
Text BuiltInSiteBase();
// The update page, its Chinese path segment in GBK bytes.
const Text& UpdatePageAddress();

// Someone else's program listens where the bundled site should serve: for
// the rest of the run no request goes to the site address's host and port
// (nothing that listener sends is read or kept), and the list says the port
// is taken.
void SetSitePortTaken(bool taken);
bool IsSitePortTaken();
// Whether the address goes to the host and port of the site address in use.
bool IsOnSiteAddress(const Text& address);

// An override as the environment gives it (UTF-8), made into the GBK address
// to use: nothing when it is unset, empty, or no http address with a host and without
// blanks and control characters. A site base loses its trailing slashes.
std::optional<Text> ReadSiteBaseOverride(const char* value);
std::optional<Text> ReadUpdatePageOverride(const char* value);
