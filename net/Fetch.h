#pragma once
// One blocking HTTP request per call, with the fixed browser identity and
// default header lines. Every failure gives the empty result.

#include <functional>

#include "text/Text.h"

// method: in-out ("POST" in any case is sent as written, anything else as
//   "GET"); nullptr = empty.
// proxy: nullptr = direct connection; otherwise an HTTP proxy "host:port".
// headers: in-out extra header lines ("...\r\n"); on return the full header
//   text that was sent. nullptr = empty.
// responseHeaders: nullptr = not asked for; otherwise the raw header block of
//   the final response ("\r\n" line ends), cut after its last whole line
//   within 1023 bytes.
// The result is the body collected until the transfer ended: a connection
// lost mid-body or quiet for 18 s gives the bytes that had arrived, an HTTP
// error status gives its page. A body over 64 MiB gives the empty result.
Bytes FetchPage(const Text& address, Text* method = nullptr, const Text* proxy = nullptr,
                Text* headers = nullptr, const Text& body = {}, Text* responseHeaders = nullptr);
// The same, with the body cut at its first zero byte.
Text FetchPageText(const Text& address, Text* method = nullptr, const Text* proxy = nullptr,
                   Text* headers = nullptr, const Text& body = {}, Text* responseHeaders = nullptr);

// The browser identity every fetch sends as User-Agent.
Text FetchUserAgent();

Text UrlHostName(const Text& address);
int UrlPort(const Text& address);
Text UrlObjectName(const Text& address);

// Called on the fetching thread at least every 50 ms while a fetch waits; the
// program sets it to process pending GUI events when that thread is the GUI
// thread. Set once at start-up, before any fetch.
void SetFetchWaitHook(std::function<void()> hook);
