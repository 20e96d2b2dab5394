// Used only while the program's own fetcher is not in the build: a plain GET
// that gives the body of a 200 answer and the empty result otherwise.

#include <curl/curl.h>

#include "net/Fetch.h"

namespace {

size_t AppendBody(char* data, size_t size, size_t count, void* body) {
    static_cast<Bytes*>(body)->append(data, size * count);
    return size * count;
}

}  // namespace

Bytes FetchPage(const Text& address, Text*, const Text*, Text*, const Text&, Text*) {
    CURL* curl = curl_easy_init();
    if (!curl) return {};
    Bytes body;
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    long status = 0;
    if (curl_easy_perform(curl) != CURLE_OK) body.clear();
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return status == 200 ? body : Bytes();
}
