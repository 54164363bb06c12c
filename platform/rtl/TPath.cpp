#include "TPath.h"

#include <fstream>
#include <optional>
#include <string>

#include "Environment.h"
#include "Exceptions.h"

namespace {

bool HasControlCharacter(const String& text) {
  for (char16_t c : text) {
    if (c < 0x20) return true;
  }
  return false;
}

// Reads one value of a user-dirs.dirs file. The file is written for the shell
// (xdg-user-dirs-update quotes the value and escapes with "\"), and a value is
// either absolute or starts with $HOME. Anything else is not a folder we can
// use, so it counts as missing.
std::optional<std::string> ParseUserDir(const std::string& line, const std::string& key, const std::string& home) {
  std::size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line.compare(i, key.size(), key) != 0) return std::nullopt;
  i = line.find_first_not_of(" \t", i + key.size());
  if (i == std::string::npos || line[i] != '=') return std::nullopt;
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line[i] != '"') return std::nullopt;
  ++i;

  std::string value;
  static const std::string kHome = "$HOME";
  if (line.compare(i, kHome.size(), kHome) == 0 &&
      (i + kHome.size() == line.size() || line[i + kHome.size()] == '/' || line[i + kHome.size()] == '"')) {
    value = home;
    i += kHome.size();
  } else if (i >= line.size() || line[i] != '/') {
    return std::nullopt;
  }
  for (; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    value.push_back(line[i]);
  }
  if (i >= line.size()) return std::nullopt;  // no closing quote
  return value;
}

}  // namespace

String TPath::Combine(const String& Path1, const String& Path2) {
  if (Path1.empty()) return Path2;
  if (Path2.empty()) return Path1;
  if (HasControlCharacter(Path1) || HasControlCharacter(Path2)) {
    throw EArgumentException(u"Invalid characters in path");
  }
  if (Path2.front() == u'/') return Path2;
  if (Path1.back() == u'/') return Path1 + Path2;
  return Path1 + u'/' + Path2;
}

String TPath::GetTempPath() {
  for (const char* name : {"TMP", "TMPDIR", "TEMP"}) {
    if (auto value = rtl::EnvironmentBytes(name)) return rtl::FromSystemBytes(*value);
  }
  return u"/tmp";
}

String TPath::GetDownloadsPath() {
  const auto home = rtl::EnvironmentBytes("HOME");
  if (!home || home->empty()) return String();

  // The base-directory rules say a relative XDG_CONFIG_HOME is to be ignored.
  std::string config = *home + "/.config";
  if (auto configHome = rtl::EnvironmentBytes("XDG_CONFIG_HOME");
      configHome && !configHome->empty() && configHome->front() == '/') {
    config = *configHome;
  }
  if (config.back() != '/') config.push_back('/');

  std::optional<std::string> downloads;
  std::ifstream file(config + "user-dirs.dirs");
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The shell reads the file top to bottom, so a later line overrides.
    if (auto value = ParseUserDir(line, "XDG_DOWNLOAD_DIR", *home)) downloads = std::move(value);
  }
  if (!downloads) downloads = *home + "/Downloads";
  return rtl::FromSystemBytes(*downloads);
}
