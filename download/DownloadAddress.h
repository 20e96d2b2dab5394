#pragma once
// The one rule for a plain download address, kept by the hand-off before a
// component sees an address and by the components before aria2 does.

#include <string>
#include <string_view>

// http://, https:// or ftp:// (letters in any case) with something after it,
// without blanks or control bytes, at most 4096 bytes. Anything else could be
// read by a component or aria2 as an option (a leading "-") or split into
// several arguments, so it is never passed on.
bool IsDownloadAddress(std::string_view address);

// The address with its scheme in lower case ("HTTP://x" gives "http://x"),
// as aria2 takes it.
std::string LowerCaseScheme(std::string_view address);

// The address's last path part, as it stands (escapes and all): what follows
// the last "/" after the scheme, before any query or fragment; empty when
// the address has no path. File names are made from it and kept in the
// store, so it reads every address as it always has.
std::string_view AddressLastPathPart(std::string_view address);
