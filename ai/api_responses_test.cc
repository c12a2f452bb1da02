// Readers of the service's answers: error bodies and their text, the model
// list, chunk validation, the event-stream reader and the status texts.
#include "ai/api_responses.h"

#include <gtest/gtest.h>

#include "ai/sse_reader.h"
#include "ai/utf8.h"

namespace pell::ai {
namespace {

TEST(ServiceError, TextJoinsThePartsPresent) {
  struct Case {
    const char* body;
    const char* text;
  } cases[] = {
      {R"({"error":{"message":"Incorrect API key","type":"invalid_request_error","param":null,"code":"invalid_api_key"}})",
       "invalid_request_error: Incorrect API key (code: invalid_api_key)"},
      {R"({"error":{"message":"m","param":"model","other":1},"x":2})", "m (param: model)"},
      {R"({"error":{"message":"m","type":"t","param":"p","code":"c"}})", "t: m (param: p) (code: c)"},
      {R"({"error":{"message":""}})", ""},
  };
  for (const auto& c : cases) {
    auto e = read_service_error(c.body);
    ASSERT_TRUE(e.ok()) << c.body << ": " << e.error();
    EXPECT_EQ(service_error_text(*e), c.text);
  }
  for (const char* unreadable : {R"({"error":{"type":"t"}})", R"({"error":{"message":"m","code":429}})",
                                 R"({"message":"m"})", "<html>busy</html>", ""}) {
    EXPECT_FALSE(read_service_error(unreadable).ok()) << unreadable;
  }
}

TEST(ModelList, IdsInOrderAndWholeBodyChecked) {
  auto ids = read_model_ids(R"({"object":"list","data":[
      {"id":"b","object":"model","created":1,"owned_by":"o","extra":[]},
      {"id":"a","object":"model","created":4294967295,"owned_by":"o"},
      {"id":"b","object":"model","created":0,"owned_by":"o"}]})");
  ASSERT_TRUE(ids.ok()) << ids.error();
  EXPECT_EQ(*ids, (std::vector<std::string>{"b", "a", "b"}));
  auto empty = read_model_ids(R"({"object":"list","data":[]})");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  struct Case {
    const char* body;
    const char* description;
  } bad[] = {
      {R"({"object":"list","data":[{"id":"a","object":"model","created":1}]})", "data[0]: missing field `owned_by`"},
      {R"({"object":"list","data":[{"id":"a","object":"model","created":"1","owned_by":"o"}]})",
       "data[0].created: invalid type: string \"1\", expected u32"},
      {R"({"object":"list","data":[{"id":"a","object":"model","created":4294967296,"owned_by":"o"}]})",
       "data[0].created: invalid value: integer `4294967296`, expected u32"},
      {R"({"data":[]})", "missing field `object`"},
  };
  for (const auto& c : bad) {
    auto r = read_model_ids(c.body);
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error(), c.description);
  }
  EXPECT_FALSE(read_model_ids("not json").ok());
}

TEST(Chunk, ContentsOfChoicesThatCarryOne) {
  auto chunk = [](const std::string& choices, const std::string& extra = "") {
    return R"({"id":"c","object":"chat.completion.chunk","created":1,"model":"m","choices":)" + choices + extra + "}";
  };
  struct Case {
    std::string data;
    std::vector<std::string> contents;
  } cases[] = {
      {chunk(R"([{"index":0,"delta":{"content":"a"}},{"index":1,"delta":{"content":"b"}}])"), {"a", "b"}},
      {chunk(R"([{"index":0,"delta":{"role":"assistant","content":""}}])"), {""}},
      {chunk(R"([{"index":0,"delta":{"role":"assistant"}}])"), {}},
      {chunk(R"([{"index":0,"delta":{"content":null},"finish_reason":"stop"}])"), {}},
      {chunk(R"([{"index":0,"delta":{"tool_calls":[{"index":0}]},"finish_reason":null}])"), {}},
      {chunk("[]", R"(,"usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3},"service_tier":"default",)"
                   R"("system_fingerprint":null)"),
       {}},
      {chunk(R"([{"index":0,"delta":{"content":"line\nbreak"}}])"), {"line\nbreak"}},
  };
  for (const auto& c : cases) {
    auto r = read_chunk_contents(c.data);
    ASSERT_TRUE(r.ok()) << c.data << ": " << r.error();
    EXPECT_EQ(*r, c.contents) << c.data;
  }
  const std::string unreadable[] = {
      chunk(R"([{"index":0,"delta":{"content":"a"},"finish_reason":"paused"}])"),
      chunk(R"([{"index":0,"delta":{"role":"robot"}}])"),
      chunk(R"([{"delta":{"content":"a"}}])"),
      chunk(R"([{"index":0,"delta":{"content":5}}])"),
      chunk("[]", R"(,"service_tier":"priority")"),
      chunk("[]", R"(,"usage":{"prompt_tokens":1}})"),
      R"({"object":"chat.completion.chunk","created":1,"model":"m","choices":[]})",
      "{not json",
  };
  for (const auto& data : unreadable) EXPECT_FALSE(read_chunk_contents(data).ok()) << data;
  auto unknown = read_chunk_contents(unreadable[0]);
  EXPECT_EQ(unknown.error(),
            "choices[0].finish_reason: unknown variant `paused`, expected one of `stop`, `length`, `tool_calls`, "
            "`content_filter`, `function_call`");
}

TEST(StatusAndHeaders, Texts) {
  EXPECT_EQ(status_with_reason(401), "401 Unauthorized");
  EXPECT_EQ(status_with_reason(429), "429 Too Many Requests");
  EXPECT_EQ(status_with_reason(599), "599 <unknown status code>");
  EXPECT_TRUE(is_event_stream("text/event-stream"));
  EXPECT_TRUE(is_event_stream("Text/Event-Stream; charset=utf-8"));
  EXPECT_FALSE(is_event_stream("application/json"));
  EXPECT_FALSE(is_event_stream("text/event-streams"));
  EXPECT_FALSE(is_event_stream(""));
  EXPECT_EQ(quoted_header_value("application/json"), "\"application/json\"");
  EXPECT_EQ(quoted_header_value(""), "\"\"");
  EXPECT_EQ(quoted_header_value("a\"b\xff"), "\"a\\\"b\\xff\"");
}

std::vector<std::string> read_events(const std::vector<std::string>& pieces, std::string* error = nullptr) {
  SseReader reader;
  std::vector<std::string> events;
  for (const auto& piece : pieces) {
    Status s = reader.feed(piece, [&](std::string data) {
      events.push_back(data);
      return data != "stop";
    });
    if (!s.ok() && error) *error = s.error();
  }
  return events;
}

TEST(SseReader, DataOfEachEventInOrder) {
  struct Case {
    std::vector<std::string> pieces;
    std::vector<std::string> events;
  } cases[] = {
      {{"data: a\n\ndata: b\n\n"}, {"a", "b"}},
      {{"da", "ta: a", "\n", "\ndata:b\n", "\n"}, {"a", "b"}},            // split anywhere
      {{"data: a\r\n\r\ndata: b\r", "\r", "data: c\r", "\n\r\n"}, {"a", "b", "c"}},  // CRLF, CR, split CRLF
      {{": comment\nevent: x\nid: 1\nretry: 5\ndata: a\ndata:  b\n\n"}, {"a\n b"}},
      {{"event: ping\n\n\n\ndata\n\n"}, {""}},                           // no data: no event
      {{"\xEF\xBB\xBF" "data: bom\n\n"}, {"bom"}},
      {{"data: a\n\ndata: stop\n\ndata: after\n\n"}, {"a", "stop"}},     // stops when asked
      {{"data: unfinished\n"}, {}},                                      // an event without its blank line
  };
  for (const auto& c : cases) EXPECT_EQ(read_events(c.pieces), c.events) << c.pieces[0];
  std::string error;
  read_events({"data: \xC3\x28\n\n"}, &error);
  EXPECT_EQ(error, "invalid UTF-8 in the event stream");
  error.clear();
  EXPECT_EQ(read_events({"data: \xE4\xBD", "\xA0\n\n"}, &error), std::vector<std::string>{"\xE4\xBD\xA0"});
  EXPECT_EQ(error, "");
}

TEST(SseReader, ALineOrAnEventPastTheLimitFailsTheStream) {
  const std::string limit(kMaxStreamLineBytes - std::string("data: ").size(), 'x');
  struct Case {
    std::vector<std::string> pieces;
    const char* error;
  } cases[] = {
      {{"data: " + limit + "\n\n"}, ""},  // a line of exactly the limit passes
      {{"data: " + limit, "x"}, "an event-stream line is longer than 1 MiB"},
      {{": " + limit + "yyyyy"}, "an event-stream line is longer than 1 MiB"},  // comments count too
      {{"data: " + std::string(kMaxStreamLineBytes / 2, 'a') + "\n", "data: " + std::string(kMaxStreamLineBytes / 2, 'b') + "\n"},
       "an event-stream event holds more than 1 MiB of data"},
  };
  for (const auto& c : cases) {
    std::string error;
    read_events(c.pieces, &error);
    EXPECT_EQ(error, c.error) << c.pieces.size();
  }
}

TEST(Utf8, ValidityAndReplacement) {
  EXPECT_TRUE(is_valid_utf8("plain 你好 \xF0\x9F\x98\x80"));
  for (const char* bad : {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE4\xBD", "\xFF"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
  EXPECT_EQ(lossy_utf8("a\xFF" "b\xE4\xBD"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(lossy_utf8("\xE4\xBD\xA0"), "\xE4\xBD\xA0");
}

TEST(Utf8, ShortenedKeepsWholeCharactersAndSaysWhatItLeftOut) {
  EXPECT_EQ(shortened("short", 5), "short");
  EXPECT_EQ(shortened("abcdef", 3), "abc\u2026 (3 more characters)");
  EXPECT_EQ(shortened("你好世界", 2), "你好\u2026 (2 more characters)");
  EXPECT_EQ(shortened("a\xFF\xFF" "b", 2), "a\xFF\u2026 (2 more characters)");
  EXPECT_EQ(shortened(std::string(8 << 20, 'x'), 300).size(), 300 + std::string("\u2026 (8388308 more characters)").size());
}

}  // namespace
}  // namespace pell::ai
