/*
 * Reads the version named in a signature's trusted comment and checks it against the running and
 * offered versions. signed_version splits the comment on spaces and tabs and keeps the single
 * entry that starts with kVersionEntry. check_signed_version then uses compare_semver to require
 * that version to be newer than the running one and equal to the offered one.
 */
#include "package_version.h"

#include <optional>

#include "update_feed.h"

namespace pell::updater {

Result<std::string> signed_version(std::string_view trusted_comment) {
  std::optional<std::string_view> found;
  while (!trusted_comment.empty()) {
    size_t start = trusted_comment.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    trusted_comment.remove_prefix(start);
    size_t end = trusted_comment.find_first_of(" \t");
    std::string_view entry = trusted_comment.substr(0, end);
    trusted_comment.remove_prefix(entry.size());
    // "version:0.3.0 file:x" yields "0.3.0", and the file entry is skipped.
    if (!entry.starts_with(kVersionEntry)) continue;
    if (found) return make_error("the update's signature names more than one version");
    found = entry.substr(kVersionEntry.size());
  }
  if (!found) return make_error("the update's signature names no version (no \"version:\" in its trusted comment)");
  std::string version(*found);
  // Comparing the version with itself gives nullopt only when it does not parse, so this tests
  // validity alone.
  if (!compare_semver(version, version)) {
    return make_error("the update's signature names a version that is not a semantic version: " + version);
  }
  return version;
}

Status check_signed_version(std::string_view trusted_comment, std::string_view offered, std::string_view running) {
  auto version = signed_version(trusted_comment);
  if (!version) return make_error(version.error() + "; the package is not installed");
  auto newer = compare_semver(*version, running);
  if (!newer) return make_error("the program's version is not a semantic version: " + std::string(running));
  if (*newer <= 0) {
    return make_error("the update package is version " + *version + ", not newer than the running version " +
                      std::string(running) + "; it is not installed");
  }
  // Equality is by precedence, so a signed "0.3.0+b1" matches an offered "0.3.0".
  auto same = compare_semver(*version, offered);
  if (!same || *same != 0) {
    return make_error("the update package is version " + *version + " but the feed offers " + std::string(offered) +
                      "; it is not installed");
  }
  return {};
}

}  // namespace pell::updater
