// The command router: grants decide before any plugin sees a call; hooks run in
// registration order; arguments decode with the shell's error texts.
#include <gtest/gtest.h>

#include "host/core/app.h"
#include "host/core/grants.h"
#include "host/core/headless_shell.h"

namespace pell {
namespace {

// A plugin that records each hook in a shared trace. It claims every command except "unknown" and
// answers with its arguments under "echo". Its setup fails only when it is named "failing".
struct Recorder : Plugin {
  Recorder(std::string name, std::vector<std::string>* trace) : Plugin(std::move(name)), trace(trace) {}
  bool dispatch(App&, const CommandCall& call) override {
    trace->push_back("dispatch " + name() + " " + call.command());
    if (call.command() == "unknown") return false;
    call.ok(Json{{"echo", call.args()}});
    return true;
  }
  Status setup(App&) override {
    trace->push_back("setup " + name());
    if (name() == "failing") return make_error("boom");
    return {};
  }
  void window_created(App&, const std::string& label) override {
    trace->push_back("window " + name() + " " + label);
  }
  void run_event(App&, RunEvent event) override {
    trace->push_back("run " + name() + " " + std::to_string(static_cast<int>(event)));
  }
  std::vector<std::string>* trace;
};

struct Fixture : ::testing::Test {
  // Members are built in declaration order, so shell and trace exist before app takes the shell's
  // address and the plugins take the trace's; app is destroyed before both.
  Fixture() : app(AppConfig{}, {}, &shell) {
    app.register_plugin(std::make_unique<Recorder>("sql", &trace));
    app.register_plugin(std::make_unique<Recorder>("sync-data", &trace));
  }
  // Parses the identifier, invokes the call and returns what the responder captured. The answer
  // must arrive before invoke returns; a missing answer fails the test and becomes "no answer".
  Answer call(const std::string& identifier, Json args, Caller caller) {
    auto parts = parse_command_identifier(identifier);
    std::optional<Answer> answer;
    // An unparsable identifier is answered here and never reaches app.
    if (!parts) return make_error(parts.error());
    app.invoke(CommandCall(parts->first, parts->second, std::move(args), std::move(caller),
                           [&](Answer a) { answer.emplace(std::move(a)); }));
    EXPECT_TRUE(answer.has_value());
    return answer ? std::move(*answer) : Answer(make_error("no answer"));
  }
  HeadlessShell shell;
  std::vector<std::string> trace;
  App app;
};

TEST(Grants, TableHoldsEveryCommandForSevenLabels) {
  // 168 granted commands; each of the seven labels may call plugin:sql|load from a local page.
  EXPECT_EQ(granted_commands().size(), 168u);
  EXPECT_EQ(granted_window_labels(),
            (std::vector<std::string>{"ai", "draft", "main", "mask", "mini", "overview", "setting"}));
  for (const auto& label : granted_window_labels()) {
    EXPECT_TRUE(check_grant("plugin:sql|load", label, true).ok()) << label;
  }
}

TEST(Grants, RefusalsCarryTheAclText) {
  struct Case {
    std::string identifier, label;
    bool local;
  } cases[] = {
      {"plugin:sql|select", "test", true},        // label outside the seven
      {"plugin:sql|select", "Main", true},        // labels match exactly
      {"plugin:sql|select", "main", false},       // a remote page or frame
      {"plugin:sql|vacuum", "main", true},        // not granted
      {"plugin:window|set_title", "main", true},  // a shell command nobody granted
  };
  // Every refusal has the same text, naming the full identifier, whatever its cause.
  for (const auto& c : cases) {
    Status s = check_grant(c.identifier, c.label, c.local);
    ASSERT_FALSE(s.ok()) << c.identifier << " " << c.label;
    EXPECT_EQ(s.error(), "Command " + c.identifier + " not allowed by ACL");
  }
}

TEST_F(Fixture, RefusedCallNeverReachesThePlugin) {
  // Both refusals, an unknown label and a non-local caller, happen before dispatch, so the trace
  // stays empty.
  Answer a = call("plugin:sql|select", Json::object(), {"test", "test", true});
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error(), "Command plugin:sql|select not allowed by ACL");
  a = call("plugin:sql|select", Json::object(), {"main", "main", false});
  EXPECT_FALSE(a.ok());
  EXPECT_TRUE(trace.empty());
}

TEST_F(Fixture, AllowedCallIsDispatchedOnce) {
  Answer a = call("plugin:sql|select", Json{{"db", "sqlite:pell.db"}}, {"main", "main", true});
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ((*a)["echo"]["db"], "sqlite:pell.db");
  EXPECT_EQ(trace, (std::vector<std::string>{"dispatch sql select"}));
}

TEST_F(Fixture, GrantedButUnclaimedCommandFails) {
  // The grant check passes, but no registered plugin is named store, so the answer is the
  // not-found text for the command.
  Answer a = call("plugin:store|get", Json::object(), {"main", "main", true});
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error(), "command get not found");
}

TEST_F(Fixture, HooksRunInRegistrationOrder) {
  ASSERT_TRUE(app.build().ok());
  WindowOptions w;
  w.label = "overview";
  ASSERT_TRUE(app.create_window(w).ok());
  app.exit(0);
  app.exit(3);  // only the first request counts
  // Posted work runs here. Each run event reaches sql before sync-data, and the shell receives the
  // code of the first exit request.
  shell.run_pending();
  EXPECT_EQ(trace, (std::vector<std::string>{"setup sql", "setup sync-data", "window sql overview",
                                             "window sync-data overview", "run sql 1", "run sync-data 1",
                                             "run sql 2", "run sync-data 2"}));
  EXPECT_EQ(shell.quit_code, 0);
}

TEST_F(Fixture, FirstFailingSetupStopsTheBuild) {
  // These are registered after the fixture's two plugins. The build stops at the first failing
  // setup, so system-tray's setup never runs, and the error is led by the plugin's name.
  app.register_plugin(std::make_unique<Recorder>("failing", &trace));
  app.register_plugin(std::make_unique<Recorder>("system-tray", &trace));
  Status built = app.build();
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error(), "failed to setup plugin `failing`: boom");
  EXPECT_EQ(trace.back(), "setup failing");
}

TEST_F(Fixture, EventsReachEveryWindowAndNativeListeners) {
  for (const char* label : {"main", "mini"}) {
    WindowOptions w;
    w.label = label;
    ASSERT_TRUE(app.create_window(w).ok());
  }
  std::vector<Json> native;
  // emit reaches every window as a script and each native listener with the same payload, here an
  // empty string; both are checked after run_pending.
  app.listen("setting", [&](const Json& payload) { native.push_back(payload); });
  app.emit("setting", "");
  shell.run_pending();
  for (const char* label : {"main", "mini"}) {
    ASSERT_EQ(shell.windows[label].scripts.size(), 1u);
    // The payload is JSON-encoded, so the empty string appears as \"\".
    EXPECT_EQ(shell.windows[label].scripts[0], "window.__pellIpc&&window.__pellIpc.event(\"setting\",\"\");");
  }
  EXPECT_EQ(native, std::vector<Json>{""});
}

TEST_F(Fixture, ChannelMessagesAreNumberedInOrder) {
  WindowOptions w;
  w.label = "ai";
  ASSERT_TRUE(app.create_window(w).ok());
  // The channel argument takes the string form "__CHANNEL__:<id>". A null responder is enough,
  // since this call is never answered.
  CommandCall c("openai-proxy", "chat_stream", Json{{"onEvent", "__CHANNEL__:7"}}, {"ai", "ai", true}, nullptr);
  auto channel = app.channel_arg(c, "onEvent");
  ASSERT_TRUE(channel.ok()) << channel.error();
  channel->send(Json{{"event", "started"}});
  channel->send(Json{{"event", "end"}});
  shell.run_pending();
  auto& scripts = shell.windows["ai"].scripts;
  ASSERT_EQ(scripts.size(), 2u);
  // Each send carries channel id 7 and an index that counts from 0 within the channel.
  EXPECT_NE(scripts[0].find("channel(7,0,"), std::string::npos);
  EXPECT_NE(scripts[1].find("channel(7,1,"), std::string::npos);
}

TEST(Arguments, MissingAndMistypedGiveTheShellText) {
  // db holds a number, so reading it as a string is mistyped, while query is missing. An absent
  // optional argument succeeds with no value.
  CommandCall c("sql", "select", Json{{"db", 5}}, {}, nullptr);
  auto missing = command_arg<std::string>(c, "query");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "command select missing required key query");
  auto mistyped = command_arg<std::string>(c, "db");
  ASSERT_FALSE(mistyped.ok());
  EXPECT_EQ(mistyped.error().rfind("invalid args `db` for command `select`: ", 0), 0u);
  auto absent = command_optional_arg<std::string>(c, "other");
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->has_value());
}

TEST(Arguments, ChannelForms) {
  // Refused forms: an empty string, no prefix, an empty id, a non-numeric id, and an id too large
  // for the numeric type.
  for (const char* bad : {"", "__CHANNEL__:", "__CHANNEL__:x1", "7", "__CHANNEL__:99999999999999999999999"}) {
    EXPECT_FALSE(EventChannel::parse_id(bad).ok()) << bad;
  }
  // A number is refused too: only the string form names a channel.
  EXPECT_FALSE(EventChannel::parse_id(Json(7)).ok());
  EXPECT_EQ(*EventChannel::parse_id("__CHANNEL__:42"), 42u);
}

TEST(Identifiers, OnlyThePluginFormParses) {
  // The "plugin:" prefix, a non-empty name, "|" and a non-empty command are all required.
  for (const char* bad : {"sql|select", "plugin:|select", "plugin:sql|", "plugin:sql"}) {
    EXPECT_FALSE(parse_command_identifier(bad).ok()) << bad;
  }
  auto parts = parse_command_identifier("plugin:sync-data|start_sync");
  ASSERT_TRUE(parts.ok());
  EXPECT_EQ(parts->first, "sync-data");
  EXPECT_EQ(parts->second, "start_sync");
}

}  // namespace
}  // namespace pell
