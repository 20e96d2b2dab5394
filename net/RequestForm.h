#pragma once
// The parts of a request that FetchPage fixes before anything is sent: the
// method, the header text and the target handed to libcurl.

#include <string>
#include <vector>

#include "text/Text.h"

// "POST" in any mix of case stays as written; anything else becomes "GET".
Text NormaliseRequestMethod(const Text& method);

// The header text with the default Accept, Referer and Accept-Language lines
// added where their names are missing, and for a POST with a body the
// Content-Type and Content-Length lines.
Text CompleteRequestHeaders(const Text& headers, const Text& address, const Text& method, const Text& body);

// The header text cut into its lines (without "\r\n"), each in the form
// libcurl sends unchanged.
std::vector<std::string> SplitRequestHeaderLines(const Text& headers);

// The object name with the bytes libcurl refuses in a target (spaces, control
// bytes) and the bytes of double-byte characters written as %XX escapes.
Text EscapeObjectName(const Text& objectName);

// "http://host:port" + object; port 0 stands for 80.
std::string BuildRequestUrl(const Text& host, int port, const Text& objectName);
