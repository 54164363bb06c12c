// libcurl and the libraries it brings (TLS, Kerberos, LDAP, SSH, ...) are
// loaded at the first request rather than at exec: mapping and relocating
// them took longer than showing the window. These definitions stand in for
// libcurl's own; each hands the call to the real one, loaded on first use.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <mutex>

namespace {

// The dlopen handle: null until first use, and null for good if loading failed, since the load is
// never retried.
std::atomic<void*> loaded{nullptr};

// call_once lets threads race on their first request while dlopen still runs only once.
void* Library() {
  static std::once_flag once;
  std::call_once(once, [] { loaded = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL); });
  return loaded;
}

// Freeing functions need no library when nothing was ever made by it.
bool Loaded() { return loaded != nullptr; }

// Null when the library did not load or lacks the symbol; the cast takes the exact pointer type of
// libcurl's own declaration.
template <class F>
F Real(const char* name) {
  void* handle = Library();
  return handle != nullptr ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
}

// A static local, so each wrapper looks its function up on its first call only, under the
// language's thread-safe static initialisation.
#define REAL(name) static const auto real = Real<decltype(&::name)>(#name)

}  // namespace

extern "C" {

// A missing library reads as libcurl's ordinary init failure.
CURLcode curl_global_init(long flags) {
  REAL(curl_global_init);
  return real != nullptr ? real(flags) : CURLE_FAILED_INIT;
}
CURL* curl_easy_init(void) {
  REAL(curl_easy_init);
  return real != nullptr ? real() : nullptr;
}
CURLM* curl_multi_init(void) {
  REAL(curl_multi_init);
  return real != nullptr ? real() : nullptr;
}
// A va_list cannot be passed on to the variadic real function, so the one argument is read with
// its true type first, which the option's number encodes: below 10000 a long (CURLOPT_TIMEOUT is
// 13), then pointers, from 30000 a curl_off_t, from 40000 a blob pointer.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  REAL(curl_easy_setopt);
  va_list args;
  va_start(args, option);
  CURLcode result = CURLE_FAILED_INIT;
  if (real != nullptr) {
    if (option < CURLOPTTYPE_OBJECTPOINT) {
      result = real(curl, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_OFF_T) {
      result = real(curl, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_BLOB) {
      result = real(curl, option, va_arg(args, curl_off_t));
    } else {
      result = real(curl, option, va_arg(args, void*));
    }
  }
  va_end(args);
  return result;
}
// Every info request takes a single pointer to where the answer goes, so it is forwarded as void*.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  REAL(curl_easy_getinfo);
  va_list args;
  va_start(args, info);
  void* target = va_arg(args, void*);
  va_end(args);
  return real != nullptr ? real(curl, info, target) : CURLE_FAILED_INIT;
}
// Without the library no handle can exist, so freeing never loads it.
void curl_easy_cleanup(CURL* curl) {
  if (curl == nullptr || !Loaded()) return;
  REAL(curl_easy_cleanup);
  real(curl);
}
// A fixed text keeps error reports readable when loading failed.
const char* curl_easy_strerror(CURLcode code) {
  REAL(curl_easy_strerror);
  return real != nullptr ? real(code) : "libcurl could not be loaded";
}
void curl_free(void* p) {
  if (p == nullptr || !Loaded()) return;
  REAL(curl_free);
  real(p);
}
CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
  REAL(curl_multi_add_handle);
  return real(multi, easy);
}
CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
  REAL(curl_multi_remove_handle);
  return real(multi, easy);
}
// Success is reported when there is nothing to clean up.
CURLMcode curl_multi_cleanup(CURLM* multi) {
  if (multi == nullptr || !Loaded()) return CURLM_OK;
  REAL(curl_multi_cleanup);
  return real(multi);
}
CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
  REAL(curl_multi_info_read);
  return real(multi, queued);
}
CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  REAL(curl_multi_perform);
  return real(multi, running);
}
CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra[], unsigned int count, int timeout, int* ret) {
  REAL(curl_multi_poll);
  return real(multi, extra, count, timeout, ret);
}
CURLMcode curl_multi_wakeup(CURLM* multi) {
  REAL(curl_multi_wakeup);
  return real(multi);
}
const char* curl_multi_strerror(CURLMcode code) {
  REAL(curl_multi_strerror);
  return real != nullptr ? real(code) : "libcurl could not be loaded";
}
// Null is libcurl's own failure result here, so callers' checks also cover a missing library.
struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
  REAL(curl_slist_append);
  return real != nullptr ? real(list, text) : nullptr;
}
void curl_slist_free_all(struct curl_slist* list) {
  if (list == nullptr || !Loaded()) return;
  REAL(curl_slist_free_all);
  real(list);
}
// Returns null, like a failed allocation, when the library is missing.
CURLU* curl_url(void) {
  REAL(curl_url);
  return real != nullptr ? real() : nullptr;
}
void curl_url_cleanup(CURLU* url) {
  if (url == nullptr || !Loaded()) return;
  REAL(curl_url_cleanup);
  real(url);
}
CURLU* curl_url_dup(CURLU* url) {
  REAL(curl_url_dup);
  return real(url);
}
CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** out, unsigned int flags) {
  REAL(curl_url_get);
  return real(url, part, out, flags);
}
CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
  REAL(curl_url_set);
  return real(url, part, text, flags);
}
const char* curl_url_strerror(CURLUcode code) {
  REAL(curl_url_strerror);
  return real != nullptr ? real(code) : "libcurl could not be loaded";
}

}  // extern "C"
