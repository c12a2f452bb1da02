/*
 * Answers the page's folder and path questions. resolve_directory_kind turns a kind name into a
 * folder using XDG variables, the user-folder helpers and /proc/self/exe. resolve_directory then
 * joins an optional relative path that may not leave that folder. The other commands are lexical
 * arithmetic on std::filesystem::path; resolve also reads the working directory. Every command is
 * answered synchronously inside dispatch.
 */
#include "path_plugin.h"

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>

#include "host/core/app.h"
#include "host/core/user_folders.h"

namespace pell {
namespace fs = std::filesystem;

namespace {

// Only an absolute value counts: unset, empty or relative values give the fallback, so
// XDG_DATA_HOME=data is ignored.
std::string env_or(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return (value != nullptr && value[0] == '/') ? std::string(value) : fallback;
}

std::string home() { return user_home_dir().string(); }

// Falls back to the root when /proc/self/exe cannot be read.
fs::path executable_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path("/") : exe.parent_path();
}

}  // namespace

// The base folders are recomputed on each call, so a changed HOME or XDG variable applies at once.
// If user_config_dir fails, the config folder falls back to ~/.config rather than failing the
// call.
Result<fs::path> resolve_directory_kind(const App& app, const std::string& kind) {
  const std::string id = app.config().identifier;
  auto config_dir = user_config_dir();
  const fs::path config = config_dir ? *config_dir : fs::path(home()) / ".config";
  const fs::path data = env_or("XDG_DATA_HOME", home() + "/.local/share");
  const fs::path cache = env_or("XDG_CACHE_HOME", home() + "/.cache");
  // The lambdas keep the special-folder, temp and executable lookups lazy, so only the requested
  // kind's lookup runs. The [&] lambdas capture locals, which still exist because the map is used
  // before returning. AppData and AppLocalData share one folder, and AppLog sits below it.
  const std::map<std::string, std::function<fs::path()>> kinds = {
      {"AppConfig", [&] { return config / id; }},
      {"AppData", [&] { return data / id; }},
      {"AppLocalData", [&] { return data / id; }},
      {"AppCache", [&] { return cache / id; }},
      {"AppLog", [&] { return data / id / "logs"; }},
      {"Config", [&] { return config; }},
      {"Data", [&] { return data; }},
      {"LocalData", [&] { return data; }},
      {"Cache", [&] { return cache; }},
      {"Home", [&] { return fs::path(home()); }},
      {"Desktop", [] { return user_special_dir("DESKTOP", "Desktop"); }},
      {"Document", [] { return user_special_dir("DOCUMENTS", "Documents"); }},
      {"Download", [] { return user_special_dir("DOWNLOAD", "Downloads"); }},
      {"Picture", [] { return user_special_dir("PICTURES", "Pictures"); }},
      {"Video", [] { return user_special_dir("VIDEOS", "Videos"); }},
      {"Audio", [] { return user_special_dir("MUSIC", "Music"); }},
      {"Public", [] { return user_special_dir("PUBLICSHARE", "Public"); }},
      {"Template", [] { return user_special_dir("TEMPLATES", "Templates"); }},
      {"Temp", [] { return fs::temp_directory_path(); }},
      {"Runtime", [] { return fs::path(env_or("XDG_RUNTIME_DIR", fs::temp_directory_path().string())); }},
      {"Executable", [] { return executable_dir(); }},
      {"Resource", [] { return executable_dir(); }},
  };
  auto it = kinds.find(kind);
  if (it == kinds.end()) return make_error("unknown directory kind: " + kind);
  return it->second();
}

namespace {

Answer text_answer(const fs::path& path) { return Json(path.string()); }

// Climbing out is checked after lexical normalisation: "a/./b" becomes "a/b" and is allowed, while
// "a/../../x" becomes "../x" and is refused, as an absolute path is. An absent or empty path
// answers the base itself.
Answer resolve_directory(const App& app, const CommandCall& call) {
  auto kind = command_arg<std::string>(call, "directory");
  if (!kind) return std::move(kind).take_error();
  auto sub = command_optional_arg<std::string>(call, "path");
  if (!sub) return std::move(sub).take_error();
  auto base = resolve_directory_kind(app, *kind);
  if (!base) return std::move(base).take_error();
  if (!sub->has_value() || (*sub)->empty()) return text_answer(*base);
  fs::path relative = fs::path(**sub).lexically_normal();
  if (relative.is_absolute() || (!relative.empty() && *relative.begin() == "..")) {
    return make_error("path must stay inside the directory: " + **sub);
  }
  return text_answer(*base / relative);
}

// An absolute part replaces everything before it, so ["a", "/b"] joins to "/b". resolve starts
// from the working directory and join from an empty path; normalisation folds "b/../c" to "c".
Answer join_paths(const CommandCall& call, bool resolve) {
  auto paths = command_arg<std::vector<std::string>>(call, "paths");
  if (!paths) return std::move(paths).take_error();
  fs::path out = resolve ? fs::current_path() : fs::path();
  for (const auto& part : *paths) out /= part;
  return text_answer(out.lexically_normal());
}

// Reads the required path argument and hands it to op, or answers the argument error.
Answer with_path(const CommandCall& call, const std::function<Answer(const fs::path&)>& op) {
  auto path = command_arg<std::string>(call, "path");
  if (!path) return std::move(path).take_error();
  return op(fs::path(*path));
}

class PathPlugin : public Plugin {
 public:
  PathPlugin() : Plugin("path") {}

  bool dispatch(App& app, const CommandCall& call) override {
    const std::string& c = call.command();
    if (c == "resolve_directory") {
      call.respond(resolve_directory(app, call));
    } else if (c == "join" || c == "resolve") {
      call.respond(join_paths(call, c == "resolve"));
    } else if (c == "normalize") {
      call.respond(with_path(call, [](const fs::path& p) { return text_answer(p.lexically_normal()); }));
    } else if (c == "dirname") {
      call.respond(with_path(call, [](const fs::path& p) { return text_answer(p.parent_path()); }));
    } else if (c == "extname") {
      call.respond(with_path(call, [](const fs::path& p) -> Answer {
        // extension() keeps the dot, which substr drops, so "pell.db" gives "db". "README" and
        // ".bashrc" have no extension and answer an error.
        std::string ext = p.extension().string();
        if (ext.empty()) return make_error("path has no extension");
        return Json(ext.substr(1));
      }));
    } else if (c == "basename") {
      // The suffix is stripped only when the name is longer than it and ends with it: "x.db" with
      // ".db" gives "x", but ".db" stays ".db".
      auto ext = command_optional_arg<std::string>(call, "ext");
      call.respond(with_path(call, [&](const fs::path& p) -> Answer {
        std::string name = p.filename().string();
        if (ext && ext->has_value() && name.size() > (*ext)->size() &&
            name.compare(name.size() - (*ext)->size(), (*ext)->size(), **ext) == 0) {
          name.resize(name.size() - (*ext)->size());
        }
        return Json(name);
      }));
    } else if (c == "is_absolute") {
      call.respond(with_path(call, [](const fs::path& p) { return Answer(Json(p.is_absolute())); }));
    } else {
      // Unknown commands are left to the router.
      return false;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_path_plugin() { return std::make_unique<PathPlugin>(); }

}  // namespace pell
