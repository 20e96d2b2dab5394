#pragma once
// Splitting an address the way a request is aimed: host, port and object, as
// the fetch builds its first request from them.

#include "text/Text.h"

Text UrlHostName(const Text& address);
int UrlPort(const Text& address);
Text UrlObjectName(const Text& address);
