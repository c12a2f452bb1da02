/*
 * Manages an XDG autostart desktop entry under the user's config folder so the program starts with
 * the session. autostart_entry_text quotes the executable and launch arguments into an Exec line;
 * enable writes that text to autostart_entry_path, disable deletes it, and is_enabled reads it
 * back. AutostartPlugin hands the three commands to a blocking-work thread and responds from
 * there. Each command recomputes the path, so no state is shared between calls.
 */
#include "autostart_plugin.h"

#include <sstream>

#include "host/core/app.h"
#include "host/core/private_files.h"
#include "host/core/regular_file.h"
#include "host/core/user_folders.h"

namespace pell {
namespace fs = std::filesystem;

namespace {

constexpr const char* kEntryName = "pell.desktop";
// Cap in bytes (64 KiB) on what is_enabled reads.
constexpr size_t kAutostartEntryLimit = 64 * 1024;

// Quotes one argument of an Exec line (desktop entry rules: double quotes, with
// backslash before ", `, $ and \; a literal % is doubled).
std::string quote_exec_arg(const std::string& arg) {
  // Example: a"b%c becomes "a\"b%%c".
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

// Falls back to the bare name when /proc/self/exe cannot be read.
std::string own_executable() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("pell") : exe.string();
}

}  // namespace

// Two escaping layers are applied in order: Exec quoting first, then the value-string escape that
// doubles each backslash. In "/opt/my $app/pell" the $ becomes \$ and then \\$, which the
// AutostartEntry test expects.
std::string autostart_entry_text(const std::string& executable, const std::vector<std::string>& args) {
  std::string exec = quote_exec_arg(executable);
  for (const auto& arg : args) exec += " " + quote_exec_arg(arg);
  // Escapes of a value string apply before the Exec quoting is read.
  std::string value;
  for (char c : exec) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return "[Desktop Entry]\nType=Application\nName=Pell 待办\nExec=" + value +
         "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

Result<fs::path> autostart_entry_path() {
  auto config = user_config_dir();
  if (!config) return config;
  return *config / "autostart" / kEntryName;
}

namespace {

// Each enable rewrites the entry with the current executable path and arguments. The parent folder
// is created first because a config folder may have no autostart folder yet.
Answer enable(const std::vector<std::string>& launch_args) {
  auto path = autostart_entry_path();
  if (!path) return std::move(path).take_error();
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return make_error("failed to create " + path->parent_path().string() + ": " + ec.message());
  Status written = write_private_file(*path, autostart_entry_text(own_executable(), launch_args));
  if (!written) return make_error("failed to write " + path->string() + ": " + written.error());
  return Json(nullptr);
}

// fs::remove reports a missing file by returning false without setting ec, so disabling an absent
// entry succeeds.
Answer disable() {
  auto path = autostart_entry_path();
  if (!path) return std::move(path).take_error();
  std::error_code ec;
  fs::remove(*path, ec);
  if (ec) return make_error("failed to remove " + path->string() + ": " + ec.message());
  return Json(nullptr);
}

Answer is_enabled() {
  auto path = autostart_entry_path();
  if (!path) return std::move(path).take_error();
  // Only the entry as this program writes it counts: a regular file (no link,
  // no FIFO to wait on) of a sensible size.
  auto text = read_regular_file(*path, kAutostartEntryLimit);
  // Any read failure, including a missing file, answers false and not an error.
  if (!text) return Json(false);
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    // Lines must match exactly; either key turns the entry off even though the file exists.
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return Json(false);
  }
  return Json(true);
}

class AutostartPlugin : public Plugin {
 public:
  explicit AutostartPlugin(std::vector<std::string> launch_args)
      : Plugin("autostart"), launch_args_(std::move(launch_args)) {}

  // Other commands return false so the router can handle them. These three run off the calling
  // thread because they touch the filesystem, and the lambda holds its own copies of call and
  // command.
  bool dispatch(App& app, const CommandCall& call) override {
    const std::string command = call.command();
    if (command != "enable" && command != "disable" && command != "is_enabled") return false;
    app.runtime().spawn_blocking([this, call, command] {
      if (command == "enable") call.respond(enable(launch_args_));
      if (command == "disable") call.respond(disable());
      if (command == "is_enabled") call.respond(is_enabled());
    });
    return true;
  }

 private:
  std::vector<std::string> launch_args_;
};

}  // namespace

std::unique_ptr<Plugin> make_autostart_plugin(std::vector<std::string> launch_args) {
  return std::make_unique<AutostartPlugin>(std::move(launch_args));
}

}  // namespace pell
