// Where a download from one of our pages is saved: a plain file name inside the
// download folder that names no file there yet.
#pragma once

#include <functional>
#include <string>

namespace pell {

// The file name to save `suggested` under in a folder where `taken` tells which
// names exist. Only the last path part of `suggested` counts, so a page cannot
// reach outside the folder; an empty name, "." or ".." becomes "download". A
// taken name gets " (1)", " (2)" ... before its extension (待办（全部） (1).csv),
// so an earlier file is never overwritten.
std::string free_download_name(const std::string& suggested, const std::function<bool(const std::string&)>& taken);

}  // namespace pell
