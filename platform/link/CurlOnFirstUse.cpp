// libcurl for a program, loaded by the first call into it rather than by
// the dynamic linker at exec. Not part of any library: a program that wants
// it compiles this file as one of its own sources.
//
// libcurl brings some twenty libraries of its own (TLS, Kerberos, LDAP,
// SSH, IDN); mapping and relocating them all cost the window about 17 ms of
// CPU before it could show, for a library nothing uses until the first page
// is asked for, on a task, after the window is up, and a component call,
// a process of its own that mostly never calls libcurl at all, twice its
// time. A program links these
// definitions in place of libcurl's (with --as-needed the library then stays
// out of its needed list) and each one opens libcurl on first use and hands
// the call on. Where libcurl cannot be opened, every call fails as libcurl
// itself reports a failure, so a fetch ends as one that could not connect.
//
// Only what the fetcher calls is here: a call to any other curl function
// makes the linker name it, or brings libcurl back in at exec.

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

namespace {

void* Library() {
    static void* library = nullptr;
    static std::once_flag opened;
    std::call_once(opened, [] { library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL); });
    return library;
}

// libcurl's own definition of the function this stands for, or nullptr.
template <class Function>
Function* Real(const char* name) {
    void* library = Library();
    return library ? reinterpret_cast<Function*>(::dlsym(library, name)) : nullptr;
}

#define REAL(name) static auto* const real = Real<decltype(name)>(#name)

// Which argument an option number takes: libcurl reads it with va_arg as
// the type its range names, so it is read and passed on as that type.
enum class OptionArgument { Long, Pointer, Function, Offset };

OptionArgument ArgumentOf(int option) {
    if (option < CURLOPTTYPE_OBJECTPOINT)
        return OptionArgument::Long;
    if (option < CURLOPTTYPE_FUNCTIONPOINT)
        return OptionArgument::Pointer;
    if (option < CURLOPTTYPE_OFF_T)
        return OptionArgument::Function;
    if (option < CURLOPTTYPE_BLOB)
        return OptionArgument::Offset;
    return OptionArgument::Pointer;
}

using AnyFunction = void (*)();

template <class Handle, class Option, class Result>
Result SetOption(Result (*real)(Handle*, Option, ...), Handle* handle, Option option, va_list arguments,
                 Result failure) {
    if (!real)
        return failure;
    switch (ArgumentOf(static_cast<int>(option))) {
        case OptionArgument::Long: return real(handle, option, va_arg(arguments, long));
        case OptionArgument::Pointer: return real(handle, option, va_arg(arguments, void*));
        case OptionArgument::Function: return real(handle, option, va_arg(arguments, AnyFunction));
        case OptionArgument::Offset: return real(handle, option, va_arg(arguments, curl_off_t));
    }
    return failure;
}

}  // namespace

// Hidden: libcurl's own calls between its functions must never land here.
#pragma GCC visibility push(hidden)

extern "C" {

CURLcode curl_global_init(long flags) {
    REAL(curl_global_init);
    return real ? real(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    REAL(curl_easy_init);
    return real ? real() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
    REAL(curl_easy_cleanup);
    if (real)
        real(handle);
}

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    REAL(curl_easy_setopt);
    va_list arguments;
    va_start(arguments, option);
    const CURLcode result = SetOption(real, handle, option, arguments, CURLE_FAILED_INIT);
    va_end(arguments);
    return result;
}

// Every kind of information is written through the one pointer given.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    REAL(curl_easy_getinfo);
    if (!real)
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, info);
    void* target = va_arg(arguments, void*);
    va_end(arguments);
    return real(handle, info, target);
}

CURLcode curl_easy_pause(CURL* handle, int bitmask) {
    REAL(curl_easy_pause);
    return real ? real(handle, bitmask) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
    REAL(curl_easy_strerror);
    return real ? real(code) : "libcurl.so.4 could not be loaded";
}

time_t curl_getdate(const char* date, const time_t* unused) {
    REAL(curl_getdate);
    return real ? real(date, unused) : -1;
}

CURLM* curl_multi_init() {
    REAL(curl_multi_init);
    return real ? real() : nullptr;
}

CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option, ...) {
    REAL(curl_multi_setopt);
    va_list arguments;
    va_start(arguments, option);
    const CURLMcode result = SetOption(real, multi, option, arguments, CURLM_INTERNAL_ERROR);
    va_end(arguments);
    return result;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
    REAL(curl_multi_add_handle);
    return real ? real(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
    REAL(curl_multi_remove_handle);
    return real ? real(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    REAL(curl_multi_perform);
    return real ? real(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int count, int timeoutMs, int* ready) {
    REAL(curl_multi_poll);
    return real ? real(multi, extra, count, timeoutMs, ready) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
    REAL(curl_multi_wakeup);
    return real ? real(multi) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
    REAL(curl_multi_info_read);
    return real ? real(multi, left) : nullptr;
}

CURLSH* curl_share_init() {
    REAL(curl_share_init);
    return real ? real() : nullptr;
}

// CURLSHOPT_SHARE and _UNSHARE take an int, the lock functions a function,
// the user data a pointer.
CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
    REAL(curl_share_setopt);
    if (!real)
        return CURLSHE_NOT_BUILT_IN;
    va_list arguments;
    va_start(arguments, option);
    CURLSHcode result = CURLSHE_BAD_OPTION;
    switch (option) {
        case CURLSHOPT_SHARE:
        case CURLSHOPT_UNSHARE: result = real(share, option, va_arg(arguments, int)); break;
        case CURLSHOPT_LOCKFUNC:
        case CURLSHOPT_UNLOCKFUNC: result = real(share, option, va_arg(arguments, AnyFunction)); break;
        default: result = real(share, option, va_arg(arguments, void*)); break;
    }
    va_end(arguments);
    return result;
}

CURLU* curl_url() {
    REAL(curl_url);
    return real ? real() : nullptr;
}

void curl_url_cleanup(CURLU* url) {
    REAL(curl_url_cleanup);
    if (real)
        real(url);
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags) {
    REAL(curl_url_set);
    return real ? real(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** content, unsigned int flags) {
    REAL(curl_url_get);
    return real ? real(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

void curl_free(void* pointer) {
    REAL(curl_free);
    if (real)
        real(pointer);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    REAL(curl_slist_append);
    return real ? real(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    REAL(curl_slist_free_all);
    if (real)
        real(list);
}

}  // extern "C"

#pragma GCC visibility pop
