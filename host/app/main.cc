// The `pell` executable: the GTK shell on X11 and the host's entry.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <glib.h>

#include "host/config/app_context.h"
#include "host/core/console.h"
#include "host/shell/gtk_shell.h"
#include "run_app.h"

namespace {

std::filesystem::path user_dir(const gchar* base) { return std::filesystem::path(base) / pell::kIdentifier; }

}  // namespace

int main(int argc, char** argv) {
  // The shell relies on X11 (window placement, desktop attachment, tray).
  setenv("GDK_BACKEND", "x11", 0);
  // The web processes paint on the CPU and composite on the GPU: a quarter to
  // a third less memory than painting on the GPU, the same look, and unlike
  // WebKitGTK's software-only path it repaints after an input method's focus.
  setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  std::vector<std::string> args(argv, argv + argc);
  g_set_prgname(pell::kIdentifier);

  pell::GtkShellOptions options;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--automation") options.automation = true;
  }
  options.data_dir = user_dir(g_get_user_data_dir()) / "webview";
  options.cache_dir = user_dir(g_get_user_cache_dir()) / "webview";
  options.icon_rgba = pell::default_icon_rgba();
  options.icon_width = options.icon_height = 32;

  auto shell = pell::GtkShell::create(std::move(options));
  if (!shell) {
    pell::stderr_line("Application error: " + shell.error());
    return 1;
  }
  int code = pell::run_app(**shell, std::move(args));
  shell->reset();
  return code;
}
