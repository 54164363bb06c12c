#include "CodePage.h"

#include <langinfo.h>

#include <string>

#include "CodeSetDecoder.h"

namespace rtl {

String DecodeLocale(std::string_view bytes) {
  // main() has set the locale before any file is read; the character set
  // does not change afterwards.
  static const std::string codeSet = nl_langinfo(CODESET);
  return DecodeCodeSet(bytes, codeSet);
}

}  // namespace rtl
