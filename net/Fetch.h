#pragma once
// HTTP requests with the fixed browser identity and default header lines.
// Every failure gives the empty result.
//
// Every transfer runs over one process-wide set of kept-alive HTTP/1.1
// connections (no pipelining), so a page and its pictures, and the fetches of
// every thread, reuse the connections earlier fetches opened.
//
// Limits of one transfer (their figures are in net/FetchSettings.cpp and
// net/TransferThread.cpp):
// - connecting: 18 s;
// - idle: 18 s without a byte received or sent, counted once the connection
//   stands;
// - speed floor: the whole link to the transfer's host below 128 bytes a
//   second over 30 s, once the transfer has run that long;
// - whole transfer, by kind: a page (a site page too) 120 s, a picture 60 s,
//   the update page 30 s, counted from when the transfer starts (a queued
//   picture waits uncounted) and charged as its share of the link to its
//   host (six pictures side by side each get six times the wall time). Past
//   it, a transfer that received at least its share of the speed floor over
//   the last 2 s goes on, up to four times the limit.
// A transfer ended by a limit or by a lost connection gives the bytes that
// had arrived (FetchAnsweredPage alone counts that as no page); a body over
// 64 MiB (a site page's or a picture's over 8 MiB)
// gives the empty result.
//
// Redirects are followed (at most 30) to http and https addresses only; the
// first request always goes out as http, built from the address as
// UrlHostName, UrlPort and UrlObjectName (net/UrlParts.h) read it. The
// settings every fetch shares are in net/FetchSettings.h. Cookies are kept in memory
// for the run of the program.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "net/FetchSettings.h"
#include "text/Text.h"

// method: in-out ("POST" in any case is sent as written, anything else as
//   "GET"); nullptr = empty.
// proxy: nullptr = the environment's proxy as libcurl reads it (http_proxy,
//   https_proxy or HTTPS_PROXY, all_proxy, no_proxy), except that addresses
//   on loopback (127.0.0.0/8, localhost, ::1) always connect directly;
//   otherwise an HTTP proxy "host:port" that carries every request.
// headers: in-out extra header lines ("...\r\n"); on return the full header
//   text that was sent. nullptr = empty.
// responseHeaders: nullptr = not asked for; otherwise the raw header block of
//   the final response ("\r\n" line ends), cut after its last whole line
//   within 1023 bytes.
// The result is the body collected until the transfer ended (see the limits
// above); an HTTP error status gives its page. The fetch counts as a page.
Bytes FetchPage(const Text& address, Text* method = nullptr, const Text* proxy = nullptr, Text* headers = nullptr,
                const Text& body = {}, Text* responseHeaders = nullptr);
// A plain GET of the given kind, through the response cache; unlike the
// form above it also accepts a gzip body (given decoded), as a browser does.
Bytes FetchPage(const Text& address, FetchKind kind);
// The same, with the body cut at its first zero byte.
Text FetchPageText(const Text& address, Text* method = nullptr, const Text* proxy = nullptr, Text* headers = nullptr,
                   const Text& body = {}, Text* responseHeaders = nullptr);
Text FetchPageText(const Text& address, FetchKind kind);

// A plain GET of the given kind for a caller that must tell the user when
// the site could not be reached: nothing when no page came (no connection,
// refused, no reply within the limits, a body cut short (shorter than its
// Content-Length, chunks without the last, a limit reached), an HTTP error
// status, a body over its limit, an empty body); otherwise the body, as FetchPage gives it, from
// the cache where HTTP allows.
std::optional<Bytes> FetchAnsweredPage(const Text& address, FetchKind kind);

// Fetches the addresses concurrently over the shared kept-alive connections
// as plain GETs of pictures (gzip accepted), at most FetchConnectionsPerHost()
// at once to one host. onFetched(index, body)
// runs on the calling thread as each fetch ends, in the order they end; a
// failed fetch gives the empty body, as FetchPage does. When onFetched returns
// false the rest are abandoned (no further calls). At giveUpAt the fetches
// still running are abandoned and each gets onFetched(index, {}).
void FetchPictures(const std::vector<Text>& addresses, const std::function<bool(size_t index, Bytes body)>& onFetched,
                   std::chrono::steady_clock::time_point giveUpAt);
