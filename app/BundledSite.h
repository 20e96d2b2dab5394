#pragma once
// The bundled site for the program's copies. Started from its menu entry,
// the program goes to the site's built-in loopback address, where nothing
// runs unless someone started the site there: the first copy then starts
// the copy of the site installed beside it, which serves while any copy of
// the program runs or any download from it is unfinished (each holds a use
// mark, platform/UseMarks.h) and ends after that. A copy ending never stops
// a site another copy or a download still uses.
//
// A listener already on that address is taken for the site only when the
// kernel shows it to be the site this user's copies recorded in the private
// runtime folder: someone else's program there is never asked for a page.
// An address given in MOCHUAN_SITE_BASE other than the built-in one, or any
// address off this computer, is left to the user.

#include "platform/UseMarks.h"
#include "text/Text.h"

// The port to start the bundled site on for the site address in use: that
// of the built-in address when it is the one in use and lies on loopback;
// 0 otherwise.
int BundledSitePort(const Text& siteBase, const Text& builtInSiteBase);

enum class BundledSiteState {
    LeftToUser,   // not the built-in loopback address: whatever answers there
    Serving,      // the user's bundled site serves there (found or started)
    PortTaken,    // someone else's program listens there
    Unavailable,  // none runs and none could be started
};

struct BundledSiteUse {
    BundledSiteState state = BundledSiteState::LeftToUser;
    int port = 0;
    // Held for as long as the copy runs: the site serves while it is.
    UseMark mark;
};

// Finds the bundled site on port, or starts the site program at `program`
// there and waits until it listens (at most 5 s), holding a use mark for it
// either way.
BundledSiteUse UseBundledSiteOn(int port, const std::string& program);

// The same for the site address in use and the site program installed
// beside this one. For another address on this computer it only holds a
// mark for a site serving there while used (state LeftToUser).
BundledSiteUse UseBundledSite();
