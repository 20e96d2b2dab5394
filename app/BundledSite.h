#pragma once
// The bundled site for one run of the program. Started from its menu entry,
// the program goes to the site's built-in loopback address, where nothing
// runs unless someone started the site there: the program then starts the
// copy of the site installed beside it on that address for the run, and
// stops it when the run ends. An address given in MOCHUAN_SITE_BASE, or any
// address off this computer, is left to the user.

#include <sys/types.h>

#include "text/Text.h"

// The port to start the bundled site on for the site address in use: that
// of the built-in address when it is the one in use and lies on loopback;
// 0 otherwise.
int BundledSitePort(const Text& siteBase, const Text& builtInSiteBase);

// Starts the site program beside this one when BundledSitePort names a port
// nothing listens on, and waits until it listens there (at most 5 s). Its
// process id, or 0 when none was started. The site ends with the program
// however the program ends; StopBundledSite ends it at once.
pid_t StartBundledSiteWhereNeeded();
void StopBundledSite(pid_t site);
