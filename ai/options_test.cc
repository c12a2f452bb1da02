// Decoding of the commands' options: both record forms, the first missing
// key, and every message kind and content part rebuilt in its written order.
#include "ai/options.h"

#include <gtest/gtest.h>

namespace pell::ai {
namespace {

// Json::parse throws on malformed text, so every case below must be well-formed JSON.
Json parse(const char* text) { return Json::parse(text); }

struct Refusal {
  const char* json;
  // Compared exactly, path prefix included.
  const char* description;
};

// ASSERT stops at the first input that wrongly succeeds, before its error() is read, and each
// failure prints the input it came from.
template <class Decode>
void expect_refusals(Decode decode, const std::vector<Refusal>& cases) {
  for (const auto& c : cases) {
    auto r = decode(parse(c.json));
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error(), c.description) << c.json;
  }
}

// The key order of the input does not matter and unknown keys such as "extra" are dropped.
TEST(ModelsOptions, ObjectAndArrayForms) {
  auto by_key = decode_models_options(parse(R"({"openAiApiKey":"k","extra":1,"openAiBaseUrl":"u"})"));
  ASSERT_TRUE(by_key.ok()) << by_key.error();
  EXPECT_EQ(by_key->base_url, "u");
  EXPECT_EQ(by_key->api_key, "k");
  // In the array form, values are taken by position in field order: base URL first, then key.
  auto by_order = decode_models_options(parse(R"(["u/ ", " k"])"));
  ASSERT_TRUE(by_order.ok()) << by_order.error();
  EXPECT_EQ(by_order->base_url, "u/ ");  // kept exactly: no trimming
  EXPECT_EQ(by_order->api_key, " k");
}

// The array form must have exactly as many elements as fields, whether shorter or longer. An
// element's error is prefixed with its index, as in "[1]", and a bare string is refused as a
// whole.
TEST(ModelsOptions, Refusals) {
  expect_refusals(decode_models_options, {
      {R"({"openAiBaseUrl":"u"})", "missing field `openAiApiKey`"},
      {R"({})", "missing field `openAiBaseUrl`"},
      {R"({"openAiBaseUrl":5,"openAiApiKey":"k"})", "openAiBaseUrl: invalid type: integer `5`, expected a string"},
      {R"({"openAiBaseUrl":"u","openAiApiKey":null})", "openAiApiKey: invalid type: null, expected a string"},
      {R"(["u"])", "invalid length 1, expected struct ModelsOptions with 2 elements"},
      {R"(["u","k","x"])", "invalid length 3, expected struct ModelsOptions with 2 elements"},
      {R"(["u",true])", "[1]: invalid type: boolean `true`, expected a string"},
      {R"("u")", "invalid type: string \"u\", expected struct ModelsOptions"},
  });
}

// The missing key is found by field order, not input order: {"model":"m"} reports `openAiBaseUrl`
// even though model is present, and an empty messages array is accepted, since the fourth case
// gets as far as `model`.
TEST(ChatStreamOptions, FirstMissingKeyInFieldOrder) {
  expect_refusals(decode_chat_stream_options, {
      {R"({"model":"m"})", "missing field `openAiBaseUrl`"},
      {R"({"model":"m","openAiBaseUrl":"u"})", "missing field `openAiApiKey`"},
      {R"({"openAiApiKey":"k","openAiBaseUrl":"u"})", "missing field `messages`"},
      {R"({"openAiApiKey":"k","openAiBaseUrl":"u","messages":[]})", "missing field `model`"},
      {R"({"openAiBaseUrl":"u","openAiApiKey":"k","messages":{},"model":"m"})",
       "messages: invalid type: map, expected a sequence of chat messages"},
      {R"({"openAiBaseUrl":"u","openAiApiKey":"k","messages":[],"model":7})",
       "model: invalid type: integer `7`, expected a string"},
      {R"(["u","k",[]])", "invalid length 3, expected struct ChatStreamOptions with 4 elements"},
  });
  // The array form takes messages as its third element, and each message in it is rebuilt the same
  // way as in the object form.
  auto array = decode_chat_stream_options(parse(R"(["u","k",[{"role":"user","content":"hi"}],"m"])"));
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(array->model, "m");
  // The body keeps the rebuilt messages, then model, then stream set to true.
  EXPECT_EQ(chat_request_body(*array), R"({"messages":[{"role":"user","content":"hi"}],"model":"m","stream":true})");
}

// Outputs are compared as dumped strings, so these cases also pin the order of keys: role first,
// then each role's fields in their listed order.
TEST(ChatMessages, RebuiltInWrittenOrder) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      // Developer text parts lose "type" and everything but "text".
      {R"({"content":[{"type":"text","text":"a","x":1},{"text":"b"}],"role":"developer","name":"n"})",
       R"({"role":"developer","content":[{"text":"a"},{"text":"b"}],"name":"n"})"},
      {R"({"role":"system","content":"s","extra":true,"name":null})", R"({"role":"system","content":"s"})"},
      {R"({"role":"system","content":[{"text":"t","type":"text"}]})",
       R"({"role":"system","content":[{"type":"text","text":"t"}]})"},
      // An image part without "detail" gets "detail": null; extra keys go.
      {R"({"role":"user","content":[{"image_url":{"url":"data:x","k":2},"type":"image_url"},
          {"type":"image_url","image_url":{"detail":"low","url":"u"}},
          {"type":"input_audio","input_audio":{"format":"mp3","data":"AAA"}},{"type":"text","text":"q"}]})",
       R"({"role":"user","content":[{"type":"image_url","image_url":{"url":"data:x","detail":null}},)"
       R"({"type":"image_url","image_url":{"url":"u","detail":"low"}},)"
       R"({"type":"input_audio","input_audio":{"data":"AAA","format":"mp3"}},{"type":"text","text":"q"}]})"},
      {R"({"role":"assistant","content":null,"tool_calls":[{"function":{"arguments":"{}","name":"f"},"type":"function","id":"c1"}],
          "function_call":{"arguments":"a","name":"g"},"audio":{"id":"au","expires":1},"name":"bot","refusal":"no"})",
       R"({"role":"assistant","refusal":"no","name":"bot","audio":{"id":"au"},)"
       R"("tool_calls":[{"id":"c1","type":"function","function":{"name":"f","arguments":"{}"}}],)"
       R"("function_call":{"name":"g","arguments":"a"}})"},
      {R"({"role":"assistant","content":[{"type":"refusal","refusal":"r"},{"type":"text","text":"t"}]})",
       R"({"role":"assistant","content":[{"type":"refusal","refusal":"r"},{"type":"text","text":"t"}]})"},
      {R"({"role":"assistant"})", R"({"role":"assistant"})"},
      {R"({"tool_call_id":"c1","role":"tool","content":"42"})", R"({"role":"tool","content":"42","tool_call_id":"c1"})"},
      {R"({"role":"function","name":"f"})", R"({"role":"function","content":null,"name":"f"})"},
      {R"({"role":"function","name":"f","content":"c"})", R"({"role":"function","content":"c","name":"f"})"},
  };
  for (const auto& c : cases) {
    // The path only shows up in error descriptions, so its value does not affect these successful
    // results.
    auto r = rebuild_chat_message(parse(c.in), "messages[0]");
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error();
    EXPECT_EQ(r->dump(), c.out) << c.in;
  }
}

// With path "m", the descriptions show how nested paths are built: ".name" for keys and "[0]" for
// array elements, as in "m.content[0].image_url.detail".
TEST(ChatMessages, Refusals) {
  struct Case {
    const char* in;
    const char* description;
  } cases[] = {
      {R"({"role":"tool","content":"42"})", "m: missing field `tool_call_id`"},
      {R"({"role":"robot","content":"x"})",
       "m.role: unknown variant `robot`, expected one of `developer`, `system`, `user`, `assistant`, `tool`, `function`"},
      {R"({"content":"x"})", "m: missing field `role`"},
      {R"({"role":"user","content":[{"type":"video","video":{}}]})",
       "m.content[0].type: unknown variant `video`, expected one of `text`, `image_url`, `input_audio`"},
      {R"({"role":"system","content":[{"type":"image_url","image_url":{"url":"u"}}]})",
       "m.content[0].type: unknown variant `image_url`, expected one of `text`"},
      {R"({"role":"user","content":[{"text":"t"}]})", "m.content[0]: missing field `type`"},
      {R"({"role":"user","content":5})", "m.content: invalid type: integer `5`, expected a text or an array of content parts"},
      {R"({"role":"user"})", "m: missing field `content`"},
      {R"({"role":"user","content":null})",
       "m.content: invalid type: null, expected a text or an array of content parts"},
      {R"({"role":"user","content":[{"type":"image_url","image_url":{"url":"u","detail":"max"}}]})",
       "m.content[0].image_url.detail: unknown variant `max`, expected one of `auto`, `low`, `high`"},
      {R"({"role":"user","content":[{"type":"input_audio","input_audio":{"data":"d","format":"ogg"}}]})",
       "m.content[0].input_audio.format: unknown variant `ogg`, expected one of `wav`, `mp3`"},
      {R"({"role":"developer","content":[{"type":"text"}]})", "m.content[0]: missing field `text`"},
      {R"({"role":"assistant","tool_calls":[{"id":"c","type":"code","function":{"name":"f","arguments":""}}]})",
       "m.tool_calls[0].type: unknown variant `code`, expected one of `function`"},
      {R"({"role":"function","content":"c"})", "m: missing field `name`"},
      {R"({"role":"system","content":"s","name":3})", "m.name: invalid type: integer `3`, expected a string"},
      {R"("hello")", "m: invalid type: string \"hello\", expected a chat message"},
  };
  for (const auto& c : cases) {
    auto r = rebuild_chat_message(parse(c.in), "m");
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_EQ(r.error(), c.description) << c.in;
  }
}

}  // namespace
}  // namespace pell::ai
