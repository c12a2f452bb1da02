/*
 * Registers the program's plugins on one App in a fixed order: sixteen plugin factories first,
 * then the path plugin and the shell's command plugins. The caller must do this before App::build.
 */
#include "plugins.h"

#include "ai/openai_proxy_plugin.h"
#include "host/datadir/data_dir_plugin.h"
#include "host/desktop/desktop_attach.h"
#include "host/gtk_platform/dialog_plugin.h"
#include "host/gtk_platform/global_shortcut_plugin.h"
#include "host/notification/notification_plugin.h"
#include "host/platform/autostart_plugin.h"
#include "host/platform/path_plugin.h"
#include "host/platform/process_plugin.h"
#include "host/platform/shell_open_plugin.h"
#include "host/shell/commands/shell_commands.h"
#include "host/sql/migrations.h"
#include "host/sql/sql_service.h"
#include "host/single_instance/single_instance.h"
#include "host/store/store.h"
#include "sync/sync_plugin.h"
#include "host/tray/tray_plugin.h"
#include "host/updater/updater_plugin.h"
#include "host/window_position/window_position.h"

namespace pell {

void register_plugins(App& app) {
  app.register_plugin(make_process_plugin());
  // The second-instance plugin is handed on_second_instance as its callback.
  app.register_plugin(make_single_instance_plugin(on_second_instance));
  app.register_plugin(make_store_plugin());
  app.register_plugin(make_notification_plugin());
  app.register_plugin(make_updater_plugin());
  app.register_plugin(make_global_shortcut_plugin());
  app.register_plugin(make_shell_open_plugin());
  app.register_plugin(make_dialog_plugin());
  // The SQL plugin gets migrations for the "sqlite:pell.db" database only.
  app.register_plugin(make_sql_plugin({{"sqlite:pell.db", pell_migrations()}}));
  // The autostart plugin is given "--autostart" as its argument list.
  app.register_plugin(make_autostart_plugin({"--autostart"}));
  app.register_plugin(make_window_position_plugin());
  app.register_plugin(make_tray_plugin());
  app.register_plugin(make_sync_data_plugin());
  app.register_plugin(make_data_dir_plugin());
  app.register_plugin(make_attach_to_desktop_plugin());
  app.register_plugin(make_openai_proxy_plugin());

  // The shell's own command plugins; they bring no hooks.
  app.register_plugin(make_path_plugin());
  register_shell_command_plugins(app);
}

}  // namespace pell
