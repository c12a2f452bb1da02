/*
 * Picks a free file name for a download. It keeps only the text after the last slash or backslash
 * of the suggested name, then asks `taken` about that name and about numbered variants until one
 * is free.
 */
#include "download_name.h"

namespace pell {

namespace {

std::string last_part(const std::string& name) {
  size_t slash = name.find_last_of("/\\");
  std::string part = slash == std::string::npos ? name : name.substr(slash + 1);
  if (part.empty() || part == "." || part == "..") return "download";
  return part;
}

}  // namespace

std::string free_download_name(const std::string& suggested, const std::function<bool(const std::string&)>& taken) {
  std::string name = last_part(suggested);
  if (!taken(name)) return name;
  // A leading dot starts a hidden name, not an extension.
  size_t dot = name.find_last_of('.');
  // Otherwise the name splits at its last dot, so "archive.tar.gz" becomes the stem "archive.tar"
  // and the extension ".gz".
  if (dot == 0 || dot == std::string::npos) dot = name.size();
  std::string stem = name.substr(0, dot), extension = name.substr(dot);
  // The loop has no bound; it returns only when `taken` reports a candidate as free.
  for (int n = 1;; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + extension;
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace pell
