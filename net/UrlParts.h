#pragma once
// Splitting an address the way a request is aimed: host, port and object, as
// the fetch builds its first request from them.

#include <string>

#include "text/Text.h"

Text UrlHostName(const Text& address);
int UrlPort(const Text& address);
Text UrlObjectName(const Text& address);

// Whether the address's server is this computer: its host (after any
// scheme and user info) is localhost, a 127.0.0.0/8 address written as four
// numbers, or [::1]. Case does not matter. The one test of this for every
// part of the program that trusts a local server more than another.
bool IsAddressOnThisComputer(const std::string& address);
