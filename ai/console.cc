#include "console.h"

#include "host/core/console.h"

#include <array>
#include <cctype>
#include <string_view>

namespace pell::ai {

namespace {
bool is_special_scheme(std::string scheme) {
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 6> kSpecial = {"http", "https", "ws", "wss", "ftp", "file"};
  for (std::string_view special : kSpecial) {
    if (scheme == special) return true;
  }
  return false;
}

// Where the scheme's ":" stands, or npos when `url` has no scheme.
size_t scheme_end(const std::string& url, size_t start) {
  if (start >= url.size() || !std::isalpha(static_cast<unsigned char>(url[start]))) return std::string::npos;
  for (size_t i = start + 1; i < url.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (c == ':') return i;
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::string::npos;
  }
  return std::string::npos;
}
}  // namespace

std::string without_user_info(const std::string& url) {
  size_t start = 0;  // leading spaces and control characters are no part of a URL
  while (start < url.size() && static_cast<unsigned char>(url[start]) <= 0x20) ++start;
  size_t colon = scheme_end(url, start);
  if (colon == std::string::npos) return url;
  bool special = is_special_scheme(url.substr(start, colon - start));
  size_t authority = colon + 1;
  if (special) {
    // A special scheme's authority follows any run of slashes and backslashes.
    while (authority < url.size() && (url[authority] == '/' || url[authority] == '\\')) ++authority;
  } else if (url.compare(authority, 2, "//") == 0) {
    authority += 2;
  } else {
    return url;  // no authority, so no user information
  }
  std::string_view ends = special ? "/\\?#" : "/?#";
  size_t end = url.find_first_of(ends, authority);
  if (end == std::string::npos) end = url.size();
  size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
  if (at == std::string::npos || at < authority) return url;
  return url.substr(0, authority) + url.substr(at + 1);
}

void Console::print_out(const std::string& line) const {
  if (out) {
    out(line);
  } else {
    stdout_line(line);
  }
}

void Console::print_err(const std::string& line) const {
  if (err) {
    err(line);
  } else {
    stderr_line(line);
  }
}

}  // namespace pell::ai
