// The `openai-proxy` commands end to end against our local OpenAI-compatible
// server: model lists, retries through an injected clock, streamed answers on
// the channel, the request bodies the server received, and bad input.
#include "ai/openai_proxy_plugin.h"

#include <gtest/gtest.h>

#include <future>

#include "ai/chat_relay.h"
#include "ai/test_server.h"
#include "host/testing/test_host.h"

namespace pell {
namespace {

using ai::Nanos;
using ai::testing::TestServer;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Time that moves only when the code under test waits.
struct FakeClock : ai::Clock {
  // Reports the fake time, which moves only through sleep().
  TimePoint now() override {
    std::lock_guard lock(mu);
    return t;
  }
  // Records each wait, moves the time forward by it and posts `done` at once, so a retry sequence
  // needs no real delay. For example, a 250 ms wait advances t by 250 ms. The empty function
  // returned means there is no wait to cut short.
  std::function<void()> sleep(asio::io_context& io, Nanos wait, std::function<void()> done) override {
    {
      std::lock_guard lock(mu);
      waits.push_back(wait);
      t += wait;
    }
    asio::post(io, std::move(done));
    return {};
  }
  std::vector<Nanos> recorded() {
    std::lock_guard lock(mu);
    return waits;
  }
  std::mutex mu;
  TimePoint t{};
  std::vector<Nanos> waits;
};

// Collects console lines under a mutex, because the client prints from the runtime's threads while
// the test reads from its own.
struct Lines {
  void add(const std::string& line) {
    std::lock_guard lock(mu);
    all.push_back(line);
  }
  std::vector<std::string> get() {
    std::lock_guard lock(mu);
    return all;
  }
  std::mutex mu;
  std::vector<std::string> all;
};

Json sse_chunk(const Json& choices) {
  return Json{{"id", "chatcmpl-1"}, {"object", "chat.completion.chunk"}, {"created", 1700000000},
              {"model", "m"},       {"choices", choices}};
}
std::string content_chunk(const std::string& content) {
  // One choice at index 0 whose delta carries `content`, with a null finish_reason, dumped as the
  // text of one stream event.
  return sse_chunk(Json::array({{{"index", 0}, {"delta", {{"content", content}}}, {"finish_reason", nullptr}}})).dump();
}
Json event_stream(std::vector<std::string> events, Json extra = Json::object()) {
  Json r = {{"status", 200}, {"headers", {{"Content-Type", "text/event-stream"}}}, {"events", events}};
  // update() lets `extra` add keys or replace same-named ones, such as chunked, cut or
  // interval_ms.
  r.update(extra);
  return r;
}
// Each byte as the code point of the same number, for the server's "raw_bytes".
std::string latin1(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Bytes of 0x80 and above become two-byte UTF-8. For example, 0xC3 becomes 0xC3 (0xC0 | 3)
      // followed by 0x83 (0x80 | 0x03).
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}
Json json_response(int status, const std::string& body) {
  return Json{{"status", status}, {"headers", {{"Content-Type", "application/json"}}}, {"body", body}};
}
Json model_list(const std::vector<std::string>& ids) {
  Json data = Json::array();
  for (const auto& id : ids) data.push_back({{"id", id}, {"object", "model"}, {"created", 1}, {"owned_by", "me"}});
  return Json{{"object", "list"}, {"data", data}};
}

class OpenAiProxy : public ::testing::Test {
 protected:
  // Every test shares one server, and each scripted case gets a fresh key, so responses and
  // request logs never mix between cases.
  OpenAiProxy() : server(TestServer::shared()) {
    ai::OpenAiEnv env;
    env.clock = clock;
    // Read through an atomic so a test can set the random value before invoking.
    env.random = [this] { return random.load(); };
    env.console.out = [this](const std::string& line) { out.add(line); };
    env.console.err = [this](const std::string& line) { err.add(line); };
    host.add(make_openai_proxy_plugin(env));
    WindowOptions window;
    window.label = "ai";
    EXPECT_TRUE(shell.create_window(window).ok());
  }
  // Exit cancels any client still in flight before the fixture's members are destroyed.
  ~OpenAiProxy() override { app.run_event(RunEvent::Exit); }

  Answer invoke(const std::string& command, Json args) { return host.call("openai-proxy", command, std::move(args), "ai"); }

  // Messages sent on channel `id` to the window's page, in order.
  std::vector<Json> channel_messages(uint64_t id) {
    // Queued page scripts are run first, so every message already sent on the channel shows up.
    shell.run_pending();
    std::vector<Json> messages;
    std::string prefix = "window.__pellIpc&&window.__pellIpc.channel(" + std::to_string(id) + ",";
    for (const auto& script : shell.windows["ai"].scripts) {
      if (script.rfind(prefix, 0) != 0) continue;
      size_t comma = script.find(',', prefix.size());
      // The number after the prefix must equal the count read so far, so messages on a channel are
      // numbered from 0 without gaps. The JSON runs from after that comma up to the last two
      // characters, which are dropped.
      EXPECT_EQ(std::stoul(script.substr(prefix.size(), comma - prefix.size())), messages.size());
      messages.push_back(Json::parse(script.substr(comma + 1, script.size() - comma - 3)));
    }
    return messages;
  }

  Json models_args(const std::string& base, const std::string& api_key = "sk-test") {
    return Json{{"options", {{"openAiBaseUrl", base}, {"openAiApiKey", api_key}}}};
  }
  Json chat_args(const std::string& base, Json messages = Json::array({{{"role", "user"}, {"content", "hi"}}}),
                 uint64_t channel = 7, const std::string& api_key = "sk-test") {
    // onEvent is given as "__CHANNEL__:<n>", the text form that channel_arg takes as a channel.
    return Json{{"options", {{"openAiBaseUrl", base}, {"openAiApiKey", api_key}, {"messages", messages}, {"model", "m"}}},
                {"onEvent", "__CHANNEL__:" + std::to_string(channel)}};
  }
  std::string scripted(const std::string& hint, const Json& responses) {
    std::string key = server.fresh_key(hint);
    server.script(key, responses);
    return key;
  }

  TestServer& server;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::atomic<double> random{0.0};
  Lines out, err;
  harness::TestHost host;
  HeadlessShell& shell = host.shell;
  App& app = *host.app;
};

std::vector<std::string> ids_of(const Answer& answer) { return answer.value().get<std::vector<std::string>>(); }

TEST_F(OpenAiProxy, ModelListAnswers) {
  struct Case {
    const char* name;
    Json response;
    std::optional<std::vector<std::string>> ids;
    std::string error_start;
  } cases[] = {
      {"order-and-duplicates", json_response(200, model_list({"gpt-b", "gpt-a", "gpt-b"}).dump()),
       std::vector<std::string>{"gpt-b", "gpt-a", "gpt-b"}, ""},
      {"empty", json_response(200, R"({"object":"list","data":[]})"), std::vector<std::string>{}, ""},
      {"no-owner", json_response(200, R"({"object":"list","data":[{"id":"a","object":"model","created":1}]})"),
       std::nullopt, "failed to deserialize api response: data[0]: missing field `owned_by`"},
      {"created-text",
       json_response(200, R"({"object":"list","data":[{"id":"a","object":"model","created":"1","owned_by":"o"}]})"),
       std::nullopt, "failed to deserialize api response: data[0].created: invalid type"},
      {"unauthorized",
       json_response(401, R"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error",)"
                          R"("param":null,"code":"invalid_api_key"}})"),
       std::nullopt, "invalid_request_error: Incorrect API key provided (code: invalid_api_key)"},
      {"quota",
       json_response(429, R"({"error":{"message":"You exceeded your current quota","type":"insufficient_quota"}})"),
       std::nullopt, "insufficient_quota: You exceeded your current quota"},
      {"html-404", Json{{"status", 404}, {"body", "<html>missing</html>"}}, std::nullopt,
       "failed to deserialize api response: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own key, so the request count checked below covers this case alone.
    std::string key = scripted(c.name, Json::array({c.response}));
    size_t err_before = err.get().size();
    Answer answer = invoke("list_models", models_args(server.base_url(key)));
    if (c.ids) {
      ASSERT_TRUE(answer.ok()) << answer.error();
      EXPECT_EQ(ids_of(answer), *c.ids);
      EXPECT_EQ(err.get().size(), err_before);
    } else {
      ASSERT_FALSE(answer.ok());
      // rfind(prefix, 0) == 0 is a starts-with check.
      EXPECT_EQ(answer.error().rfind(c.error_start, 0), 0u) << answer.error();
      ASSERT_EQ(err.get().size(), err_before + 1);
      EXPECT_EQ(err.get().back(), "[OpenAI] list_models error: " + answer.error());
    }
    // None of these answers is retried, including the 401 and the 429 whose type is
    // insufficient_quota.
    EXPECT_EQ(server.requests(key).size(), 1u) << "no retry";
  }
  EXPECT_TRUE(clock->recorded().empty());
}

TEST_F(OpenAiProxy, ModelListRequestForm) {
  std::string key = scripted("form", Json::array({json_response(200, model_list({"a"}).dump())}));
  Answer answer = invoke("list_models", models_args(server.base_url(key) + "/", "sk-form"));
  ASSERT_TRUE(answer.ok()) << answer.error();
  Json request = server.requests(key).at(0);
  EXPECT_EQ(request["method"], "GET");
  // With a trailing slash in the base URL, concatenation yields "//models".
  EXPECT_EQ(request["path"], "/" + key + "//models");  // plain concatenation
  std::vector<std::string> names;
  for (const auto& h : request["headers"]) names.push_back(h[0]);
  // When a header is missing, `at` returns names.size(), so the comparison further down proves an
  // Accept header was sent.
  auto at = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
  EXPECT_LT(at("Authorization"), at("OpenAI-Beta"));
  for (const auto& h : request["headers"]) {
    if (h[0] == "Authorization") { EXPECT_EQ(h[1], "Bearer sk-form"); }
    if (h[0] == "OpenAI-Beta") { EXPECT_EQ(h[1], "assistants=v2"); }
    if (h[0] == "Accept") { EXPECT_EQ(h[1], "*/*"); }
    EXPECT_NE(h[0], "OpenAI-Organization");
    EXPECT_NE(h[0], "OpenAI-Project");
  }
  EXPECT_NE(at("Accept"), static_cast<long>(names.size()));
  EXPECT_EQ(out.get().back(), "[OpenAI] Creating client with base_url: " + server.base_url(key) + "/, api_key: ***");
}

TEST_F(OpenAiProxy, ConsoleLineLeavesOutCredentialsOfTheBaseUrl) {
  std::string key = scripted("userinfo", Json::array({json_response(200, model_list({"a"}).dump())}));
  std::string plain = server.base_url(key);
  ASSERT_EQ(plain.rfind("http://", 0), 0u);
  // Inserts user-info credentials into the base URL; the request must still succeed.
  std::string with_credentials = "http://relay-user:relay-pass@" + plain.substr(7);
  Answer answer = invoke("list_models", models_args(with_credentials));
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), Json::array({"a"}));
  // The printed base URL has the user-info part removed, and no console line contains the
  // password.
  EXPECT_EQ(out.get().back(), "[OpenAI] Creating client with base_url: " + plain + ", api_key: ***");
  for (const auto& lines : {out.get(), err.get()}) {
    for (const auto& line : lines) EXPECT_EQ(line.find("relay-pass"), std::string::npos) << line;
  }
}

TEST_F(OpenAiProxy, RateLimitsRetriedWithGrowingWaits) {
  Json limited = json_response(429, R"({"error":{"message":"slow down","type":"requests"}})");
  Json untyped = json_response(429, R"({"error":{"message":"slow down"}})");
  // Both 429 answers are retried: one with type "requests" and one with no type. The third answer
  // succeeds.
  std::string key = scripted("retry-429", Json::array({limited, untyped, json_response(200, model_list({"a"}).dump())}));
  Answer answer = invoke("list_models", models_args(server.base_url(key)));
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(ids_of(answer), std::vector<std::string>{"a"});
  EXPECT_EQ(server.requests(key).size(), 3u);
  // r = 0: each wait is half its interval (500 ms, then 750 ms).
  EXPECT_EQ(clock->recorded(), (std::vector<Nanos>{milliseconds(250), milliseconds(375)}));
  EXPECT_TRUE(err.get().empty());
}

TEST_F(OpenAiProxy, ServerErrorsRetriedUntilFifteenMinutes) {
  // With r close to 1, each wait is close to 1.5 times its interval, the longest wait possible, so
  // the 900 s budget runs out in the fewest retries.
  random = 0.999999;
  std::string key = scripted("retry-503", Json::array({{{"status", 503}, {"body", "<html><body>503 upstream busy</body></html>"}}}));
  Answer answer = invoke("list_models", models_args(server.base_url(key)));
  ASSERT_FALSE(answer.ok());
  // Once retrying stops, the failure text is the last response body as sent, even when it is HTML.
  EXPECT_EQ(answer.error(), "<html><body>503 upstream busy</body></html>");  // the last body, whatever it is
  auto waits = clock->recorded();
  // One request before any wait, then one request after each wait.
  EXPECT_EQ(server.requests(key).size(), waits.size() + 1);
  Nanos total{0};
  double interval = 500e6;
  for (size_t i = 0; i < waits.size(); ++i) {
    EXPECT_NEAR(static_cast<double>(waits[i].count()), interval * (0.5 + 0.999999), interval * 1e-5) << i;
    // The interval grows by 1.5 each time (500 ms, 750 ms, 1.125 s and so on) and becomes 60 s
    // once growing would reach or pass it.
    interval = interval >= 60e9 / 1.5 ? 60e9 : interval * 1.5;
    total += waits[i];
  }
  EXPECT_LE(total, seconds(900));
  // One more wait of about 1.5 times the next interval would push the total past 900 s, so
  // retrying stopped only when the budget was spent.
  EXPECT_GT(total + Nanos(static_cast<int64_t>(interval * 1.5)), seconds(900)) << "stopped early";
  // The last wait is at the 60 s cap times (0.5 + 0.999999).
  EXPECT_NEAR(static_cast<double>(waits.back().count()), 60e9 * 1.499999, 10);
  // The final failure alone is printed to err; the retries print nothing there.
  ASSERT_EQ(err.get().size(), 1u);
}

// The cases show which stream events reach the channel. A stream cut before [DONE] fails with
// "Stream ended". Anything after [DONE] is ignored, even broken JSON. A null or missing content
// sends no delta, but an empty string does. A wrong or missing content type, or a non-2xx status,
// fails before any delta. Events split across reads or ending in CRLF are put back together.
TEST_F(OpenAiProxy, ChatStreamEvents) {
  struct Case {
    const char* name;
    Json response;
    std::vector<Json> events;  // after "started"
    std::optional<std::string> error;
  } cases[] = {
      {"three-chunks", event_stream({content_chunk("你好"), content_chunk(", "), content_chunk("world\n"), "[DONE]"}),
       {ai::delta_event("你好"), ai::delta_event(", "), ai::delta_event("world\n"), ai::end_event()}, std::nullopt},
      {"cut-after-two", event_stream({content_chunk("a"), content_chunk("b")}),
       {ai::delta_event("a"), ai::delta_event("b")}, "stream failed: Stream ended"},
      {"two-choices",
       event_stream({sse_chunk(Json::array({{{"index", 0}, {"delta", {{"content", "x"}}}},
                                            {{"index", 1}, {"delta", {{"content", "y"}}}}}))
                         .dump(),
                     "[DONE]"}),
       {ai::delta_event("x"), ai::delta_event("y"), ai::end_event()}, std::nullopt},
      {"role-and-null-deltas",
       event_stream({sse_chunk(Json::array({{{"index", 0}, {"delta", {{"role", "assistant"}, {"content", ""}}}}})).dump(),
                     sse_chunk(Json::array({{{"index", 0}, {"delta", {{"role", "assistant"}}}}})).dump(),
                     sse_chunk(Json::array({{{"index", 0}, {"delta", {{"content", nullptr}}}, {"finish_reason", "stop"}}})).dump(),
                     sse_chunk(Json::array()).dump(), "[DONE]"}),
       {ai::delta_event(""), ai::end_event()}, std::nullopt},
      {"nothing-after-done", event_stream({content_chunk("a"), "[DONE]", content_chunk("late"), "{broken"}),
       {ai::delta_event("a"), ai::end_event()}, std::nullopt},
      {"unknown-finish-reason",
       event_stream({content_chunk("a"),
                     sse_chunk(Json::array({{{"index", 0}, {"delta", Json::object()}, {"finish_reason", "paused"}}})).dump(),
                     content_chunk("never")}),
       {ai::delta_event("a")}, "failed to deserialize api response: choices[0].finish_reason: unknown variant `paused`"},
      {"wrong-type", json_response(200, "{}"), {}, "stream failed: Invalid header value: \"application/json\""},
      {"no-type", Json{{"status", 200}, {"body", "data: x\n\n"}}, {}, "stream failed: Invalid header value: \"\""},
      {"unauthorized", json_response(401, R"({"error":{"message":"Incorrect API key provided"}})"), {},
       "stream failed: Invalid status code: 401 Unauthorized"},
      {"split-and-crlf",
       Json{{"status", 200}, {"headers", {{"Content-Type", "text/event-stream; charset=utf-8"}}},
            {"raw", {": keep-alive\r\n\r\nevent: message\r\nda", "ta: " + content_chunk("p").substr(0, 10),
                     content_chunk("p").substr(10) + "\r\n\r\ndata: [DONE]\r\n\r\n"}}},
       {ai::delta_event("p"), ai::end_event()}, std::nullopt},
      {"bad-utf8", Json{{"status", 200}, {"headers", {{"Content-Type", "text/event-stream"}}}, {"raw_bytes", {latin1("data: \xc3(\n\n")}}},
       {}, "stream failed: "},
      {"transfer-broken", event_stream({content_chunk("a"), content_chunk("b")}, {{"chunked", true}, {"cut", true}}),
       {ai::delta_event("a"), ai::delta_event("b")}, "stream failed: "},
  };
  // Each case uses a new channel id, so messages from earlier cases are not read again.
  uint64_t channel = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string key = scripted(c.name, Json::array({c.response}));
    size_t out_before = out.get().size(), err_before = err.get().size();
    Answer answer = invoke("chat_stream", chat_args(server.base_url(key), Json::array({{{"role", "user"}, {"content", "hi"}}}), ++channel));
    // Every stream that was sent begins with a started event on the channel.
    std::vector<Json> expected = {ai::started_event()};
    expected.insert(expected.end(), c.events.begin(), c.events.end());
    std::vector<Json> got = channel_messages(channel);
    if (c.error) {
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error().rfind(*c.error, 0), 0u) << answer.error();
      // A failed stream ends its channel with an error event holding the same text as the call's
      // answer.
      expected.push_back(ai::error_event(answer.error()));
      ASSERT_EQ(err.get().size(), err_before + 1);
      EXPECT_EQ(err.get().back(), "[OpenAI] stream error: " + answer.error());
    } else {
      ASSERT_TRUE(answer.ok()) << answer.error();
      EXPECT_TRUE(answer->is_null());
      EXPECT_EQ(err.get().size(), err_before);
    }
    EXPECT_EQ(Json(got).dump(), Json(expected).dump());
    // The client line, then one content line before each delta.
    auto lines = out.get();
    std::vector<std::string> mine(lines.begin() + out_before, lines.end());
    ASSERT_FALSE(mine.empty());
    EXPECT_EQ(mine[0], "[OpenAI] Creating client with base_url: " + server.base_url(key) + ", api_key: ***");
    std::vector<std::string> contents;
    for (const auto& e : expected) {
      if (e["event"] == "delta") contents.push_back("[OpenAI] Received content: " + e["data"]["content"].get<std::string>());
    }
    // One "Received content" line for each delta, including an empty one, in channel order.
    EXPECT_EQ(std::vector<std::string>(mine.begin() + 1, mine.end()), contents);
  }
}

TEST_F(OpenAiProxy, ChatRequestBodyAsTheServerReceivedIt) {
  std::string key = scripted("body", Json::array({event_stream({"[DONE]"})}));
  Json messages = Json::parse(R"([
    {"role":"developer","content":[{"type":"text","text":"be brief","cache":true}],"extra":1},
    {"role":"user","content":[{"type":"text","text":"what is this?"},{"type":"image_url","image_url":{"url":"data:image/png;base64,AA=="}}]},
    {"role":"assistant","content":"a cat","metadata":{"x":1}},
    {"role":"tool","tool_call_id":"call_1","content":"42"}])");
  Answer answer = invoke("chat_stream", chat_args(server.base_url(key), messages, 3));
  ASSERT_TRUE(answer.ok()) << answer.error();
  Json request = server.requests(key).at(0);
  EXPECT_EQ(request["method"], "POST");
  EXPECT_EQ(request["path"], "/" + key + "/chat/completions");
  // The body the server received keeps only known fields: extra keys and metadata are gone, the
  // developer's text part keeps only its text, image_url gains "detail":null, tool_call_id follows
  // content, and "stream":true is added after the model.
  EXPECT_EQ(request["body"].get<std::string>(),
            R"({"messages":[{"role":"developer","content":[{"text":"be brief"}]},)"
            R"({"role":"user","content":[{"type":"text","text":"what is this?"},)"
            R"({"type":"image_url","image_url":{"url":"data:image/png;base64,AA==","detail":null}}]},)"
            R"({"role":"assistant","content":"a cat"},{"role":"tool","content":"42","tool_call_id":"call_1"}],)"
            R"("model":"m","stream":true})");
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& h : request["headers"]) {
    std::string name = h[0];
    if (name == "Authorization" || name == "OpenAI-Beta" || name == "Content-Type" || name == "Accept") {
      headers.emplace_back(name, h[1]);
    }
  }
  // The four headers in the order sent; a streamed POST asks for text/event-stream.
  EXPECT_EQ(headers, (std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer sk-test"},
                                                                         {"OpenAI-Beta", "assistants=v2"},
                                                                         {"Content-Type", "application/json"},
                                                                         {"Accept", "text/event-stream"}}));
}

// Each argument error is answered before any client exists, so nothing is printed, requested or
// sent on a channel.
TEST_F(OpenAiProxy, BadArgumentsAnsweredBeforeAnything) {
  std::string key = scripted("bad-args", Json::array({event_stream({"[DONE]"})}));
  std::string base = server.base_url(key);
  auto chat = [&](Json options, Json on_event = "__CHANNEL__:9") {
    Json args = {{"options", options}};
    if (!on_event.is_null()) args["onEvent"] = on_event;
    return args;
  };
  Json good = chat_args(base)["options"];
  auto with = [&](const char* field, Json value) {
    Json o = good;
    o[field] = value;
    return o;
  };
  struct Case {
    const char* command;
    Json args;
    std::string answer;
  } cases[] = {
      {"list_models", Json::object(),
       "command list_models missing required key options"},
      {"list_models", Json{{"options", 5}},
       "invalid args `options` for command `list_models`: invalid type: integer `5`, expected struct ModelsOptions"},
      {"list_models", Json{{"options", {{"openAiBaseUrl", base}}}},
       "invalid args `options` for command `list_models`: missing field `openAiApiKey`"},
      {"chat_stream", Json{{"onEvent", "__CHANNEL__:9"}},
       "command chat_stream missing required key options"},
      {"chat_stream", chat(good, nullptr),
       "command chat_stream missing required key onEvent"},
      {"chat_stream", chat(good, "channel-9"), "invalid args `onEvent` for command `chat_stream`: invalid channel: channel-9"},
      {"chat_stream", chat(good, 9), "invalid args `onEvent` for command `chat_stream`: invalid type: expected a channel"},
      {"chat_stream", chat(with("messages", Json::parse(R"([{"role":"tool","content":"42"}])"))),
       "invalid args `options` for command `chat_stream`: messages[0]: missing field `tool_call_id`"},
      {"chat_stream", chat(with("messages", Json::parse(R"([{"role":"critic","content":"x"}])"))),
       "invalid args `options` for command `chat_stream`: messages[0].role: unknown variant `critic`, expected one of "
       "`developer`, `system`, `user`, `assistant`, `tool`, `function`"},
      {"chat_stream", chat(with("messages", Json::parse(R"([{"role":"user","content":[{"type":"file"}]}])"))),
       "invalid args `options` for command `chat_stream`: messages[0].content[0].type: unknown variant `file`, "
       "expected one of `text`, `image_url`, `input_audio`"},
      {"chat_stream", chat(with("model", Json::array())),
       "invalid args `options` for command `chat_stream`: model: invalid type: sequence, expected a string"},
      // A bad onEvent is only looked at once the options are fine.
      {"chat_stream", chat(with("openAiApiKey", false), "nope"),
       "invalid args `options` for command `chat_stream`: openAiApiKey: invalid type: boolean `false`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Answer answer = invoke(c.command, c.args);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.answer);
  }
  EXPECT_TRUE(server.requests(key).empty());
  EXPECT_TRUE(out.get().empty());
  EXPECT_TRUE(err.get().empty());
  EXPECT_TRUE(channel_messages(9).empty());
}

// Bad header bytes in the key, a base URL with no host, with no scheme or with an unsupported
// scheme: each fails with an "http error: " text before any request is sent.
TEST_F(OpenAiProxy, RequestsThatCannotBeFormedAreNeverSent) {
  std::string key = scripted("unformed", Json::array({json_response(200, model_list({"a"}).dump()), event_stream({"[DONE]"})}));
  struct Case {
    std::string base, api_key;
  } cases[] = {
      {server.base_url(key), "sk-line\nbreak"},
      {server.base_url(key), "sk-\x7f"},
      {"http://:8080", "sk"},
      {"localhost:8080/v1", "sk"},
      {"file:///tmp", "sk"},
      {"/v1", "sk"},
      {"127.0.0.1:" + std::to_string(server.port()) + "/" + key, "sk"},
      {"ftp://127.0.0.1/" + key, "sk"},
  };
  uint64_t channel = 200;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    size_t err_before = err.get().size();
    Answer models = invoke("list_models", models_args(c.base, c.api_key));
    ASSERT_FALSE(models.ok());
    EXPECT_EQ(models.error().rfind("http error: ", 0), 0u) << models.error();
    ASSERT_EQ(err.get().size(), err_before + 1);
    EXPECT_EQ(err.get().back(), "[OpenAI] list_models error: " + models.error());

    Answer chat = invoke("chat_stream", chat_args(c.base, Json::array({{{"role", "user"}, {"content", "hi"}}}), ++channel, c.api_key));
    ASSERT_FALSE(chat.ok());
    EXPECT_EQ(chat.error().rfind("http error: ", 0), 0u) << chat.error();
    // chat_stream prints "create_stream error" here, not "stream error", because no stream was
    // ever started.
    EXPECT_EQ(err.get().back(), "[OpenAI] create_stream error: " + chat.error());
    // Only the error event is sent, with no started event before it.
    EXPECT_EQ(Json(channel_messages(channel)).dump(), Json::array({ai::error_event(chat.error())}).dump());
  }
  EXPECT_TRUE(server.requests(key).empty());
  EXPECT_TRUE(clock->recorded().empty());
}

// The server spaces its events 50 ms apart, and the window is destroyed before the call.
TEST_F(OpenAiProxy, ClosedWindowDoesNotStopTheStream) {
  std::string key = scripted("closed", Json::array({event_stream({content_chunk("a"), content_chunk("b"), "[DONE]"},
                                                                 {{"interval_ms", 50}})}));
  ASSERT_TRUE(shell.destroy("ai").ok());
  Answer answer = invoke("chat_stream", chat_args(server.base_url(key)));
  ASSERT_TRUE(answer.ok()) << answer.error();
  // The stream still runs to its end: the client line plus one line for each piece.
  EXPECT_EQ(out.get().size(), 3u);  // client line and both pieces
}

TEST_F(OpenAiProxy, ExitEndsCallsThatNeverGetAnAnswer) {
  // The server receives the request and never answers.
  std::string key = scripted("hang", Json::array({{{"hang", true}}}));
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  app.invoke(CommandCall("openai-proxy", "chat_stream", chat_args(server.base_url(key)), Caller{"ai", "ai", true},
                         [promise](Answer a) { promise->set_value(std::move(a)); }));
  // Waits up to about two seconds for the request to arrive, so the cancel below hits a transfer
  // in progress.
  for (int i = 0; i < 200 && server.requests(key).empty(); ++i) std::this_thread::sleep_for(milliseconds(10));
  // The call has no time limit of its own, so it is still pending.
  EXPECT_EQ(future.wait_for(milliseconds(200)), std::future_status::timeout) << "no time limit";
  app.run_event(RunEvent::Exit);
  // Exit cancels the registered client, and the call fails soon after.
  ASSERT_EQ(future.wait_for(seconds(10)), std::future_status::ready);
  EXPECT_EQ(future.get().error(), "stream failed: request cancelled");
}

TEST_F(OpenAiProxy, UnknownCommandIsNotClaimed) {
  // The plugin does not claim this command, so the host answers with its ACL refusal.
  Answer answer = invoke("complete", Json::object());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Command plugin:openai-proxy|complete not allowed by ACL");
}

}  // namespace
}  // namespace pell
