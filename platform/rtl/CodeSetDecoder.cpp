#include "CodeSetDecoder.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <string>

namespace rtl {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// "UTF-8", "utf8" and the like all name the same set.
std::string Canonical(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return out;
}

bool DecodesAsUtf8(std::string_view codeSet) {
  // An unconfigured locale (C, POSIX) reports ASCII. Files and arguments on
  // such machines are UTF-8 nonetheless, and ASCII is a subset of it.
  const std::string name = Canonical(codeSet);
  return name.empty() || name == "UTF8" || name == "ANSIX3.41968" || name == "ASCII" || name == "USASCII";
}

class Converter {
 public:
  explicit Converter(const std::string& from) : cd_(iconv_open("UTF-16LE", from.c_str())) {}
  ~Converter() {
    if (Valid()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  String Convert(std::string_view bytes) {
    String out;
    out.reserve(bytes.size());
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char buffer[4096];
    while (inLeft > 0) {
      char* next = buffer;
      std::size_t outLeft = sizeof buffer;
      const std::size_t result = iconv(cd_, &in, &inLeft, &next, &outLeft);
      const int error = result == static_cast<std::size_t>(-1) ? errno : 0;
      Append(out, buffer, static_cast<std::size_t>(next - buffer));
      if (error == 0 || error == E2BIG) continue;
      out.push_back(kReplacement);
      if (error != EILSEQ && error != EINVAL) break;
      // An undefined byte, or a sequence cut off at the end: replace one
      // byte and go on with the next.
      ++in;
      --inLeft;
    }
    return out;
  }

 private:
  static void Append(String& out, const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i + 1 < count; i += 2) {
      out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
  }

  iconv_t cd_;
};

}  // namespace

String DecodeCodeSet(std::string_view bytes, std::string_view codeSet) {
  if (DecodesAsUtf8(codeSet)) return FromUtf8(bytes);
  Converter converter{std::string(codeSet)};
  if (!converter.Valid()) return FromUtf8(bytes);
  return converter.Convert(bytes);
}

}  // namespace rtl
