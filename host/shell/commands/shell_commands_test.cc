// The shell's command plugins against the headless shell: window creation with
// its hooks, window queries and actions, events and subscriptions, app names.
#include <gtest/gtest.h>

#include "host/testing/test_host.h"
#include "page_console.h"
#include "shell_commands.h"
#include "window_options.h"

namespace pell {
namespace {

// Records "created <label>" into a list owned by the fixture each time its window_created hook
// runs, so a test can check that a command-made window runs the hooks and in what order.
struct HookTrace : Plugin {
  explicit HookTrace(std::vector<std::string>* trace) : Plugin("window-position"), trace(trace) {}
  void window_created(App&, const std::string& label) override { trace->push_back("created " + label); }
  std::vector<std::string>* trace;
};

// Adds the hook plugin before the shell's command plugins and then opens the main window, so every
// test starts with exactly one window, "main", and a trace that already reads "created main".
struct ShellCommands : ::testing::Test {
  ShellCommands() {
    host.add(std::make_unique<HookTrace>(&trace));
    register_shell_command_plugins(app);
    EXPECT_TRUE(host.open_main_window().ok());
  }

  // Splits the identifier into plugin and command, calls from the page `from` (used as both labels
  // of the Caller), and keeps the answer the callback gives. The dispatchers answer before
  // returning, so no answer right after invoke is reported as a failure, and an error Answer is
  // returned so the test keeps running.
  Answer call(const std::string& identifier, Json args, const std::string& from = "main") {
    auto parts = parse_command_identifier(identifier);
    EXPECT_TRUE(parts.ok());
    std::optional<Answer> answer;
    app.invoke(CommandCall(parts->first, parts->second, std::move(args), Caller{from, from, true},
                           [&](Answer a) { answer.emplace(std::move(a)); }));
    EXPECT_TRUE(answer.has_value()) << identifier << " not answered at once";
    return answer ? std::move(*answer) : Answer(make_error("no answer"));
  }
  // Expects success and returns the value; on failure it returns a null Json so the checks that
  // follow fail instead of reading a missing value.
  Json ok(const std::string& identifier, Json args, const std::string& from = "main") {
    Answer a = call(identifier, std::move(args), from);
    EXPECT_TRUE(a.ok()) << identifier << ": " << (a.ok() ? "" : a.error());
    return a.ok() ? a.value() : Json();
  }
  // Expects failure and returns its message; if the call succeeded it returns "", so a following
  // find(...) check gives npos and fails too.
  std::string error(const std::string& identifier, Json args, const std::string& from = "main") {
    Answer a = call(identifier, std::move(args), from);
    EXPECT_FALSE(a.ok()) << identifier << " should fail";
    return a.ok() ? "" : a.error();
  }

  // Declared before host, so it is built first and destroyed last: the HookTrace plugin inside
  // host points at it for host's whole life.
  std::vector<std::string> trace;
  harness::TestHost host;
  // Both references bind after host is built, since members are initialised in declaration order.
  HeadlessShell& shell = host.shell;
  App& app = *host.app;
};

// Every camelCase key maps onto its snake_case field; the unknown key "extra" does not make the
// parse fail, and an absent minHeight stays empty.
TEST(WindowOptionsParse, ReadsCamelCaseAndRejectsBadValues) {
  auto parsed = parse_window_options(Json::parse(R"({"label":"mini","url":"/mini","title":"t","width":300,
      "height":184,"minWidth":200,"maxWidth":600,"x":10,"y":20,"visible":false,"skipTaskbar":true,
      "alwaysOnTop":true,"alwaysOnBottom":true,"focus":false,"decorations":false,"transparent":true,
      "resizable":false,"maximizable":false,"minimizable":false,"closable":false,"parent":"main","extra":1})"));
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed->label, "mini");
  EXPECT_EQ(parsed->url, "/mini");
  EXPECT_EQ(parsed->width, 300);
  EXPECT_EQ(parsed->min_width, 200);
  EXPECT_FALSE(parsed->min_height.has_value());
  EXPECT_EQ(parsed->max_width, 600);
  EXPECT_EQ(parsed->x, 10);
  EXPECT_FALSE(parsed->visible);
  EXPECT_TRUE(parsed->skip_taskbar && parsed->always_on_top && parsed->always_on_bottom && parsed->transparent);
  EXPECT_FALSE(parsed->focus || parsed->decorations || parsed->resizable || parsed->maximizable ||
               parsed->minimizable || parsed->closable);
  EXPECT_EQ(parsed->parent, "main");

  // Each bad input with a piece of text its error must contain: a missing label or one with a
  // space, a wrong type, a zero width, x without y, and a non-object.
  struct Bad {
    const char* json;
    const char* says;
  } bad[] = {
      {R"({"url":"/x"})", "labels"},
      {R"({"label":"bad label"})", "labels"},
      {R"({"label":"x","width":"wide"})", "`width`"},
      {R"({"label":"x","visible":1})", "`visible`"},
      {R"({"label":"x","width":0})", "at least 1"},
      {R"({"label":"x","x":5})", "together"},
      {R"([1,2])", "object"},
  };
  // ASSERT stops the test at the first bad input that parses, since r.error() would then be
  // meaningless.
  for (const auto& b : bad) {
    auto r = parse_window_options(Json::parse(b.json));
    ASSERT_FALSE(r.ok()) << b.json;
    EXPECT_NE(r.error().find(b.says), std::string::npos) << b.json << " -> " << r.error();
  }
}

// Creating through the command answers null and runs the window_created hook after main's, with
// the options stored on the headless window.
TEST_F(ShellCommands, CreateWebviewWindowRunsHooksAndRefusesDuplicates) {
  EXPECT_EQ(ok("plugin:webview|create_webview_window",
               {{"options", {{"label", "setting"}, {"url", "/setting"}, {"width", 400}, {"height", 450},
                             {"parent", "main"}, {"alwaysOnTop", true}}}}),
            nullptr);
  EXPECT_EQ(trace, (std::vector<std::string>{"created main", "created setting"}));
  const auto& setting = shell.windows.at("setting").options;
  EXPECT_EQ(setting.url, "/setting");
  EXPECT_EQ(setting.parent, "main");
  EXPECT_TRUE(setting.always_on_top);

  // A second window with the same label, an unknown parent and a missing `options` key are each
  // refused with their own message.
  EXPECT_NE(error("plugin:webview|create_webview_window", {{"options", {{"label", "setting"}}}}).find("already exists"),
            std::string::npos);
  EXPECT_NE(error("plugin:webview|create_webview_window", {{"options", {{"label", "x"}, {"parent", "nope"}}}})
                .find("parent window not found"),
            std::string::npos);
  EXPECT_NE(error("plugin:webview|create_webview_window", Json::object()).find("missing required key options"),
            std::string::npos);
  // The label may also stand beside the options.
  ok("plugin:webview|create_webview_window", {{"label", "draft"}, {"options", {{"url", "/draft"}}}});
  // The top-level label filled in the missing one in `options`, so the window exists as "draft".
  EXPECT_TRUE(shell.has_window("draft"));

  // Three windows now exist (main, setting, draft); the check expects draft first, so it depends
  // on the order window_labels gives. Each web view carries its window's label.
  Json all = ok("plugin:webview|get_all_webviews", Json::object());
  EXPECT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], (Json{{"label", "draft"}, {"windowLabel", "draft"}}));
  // The web view's size is the width and height given at creation.
  EXPECT_EQ(ok("plugin:webview|webview_size", {{"label", "setting"}}), (Json{{"width", 400}, {"height", 450}}));
  // The headless shell has no inspector, so the toggle is refused.
  EXPECT_NE(error("plugin:webview|internal_toggle_devtools", Json::object()).find("not supported"),
            std::string::npos);
}

TEST_F(ShellCommands, WindowQueriesAndActions) {
  ok("plugin:window|set_position", {{"label", "main"}, {"value", {{"x", 30}, {"y", 40}}}});
  EXPECT_EQ(ok("plugin:window|outer_position", {{"label", "main"}}), (Json{{"x", 30}, {"y", 40}}));
  // With scale 2, the logical {5, 6} is scaled to the physical {10, 12}; no label is given, so the
  // caller's window, main, is moved. The scale is put back to 1 before the size checks.
  shell.scale = 2.0;
  ok("plugin:window|set_position", {{"value", {{"type", "Logical"}, {"x", 5}, {"y", 6}}}});  // caller's window
  EXPECT_EQ(ok("plugin:window|outer_position", Json::object()), (Json{{"x", 10}, {"y", 12}}));
  shell.scale = 1.0;
  // The {Physical: {...}} wrapper is read without scaling, and on the headless shell the inner and
  // outer sizes come out equal.
  ok("plugin:window|set_size", {{"label", "main"}, {"value", {{"Physical", {{"width", 500}, {"height", 700}}}}}});
  EXPECT_EQ(ok("plugin:window|outer_size", {{"label", "main"}}), (Json{{"width", 500}, {"height", 700}}));
  EXPECT_EQ(ok("plugin:window|inner_size", {{"label", "main"}}), (Json{{"width", 500}, {"height", 700}}));

  // Each setter is tried with true and then false, and its query must echo the value just set, so
  // a setter that ignores `value` is caught.
  struct Flag {
    const char* setter;
    const char* query;
  } flags[] = {{"set_always_on_top", "is_always_on_top"}, {"set_resizable", "is_resizable"}};
  for (const auto& f : flags) {
    for (bool on : {true, false}) {
      ok(std::string("plugin:window|") + f.setter, {{"label", "main"}, {"value", on}});
      EXPECT_EQ(ok(std::string("plugin:window|") + f.query, {{"label", "main"}}), on) << f.query;
    }
  }
  ok("plugin:window|set_skip_taskbar", {{"label", "main"}, {"value", true}});
  // There is no skip-taskbar query command, so the flag is read from the shell's state directly.
  EXPECT_TRUE(shell.windows.at("main").flags.at(WindowFlag::SkipTaskbar));

  // toggle_maximize flips the flag from false to true, and unmaximize sets it back.
  EXPECT_EQ(ok("plugin:window|is_maximized", {{"label", "main"}}), false);
  ok("plugin:window|toggle_maximize", {{"label", "main"}});
  EXPECT_EQ(ok("plugin:window|is_maximized", {{"label", "main"}}), true);
  ok("plugin:window|unmaximize", {{"label", "main"}});
  EXPECT_EQ(ok("plugin:window|is_maximized", {{"label", "main"}}), false);

  ok("plugin:window|show", {{"label", "main"}});
  EXPECT_EQ(ok("plugin:window|is_visible", {{"label", "main"}}), true);
  ok("plugin:window|minimize", {{"label", "main"}});
  EXPECT_EQ(ok("plugin:window|is_minimized", {{"label", "main"}}), true);
  // The title is the one the test host gave the main window when it opened it.
  EXPECT_EQ(ok("plugin:window|title", {{"label", "main"}}), "Pell 待办");
  EXPECT_EQ(ok("plugin:window|get_all_windows", Json::object()), Json::array({"main"}));
  EXPECT_EQ(ok("plugin:window|is_enabled", {{"label", "main"}}), true);

  // The headless shell offers one monitor, 1920 by 1080; the point (100, 100) lies on it, and
  // (5000, 100) lies on none, which answers null.
  EXPECT_EQ(ok("plugin:window|primary_monitor", Json::object())["size"], (Json{{"width", 1920}, {"height", 1080}}));
  EXPECT_EQ(ok("plugin:window|monitor_from_point", {{"x", 100}, {"y", 100}})["name"], "headless");
  EXPECT_EQ(ok("plugin:window|monitor_from_point", {{"x", 5000}, {"y", 100}}), nullptr);
  EXPECT_EQ(ok("plugin:window|available_monitors", Json::object()).size(), 1u);

  // A label with no window gets this exact text; a `value` that is not an object and a non-string
  // `label` each get an "invalid args" error naming the key.
  EXPECT_EQ(error("plugin:window|show", {{"label", "overview"}}), "window not found: overview");
  EXPECT_NE(error("plugin:window|set_size", {{"label", "main"}, {"value", "big"}}).find("invalid args `value`"),
            std::string::npos);
  EXPECT_NE(error("plugin:window|set_focus", {{"label", 7}}).find("invalid args `label`"), std::string::npos);

  // destroy removes main, which the later has_window check confirms.
  ok("plugin:window|destroy", {{"label", "main"}});
  EXPECT_FALSE(shell.has_window("main"));
}

// emit reaches every page; emit_to reaches one page, whether its target is a label string or a
// {kind, label} object.
TEST_F(ShellCommands, EmitReachesEveryPageAndEmitToOne) {
  ok("plugin:webview|create_webview_window", {{"options", {{"label", "overview"}}}});
  ok("plugin:event|emit", {{"event", "todos-updated"}, {"payload", {{"from", "main"}}}});
  ok("plugin:event|emit_to", {{"target", "overview"}, {"event", "db-reloaded"}});
  ok("plugin:event|emit_to", {{"target", {{"kind", "WebviewWindow"}, {"label", "main"}}}, {"event", "x"}});
  // Event scripts are queued rather than run inside the command, so they are flushed here before
  // each page's scripts are read in emit order.
  shell.run_pending();
  auto& main_scripts = shell.windows.at("main").scripts;
  auto& overview_scripts = shell.windows.at("overview").scripts;
  EXPECT_EQ(main_scripts, (std::vector<std::string>{event_script("todos-updated", {{"from", "main"}}),
                                                    event_script("x", nullptr)}));
  EXPECT_EQ(overview_scripts, (std::vector<std::string>{event_script("todos-updated", {{"from", "main"}}),
                                                        event_script("db-reloaded", nullptr)}));
  // An event name with a space is refused, and a numeric target is refused as invalid args.
  EXPECT_NE(error("plugin:event|emit", {{"event", "bad event"}}).find("Event name"), std::string::npos);
  EXPECT_NE(error("plugin:event|emit_to", {{"event", "x"}, {"target", 3}}).find("invalid args `target`"),
            std::string::npos);
}

// The mini page subscribes with channel 7 and gets back an unsigned id; both command emits and a
// native app.emit reach that channel, while "other" does not.
TEST_F(ShellCommands, ListenDeliversOrderedChannelMessagesUntilUnlisten) {
  ok("plugin:webview|create_webview_window", {{"options", {{"label", "mini"}}}});
  Json id = ok("plugin:event|listen", {{"event", "tick"}, {"handler", "__CHANNEL__:7"}}, "mini");
  ASSERT_TRUE(id.is_number_unsigned());
  for (int i = 0; i < 3; ++i) ok("plugin:event|emit", {{"event", "tick"}, {"payload", i}});
  app.emit("tick", 3);  // a native emit reaches the subscription too
  ok("plugin:event|emit", {{"event", "other"}});
  shell.run_pending();
  // Mini also gets each event as a plain event script, so only the channel messages are kept for
  // the check.
  std::vector<std::string> channel_scripts;
  for (const auto& s : shell.windows.at("mini").scripts) {
    if (s.find("__pellIpc.channel(") != std::string::npos) channel_scripts.push_back(s);
  }
  ASSERT_EQ(channel_scripts.size(), 4u);
  for (uint64_t i = 0; i < 4; ++i) {
    // The channel messages are numbered 0 to 3 in emit order, and payload i was sent as the i-th
    // message, so index and payload match.
    EXPECT_EQ(channel_scripts[i], channel_script(7, i, Json{{"event", "tick"}, {"id", id}, {"payload", i}}));
  }
  // After unlisten and clearing mini's scripts, the next tick reaches mini only as a plain event
  // script, with no channel message.
  ok("plugin:event|unlisten", {{"event", "tick"}, {"eventId", id}});
  shell.windows.at("mini").scripts.clear();
  ok("plugin:event|emit", {{"event", "tick"}, {"payload", 9}});
  shell.run_pending();
  EXPECT_EQ(shell.windows.at("mini").scripts, (std::vector<std::string>{event_script("tick", 9)}));

  // A handler not in the "__CHANNEL__:<n>" form is refused.
  EXPECT_NE(error("plugin:event|listen", {{"event", "tick"}, {"handler", "nope"}}).find("invalid args `handler`"),
            std::string::npos);
}

// The subscription made by the first mini is dropped when it is destroyed, so a new window with
// the same label gets only the plain event and no channel message.
TEST_F(ShellCommands, DestroyedWindowLosesItsSubscriptions) {
  ok("plugin:webview|create_webview_window", {{"options", {{"label", "mini"}}}});
  ok("plugin:event|listen", {{"event", "tick"}, {"handler", "__CHANNEL__:1"}}, "mini");
  ok("plugin:window|destroy", {{"label", "mini"}});
  ok("plugin:webview|create_webview_window", {{"options", {{"label", "mini"}}}});
  ok("plugin:event|emit", {{"event", "tick"}});
  shell.run_pending();
  EXPECT_EQ(shell.windows.at("mini").scripts, (std::vector<std::string>{event_script("tick", nullptr)}));
}

// Moved becomes window:moved with {x, y}, Resized becomes window:resized plus a message on the
// page's own channel, and Blurred becomes window:focus-changed false.
TEST_F(ShellCommands, WindowEventsReachTheirOwnPage) {
  ok("plugin:webview|create_webview_window", {{"options", {{"label", "overview"}}}});
  Json id = ok("plugin:event|listen", {{"event", "window:resized"}, {"handler", "__CHANNEL__:3"}}, "overview");
  WindowEvent moved(WindowEventKind::Moved, "overview");
  moved.position = {10, -20};
  shell.fire("overview", moved);
  WindowEvent resized(WindowEventKind::Resized, "overview");
  resized.size = {800, 600};
  shell.fire("overview", resized);
  WindowEvent blurred(WindowEventKind::Blurred, "overview");
  shell.fire("overview", blurred);
  shell.run_pending();
  Json size{{"width", 800}, {"height", 600}};
  EXPECT_EQ(shell.windows.at("overview").scripts,
            (std::vector<std::string>{event_script("window:moved", {{"x", 10}, {"y", -20}}),
                                      event_script("window:resized", size),
                                      channel_script(3, 0, {{"event", "window:resized"}, {"id", id}, {"payload", size}}),
                                      event_script("window:focus-changed", false)}));
  // Window events go only to the page of the window they came from, so main receives nothing.
  EXPECT_TRUE(shell.windows.at("main").scripts.empty());
}

// A listen with `target` follows that window's events instead of the caller's own: draft follows
// main, mini follows mask (target given as an object), mask follows mini, and draft also listens
// to its own moves.
TEST_F(ShellCommands, SubscriptionWithTargetFollowsThatWindowsEvents) {
  ok("plugin:webview|create_webview_window", {{"options", {{"label", "draft"}}}});
  ok("plugin:webview|create_webview_window", {{"options", {{"label", "mini"}}}});
  ok("plugin:webview|create_webview_window", {{"options", {{"label", "mask"}}}});
  // draft follows main; mini and mask follow each other (one names the target as an object).
  Json draft_main = ok("plugin:event|listen",
                       {{"event", "window:moved"}, {"target", "main"}, {"handler", "__CHANNEL__:1"}}, "draft");
  Json draft_own = ok("plugin:event|listen", {{"event", "window:moved"}, {"handler", "__CHANNEL__:2"}}, "draft");
  Json mini_mask = ok("plugin:event|listen",
                      {{"event", "window:moved"}, {"target", {{"kind", "WebviewWindow"}, {"label", "mask"}}},
                       {"handler", "__CHANNEL__:3"}}, "mini");
  Json mask_mini = ok("plugin:event|listen",
                      {{"event", "window:moved"}, {"target", "mini"}, {"handler", "__CHANNEL__:4"}}, "mask");
  // Fires a Moved event on `label` at (x, 5), so each window's moves can be told apart by x.
  auto move = [&](const std::string& label, int x) {
    WindowEvent moved(WindowEventKind::Moved, label);
    moved.position = {x, 5};
    shell.fire(label, moved);
  };
  move("main", 1);
  move("draft", 2);
  move("mini", 3);
  move("mask", 4);
  shell.run_pending();
  auto position = [](int x) { return Json{{"x", x}, {"y", 5}}; };
  // Each channel gets exactly one message in this round, so its index is 0.
  auto on_channel = [&](uint64_t channel, const Json& id, int x) {
    return channel_script(channel, 0, {{"event", "window:moved"}, {"id", id}, {"payload", position(x)}});
  };
  struct Case {
    std::string label;
    std::vector<std::string> scripts;
  };
  // Expected scripts per window: a window gets its own move as a plain event, and a channel
  // message for each move of the window it follows. Mini has no own subscription, so its own move
  // gives only the plain event.
  for (const Case& c : std::vector<Case>{
           {"main", {event_script("window:moved", position(1))}},
           {"draft", {on_channel(1, draft_main, 1), event_script("window:moved", position(2)), on_channel(2, draft_own, 2)}},
           {"mini", {event_script("window:moved", position(3)), on_channel(3, mini_mask, 4)}},
           {"mask", {on_channel(4, mask_mini, 3), event_script("window:moved", position(4))}},
       }) {
    EXPECT_EQ(shell.windows.at(c.label).scripts, c.scripts) << c.label;
  }

  // The subscription goes with its own window, not with the one it follows.
  ok("plugin:window|destroy", {{"label", "draft"}});
  // Mask's first-round scripts are cleared so that only the move of the new mini is checked.
  shell.windows.at("mask").scripts.clear();
  ok("plugin:window|destroy", {{"label", "mini"}});
  ok("plugin:webview|create_webview_window", {{"options", {{"label", "mini"}}}});
  move("mini", 6);
  shell.run_pending();
  // Mask's subscription followed the label "mini" across destroy and re-creation, and its channel
  // count goes on from 1; mini's own subscription went with the destroyed window.
  EXPECT_EQ(shell.windows.at("mask").scripts,
            (std::vector<std::string>{channel_script(4, 1, {{"event", "window:moved"}, {"id", mask_mini},
                                                            {"payload", position(6)}})}));

  // A numeric target is refused for listen too.
  EXPECT_NE(error("plugin:event|listen", {{"event", "window:moved"}, {"target", 7}, {"handler", "__CHANNEL__:5"}})
                .find("invalid args `target`"),
            std::string::npos);
}

// version, name and identifier are fixed values; shell_version is only checked to be a string.
// app_show and app_hide change main's visibility.
TEST_F(ShellCommands, AppNamesAndVisibility) {
  EXPECT_EQ(ok("plugin:app|version", Json::object()), "0.2.0");
  EXPECT_EQ(ok("plugin:app|name", Json::object()), "pell");
  EXPECT_EQ(ok("plugin:app|identifier", Json::object()), "com.norvak.pell");
  EXPECT_TRUE(ok("plugin:app|shell_version", Json::object()).is_string());
  ok("plugin:app|app_show", Json::object());
  EXPECT_TRUE(shell.windows.at("main").visible);
  ok("plugin:app|app_hide", Json::object());
  EXPECT_FALSE(shell.windows.at("main").visible);
}

// A page labelled "test" gets the same ACL refusal for every command, even one from a plugin not
// among the shell's five, so the refusal comes before any command's own checks.
TEST_F(ShellCommands, UnknownLabelIsRefusedEveryCommand) {
  ok("plugin:webview|create_webview_window", {{"options", {{"label", "test"}}}});
  for (const char* id : {"plugin:window|show", "plugin:event|emit", "plugin:app|version", "plugin:sql|select"}) {
    EXPECT_EQ(error(id, {{"event", "x"}}, "test"), std::string("Command ") + id + " not allowed by ACL");
  }
}

// Line breaks, carriage returns and tabs become \n, \r and \t, other control bytes become \xHH in
// upper-case hex, and non-ASCII text passes through unchanged.
TEST(PageConsoleLine, OneBoundedLineWithTheWindowLabel) {
  struct Case {
    const char* what;
    std::string message;
    std::string expected;
  } cases[] = {
      {"plain", "加载失败 x", "[Page main] error: 加载失败 x"},
      {"a stack stays on one line", "TypeError: x\n    at f (a.js:1)\r\tend",
       "[Page main] error: TypeError: x\\n    at f (a.js:1)\\r\\tend"},
      {"other control characters", std::string("a\x1b[31mb\x7f", 8), "[Page main] error: a\\x1B[31mb\\x7F"},
  };
  for (const auto& c : cases) EXPECT_EQ(page_console_line("main", "error", c.message), c.expected) << c.what;

  // Cut at a character boundary: 3-byte characters past the limit.
  std::string long_text(kPageConsoleMaxBytes - 1, 'a');
  long_text += "错错错";
  std::string line = page_console_line("overview", "warn", long_text);
  EXPECT_EQ(line, "[Page overview] warn: " + std::string(kPageConsoleMaxBytes - 1, 'a') + "…");
  EXPECT_EQ(line.find('\n'), std::string::npos);
}

// Only "error" and "warn" are taken; an empty message is fine, a missing or non-string message is
// refused, and a call from "overview" is answered although the fixture opened no window with that
// label.
TEST_F(ShellCommands, ConsoleWriteTakesErrorsAndWarningsOnly) {
  EXPECT_EQ(ok("plugin:console|write", {{"level", "error"}, {"message", "boom"}}), nullptr);
  EXPECT_EQ(ok("plugin:console|write", {{"level", "warn"}, {"message", ""}}, "overview"), nullptr);
  EXPECT_NE(error("plugin:console|write", {{"level", "log"}, {"message", "x"}}).find("`level`"), std::string::npos);
  EXPECT_NE(error("plugin:console|write", {{"level", "error"}}).find("message"), std::string::npos);
  EXPECT_NE(error("plugin:console|write", {{"level", "error"}, {"message", 7}}).find("`message`"),
            std::string::npos);
}

}  // namespace
}  // namespace pell
