// The version a package is signed as. The feed's own `version` is not signed,
// so the maker names the version in the signature's trusted comment, which the
// key signs together with the package: an entry "version:X.Y.Z" among the
// comment's entries, which are separated by spaces or tabs, as in
//   minisign -S -m pell-0.3.0-linux-x86_64.tar.gz -t "version:0.3.0 file:pell-0.3.0-linux-x86_64.tar.gz"
// A package is installed only when that version is newer than the running one
// and equal to the feed's, so an older build signed by the same key is never
// put back in place.
#pragma once

#include <string>
#include <string_view>

#include "host/core/result.h"

namespace pell::updater {

constexpr std::string_view kVersionEntry = "version:";

// The version the trusted comment names; fails when it names none, names more
// than one or names one that is not a semantic version.
Result<std::string> signed_version(std::string_view trusted_comment);

// Succeeds when the signed version is newer than `running` and equal to `offered`.
Status check_signed_version(std::string_view trusted_comment, std::string_view offered, std::string_view running);

}  // namespace pell::updater
