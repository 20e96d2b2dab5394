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
