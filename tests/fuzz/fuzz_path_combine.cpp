// Joins a folder and a file name, both from outside (the settings, the save
// dialog, the name the server suggests), and checks the joining rules.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Exceptions.h"
#include "FuzzCheck.h"
#include "String.h"
#include "TPath.h"

namespace {

bool HasControl(const String& text) {
  for (char16_t c : text) {
    if (c < 32) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Folder and name are separated by the first NUL; without one the name is empty.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t split = bytes.find('\0');
  const String path1 = rtl::FromUtf8(bytes.substr(0, split));
  const String path2 = split == std::string_view::npos ? String() : rtl::FromUtf8(bytes.substr(split + 1));

  bool raises = false;
  String expected;
  if (path1.empty()) {
    expected = path2;
  } else if (path2.empty()) {
    expected = path1;
  } else if (HasControl(path1) || HasControl(path2)) {
    raises = true;
  } else if (path2.front() == u'/') {
    expected = path2;
  } else if (path1.back() == u'/') {
    expected = path1 + path2;
  } else {
    expected = path1 + u'/' + path2;
  }

  String result;
  try {
    result = TPath::Combine(path1, path2);
  } catch (const EArgumentException& e) {
    if (!raises) fuzz::Fail("a valid pair of paths was refused", expected, e.Message());
    if (e.Message() != u"Invalid characters in path") {
      fuzz::Fail("wrong message for a control character", u"Invalid characters in path", e.Message());
    }
    return 0;
  }
  if (raises) fuzz::Fail("a control character in a path was accepted", String(), result);
  if (result != expected) fuzz::Fail("the joined path differs from the rules", expected, result);
  return 0;
}
