// `path`: the folders the page asks for by kind, and plain path arithmetic.
//
// resolve_directory {directory, path?}: `directory` is a kind name: "AppConfig",
// "AppData", "AppLocalData", "AppCache", "AppLog", "Config", "Data", "LocalData",
// "Cache", "Home", "Desktop", "Document", "Download", "Picture", "Video", "Audio",
// "Public", "Template", "Temp", "Runtime", "Executable", "Resource". The optional
// `path` is joined below it and may not climb out of it.
// basename {path, ext?}, dirname {path}, extname {path}, is_absolute {path},
// join {paths}, normalize {path}, resolve {paths}: text in, text out.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "host/core/plugin.h"
#include "host/core/result.h"

namespace pell {

class App;

// The folder of a kind, or an error naming the unknown kind.
Result<std::filesystem::path> resolve_directory_kind(const App& app, const std::string& kind);

std::unique_ptr<Plugin> make_path_plugin();

}  // namespace pell
