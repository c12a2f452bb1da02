#include "run_app.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdio>
#include <optional>

#include "host/core/console.h"
#include "host/config/app_context.h"
#include "host/core/app.h"
#include "host/platform/executable_path.h"
#include "plugins.h"

namespace pell {

namespace {

constexpr size_t kConfigStackBytes = 8 * 1024 * 1024;

// Builds the configuration on its own thread with an 8 MiB stack, waiting at once.
std::optional<AppConfig> build_config_on_large_stack() {
  struct Job {
    std::optional<AppConfig> config;
  } job;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return std::nullopt;
  pthread_attr_setstacksize(&attr, kConfigStackBytes);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    static_cast<Job*>(arg)->config = generate_app_context();
    return nullptr;
  };
  int started = pthread_create(&thread, &attr, body, &job);
  pthread_attr_destroy(&attr);
  if (started != 0) return std::nullopt;
  pthread_join(thread, nullptr);
  return std::move(job.config);
}

void report_startup_failure(ShellBackend& shell, const std::string& error) {
  stderr_line("Application error: " + error);
  shell.message_box(kProductName, "应用程序运行错误: " + error);
}

// Replaces this process with a new start of the program; returns only when that
// fails, which is reported and ends the process as a plain exit. The program
// starts again from its path, not from the running image, so an update that
// replaced the file is what starts.
void restart_process(const std::vector<std::string>& args) {
  auto executable = running_executable_path();
  if (!executable) {
    stderr_line("failed to restart: " + executable.error());
    return;
  }
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(executable->c_str(), argv.data());
  stderr_line(std::string("failed to restart: ") + std::strerror(errno));
}

}  // namespace

int run_app(ShellBackend& shell, std::vector<std::string> args) {
  std::optional<AppConfig> config = build_config_on_large_stack();
  if (!config) {
    stderr_line("failed to create the application configuration");
    return 101;
  }
  std::vector<WindowOptions> windows = config->windows;
  App app(std::move(*config), std::move(args), &shell);
  register_plugins(app);

  Status built = app.build();
  if (app.handed_over()) return 0;
  if (!built.ok()) {
    report_startup_failure(shell, built.error());
    return 0;
  }
  int code = shell.run([&app, &shell, windows] {
    app.run_event(RunEvent::Ready);
    for (const auto& window : windows) {
      Status created = app.create_window(window);
      if (!created.ok()) {
        report_startup_failure(shell, created.error());
        app.exit(0);
        return;
      }
    }
  });
  if (app.restart_requested()) restart_process(app.args());
  return code;
}

}  // namespace pell
