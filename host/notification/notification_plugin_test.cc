// Notifications reach a real D-Bus notification service on a private session
// bus: the title, the mapped sound hint, and the time-out against a hung one.
#include "host/notification/notification_plugin.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/core/app.h"
#include "host/core/headless_shell.h"
#include "host/testing/test_host.h"

namespace pell {
namespace {
namespace fs = std::filesystem;

// A private bus with no service files, so no installed daemon starts on demand.
class PrivateBus {
 public:
  // Writes a bus config that listens on a socket in `dir` and allows everything, starts
  // dbus-daemon detached, and reads its two printed lines: the address first, then the pid.
  // Exporting the address means GIO's session-bus lookup reaches this bus and not the user's.
  explicit PrivateBus(const fs::path& dir) {
    fs::path config = dir / "bus.conf";
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:tmpdir=" << dir.string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\""
                          << " eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
    std::string command = "dbus-daemon --config-file=" + config.string() + " --print-address=1 --print-pid=1 --fork";
    FILE* out = popen(command.c_str(), "r");
    char line[512];
    // The address line ends in a newline, which the substr drops.
    if (out && std::fgets(line, sizeof line, out)) address_ = std::string(line).substr(0, std::strlen(line) - 1);
    if (out && std::fgets(line, sizeof line, out)) pid_ = std::atoi(line);
    if (out) pclose(out);
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~PrivateBus() {
    // With --fork the daemon is not the popen child, so it is stopped by its printed pid and is
    // not reaped here.
    if (pid_ > 0) kill(pid_, SIGTERM);
  }

 private:
  std::string address_;
  pid_t pid_ = 0;
};

class NotificationTest : public ::testing::Test {
 protected:
  // The bus is built before the App and plugin, so the environment already points at it when they
  // connect.
  NotificationTest() : dir_(harness::fresh_temp_dir("notify")) {
    bus_ = std::make_unique<PrivateBus>(dir_);
    app_ = std::make_unique<App>(generate_app_context(), std::vector<std::string>{}, &shell_);
    app_->register_plugin(make_notification_plugin(1000));
  }
  // Teardown runs in reverse dependency order: the fake server is killed and reaped, then the App
  // goes, then the bus, and only then the folder holding the socket and the call record.
  ~NotificationTest() override {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
    app_.reset();
    bus_.reset();
    std::error_code ignored;  // the bus removes its socket on its own time
    fs::remove_all(dir_, ignored);
  }

  // The server's stdout is the write end of a pipe, and the parent blocks until the script prints
  // something. When hang is false, the nullptr ends argv before the flag.
  void start_server(bool hang) {
    std::string script = std::string(PELL_SOURCE_DIR) + "/host/notification/fake_notification_server.py";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    server_ = fork();
    if (server_ == 0) {
      dup2(ready[1], 1);
      execl("/usr/bin/python3", "python3", script.c_str(), record().c_str(), hang ? "--hang" : nullptr, nullptr);
      // Reached only if execl fails; _exit keeps the child from running the test process's exit
      // handlers.
      _exit(127);
    }
    // Closing the parent's write end lets read return 0 if the child dies without printing, rather
    // than block forever.
    close(ready[1]);
    char buf[16] = {};
    ASSERT_GT(read(ready[0], buf, sizeof buf - 1), 0) << "fake notification server did not start";
    close(ready[0]);
  }

  // The answer arrives through the GLib default main context, so the loop is iterated, blocking,
  // until the callback has stored it.
  Answer notify(Json options) {
    std::optional<Answer> answer;
    app_->invoke(CommandCall("notification", "notify", Json{{"options", std::move(options)}},
                             {"main", "main", true}, [&](Answer a) { answer.emplace(std::move(a)); }));
    while (!answer) g_main_context_iteration(nullptr, TRUE);
    return std::move(*answer);
  }

  std::string record() const { return (dir_ / "calls.jsonl").string(); }

  fs::path dir_;
  std::unique_ptr<PrivateBus> bus_;
  // Declared before app_, which holds a pointer to it, so the shell outlives the App.
  HeadlessShell shell_;
  std::unique_ptr<App> app_;
  pid_t server_ = 0;
};

// The fake server appends each call it receives as one JSON line to record(); the first line is
// this notification.
TEST_F(NotificationTest, TitleAndSoundReachTheService) {
  start_server(false);
  Answer a = notify(Json{{"title", "买牛奶"}, {"sound", "Alarm3"}});
  ASSERT_TRUE(a.ok()) << a.error();
  std::ifstream in(record());
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  Json call = Json::parse(line);
  EXPECT_EQ(call["app"], "Pell 待办");
  EXPECT_EQ(call["summary"], "买牛奶");
  EXPECT_EQ(call["body"], "");
  // The page's sound name "Alarm3" arrives as a sound theme name, the same mapping SoundNames
  // checks.
  EXPECT_EQ(call["hints"]["sound-name"], "alarm-clock-elapsed");
}

TEST_F(NotificationTest, HungServiceTimesOutWithAnError) {
  start_server(true);
  Answer a = notify(Json{{"title", "x"}});
  ASSERT_FALSE(a.ok());
  // rfind at position 0 returns 0 only when the error starts with the prefix.
  EXPECT_EQ(a.error().rfind("failed to show the notification: ", 0), 0u) << a.error();
}

// No fake server is started, and the private bus config names no service folder to start one from,
// so the call must fail and notify must return.
TEST_F(NotificationTest, NoServiceIsAnErrorNotAHang) {
  Answer a = notify(Json{{"title", "x"}});
  ASSERT_FALSE(a.ok());
}

// No main-loop iteration follows invoke, so each refusal must be answered synchronously: null, a
// bare string, a non-string title and an object without a title.
TEST_F(NotificationTest, MalformedOptionsAreRefused) {
  for (Json bad : {Json(nullptr), Json("title"), Json{{"title", 5}}, Json::object()}) {
    std::optional<Answer> answer;
    app_->invoke(CommandCall("notification", "notify", Json{{"options", bad}}, {"main", "main", true},
                             [&](Answer a) { answer.emplace(std::move(a)); }));
    ASSERT_TRUE(answer.has_value()) << bad.dump();
    EXPECT_FALSE(answer->ok()) << bad.dump();
  }
}

TEST(SoundNames, MapToTheSoundTheme) {
  std::pair<const char*, const char*> cases[] = {
      {"Default", "message"},           {"IM", "message-new-instant"},  {"SMS", "message-new-instant"},
      {"Mail", "message-new-email"},    {"Reminder", "alarm-clock-elapsed"}, {"Alarm10", "alarm-clock-elapsed"},
      {"Call", "phone-incoming-call"},  {"Call7", "phone-incoming-call"}, {"unknown", "message"},
  };
  // Numbered variants such as "Alarm10" and "Call7" map like their family, and unknown names fall
  // back to "message".
  for (auto [sound, name] : cases) EXPECT_EQ(sound_theme_name(sound), name) << sound;
}

}  // namespace
}  // namespace pell
