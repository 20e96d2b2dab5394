#pragma once
// Splitting an address: the fetch's own rules for the site's addresses, and
// libcurl's reading of any other address a connection is made to.

#include <optional>
#include <string>

#include "text/Text.h"

// The site's addresses are split by the fetch's rules below, which its links
// rely on (an address without a scheme is a host and a path; any scheme but
// http:// is not one). The host, port and object the fetch's first request
// goes to.
Text UrlHostName(const Text& address);
int UrlPort(const Text& address);
Text UrlObjectName(const Text& address);

// An address as libcurl reads it when it connects: scheme and host in lower
// case (an IPv6 host in brackets, "[::1]"), the port it names or its
// scheme's default (0 for a scheme without one), and whether it carries user
// info ("a@", which a reader not splitting as libcurl does takes for the
// host). Nothing when libcurl takes it for no address, or cannot be loaded.
// A check of where a connection goes reads the address with this, so it
// never disagrees with the client.
struct AddressParts {
    std::string scheme;
    std::string host;
    int port = 0;
    bool userInfo = false;
};
std::optional<AddressParts> ReadAddressParts(const std::string& address);

// Whether the address's server is this computer: its host (after any
// scheme and user info) is localhost, a 127.0.0.0/8 address written as four
// numbers, or [::1]. Case does not matter. The one test of this for every
// part of the program that trusts a local server more than another.
bool IsAddressOnThisComputer(const std::string& address);
