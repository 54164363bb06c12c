/*
 * Turns each requested address into an absolute http or https address, with curl's URL handles
 * doing the parsing and the relative resolution. Resolve copies the previous handle when the new
 * address has no scheme, so a relative address resolves against the last one, and an empty address
 * against its folder. The new handle replaces last_ only after the result and origin are read, so
 * an exception leaves the base unchanged.
 */
#include "TIdAddressResolver.h"

#include <curl/curl.h>

#include <memory>

#include "IdExceptions.h"
#include "TIdURI.h"

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;

void Check(CURLUcode code) {
  if (code != CURLUE_OK) throw EIdInvalidURL(u"Invalid URL: " + rtl::FromUtf8(curl_url_strerror(code)));
}

UrlPtr NewUrl() {
  UrlPtr url(curl_url());
  if (!url) throw EIdInvalidURL(u"Invalid URL: out of memory");
  return url;
}

// An empty address names the folder of the last one, not the last one itself.
std::string Part(CURLU* url, CURLUPart part, unsigned int flags) {
  char* text = nullptr;
  Check(curl_url_get(url, part, &text, flags));
  // curl allocates the text, so it is copied into the string before curl_free releases it.
  std::string result(text);
  curl_free(text);
  return result;
}

void ReduceToFolder(CURLU* url) {
  char* path = nullptr;
  Check(curl_url_get(url, CURLUPART_PATH, &path, 0));
  std::string folder(path);
  curl_free(path);
  // Keeps everything up to and including the last slash, so /a/b/c.html becomes /a/b/.
  folder.erase(folder.rfind('/') + 1);
  Check(curl_url_set(url, CURLUPART_PATH, folder.c_str(), 0));
  // Passing null clears the part, so the folder keeps no query or fragment of the last address.
  Check(curl_url_set(url, CURLUPART_QUERY, nullptr, 0));
  Check(curl_url_set(url, CURLUPART_FRAGMENT, nullptr, 0));
}

}  // namespace

TIdAddressResolver::~TIdAddressResolver() { curl_url_cleanup(last_); }

std::string TIdAddressResolver::Resolve(const String& address) {
  const String normalised = net::NormaliseAddress(address);
  const std::string text = rtl::ToUtf8(normalised);
  const String scheme = net::AddressScheme(normalised);

  UrlPtr next;
  if (!scheme.empty()) {
    if (scheme != u"http" && scheme != u"https") throw EIdUnknownProtocol();
    next = NewUrl();
    Check(curl_url_set(next.get(), CURLUPART_URL, text.c_str(), 0));
  } else if (last_ != nullptr) {
    next.reset(curl_url_dup(last_));
    if (!next) throw EIdInvalidURL(u"Invalid URL: out of memory");
    if (text.empty()) {
      ReduceToFolder(next.get());
    } else {
      // Setting a URL on a handle that already holds one makes curl resolve it relative to that
      // one.
      Check(curl_url_set(next.get(), CURLUPART_URL, text.c_str(), 0));
    }
  } else if (text.rfind("//", 0) == 0) {
    // A server without a scheme: plain HTTP is the only sensible reading.
    next = NewUrl();
    Check(curl_url_set(next.get(), CURLUPART_URL, ("http:" + text).c_str(), 0));
  } else {
    throw EIdUnknownProtocol();
  }

  std::string result = Part(next.get(), CURLUPART_URL, 0);
  origin_ = Part(next.get(), CURLUPART_SCHEME, 0) + "://" + Part(next.get(), CURLUPART_HOST, 0) + ":" +
            Part(next.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  curl_url_cleanup(last_);
  last_ = next.release();
  return result;
}
