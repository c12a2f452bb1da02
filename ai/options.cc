/*
 * Checks the JSON `options` of the models and chat-stream commands and rebuilds each chat message
 * into a new object, then builds the chat request body. Each message role and content-part kind
 * has a field list. The order of that list sets which keys are kept and the order they are written
 * in, and a value outside the lists fails. Messages are rebuilt through several steps:
 * rebuild_chat_message checks the role, message_fields picks the fields, and readers for content,
 * parts and nested objects are built from read_record, read_variant, read_array_of and read_text.
 * The decode functions read the outer record the same way, and the rebuilt messages go into the
 * request body unchanged.
 */
#include "options.h"

#include "json_shape.h"

namespace pell::ai {

namespace {

// The order here is the order read_variant lists in its refusal, as in "expected one of
// `developer`, `system`, ...", and message_fields falls back to the last role for any name it does
// not match.
const std::vector<std::string> kRoles = {"developer", "system", "user", "assistant", "tool", "function"};

// A part whose kind is chosen by its "type"; `kinds` maps each accepted type
// to the fields written after it.
using PartKinds = std::vector<std::pair<std::string, std::vector<FieldSpec>>>;

// Checks in a fixed order: an object, then a "type" key, then a known type. Only then does it read
// that kind's fields, starting from {"type": name} so "type" is written first; for example
// {"text":"t","type":"text"} becomes {"type":"text","text":"t"}.
ValueReader read_tagged_part(const std::string& record, PartKinds kinds) {
  return [record, kinds = std::move(kinds)](const Json& value, const std::string& path) -> Result<Json> {
    if (!value.is_object()) return make_error(invalid_type(path, value, record));
    auto type = value.find("type");
    if (type == value.end()) return make_error(missing_field(path, "type"));
    std::vector<std::string> names;
    for (const auto& [name, fields] : kinds) names.push_back(name);
    // The names keep the order of `kinds`, which is the order an unknown type's refusal lists them
    // in.
    auto tag = read_variant(names)(*type, child_path(path, "type"));
    if (!tag) return std::move(tag).take_error();
    for (const auto& [name, fields] : kinds) {
      if (name == tag->get_ref<const std::string&>()) {
        return read_record(value, path, record, fields, Json{{"type", name}});
      }
    }
    return make_error(path + ": unreachable part kind");
  };
}

// Fields are Required unless told otherwise; a required key that is missing is reported as a
// missing field.
FieldSpec text_field(const std::string& name, Presence presence = Presence::Required) {
  return {name, presence, read_text};
}

// Built once and returned by reference; read_tagged_part copies it into its reader.
const std::vector<std::pair<std::string, std::vector<FieldSpec>>>& text_kind() {
  static const PartKinds kind = {{"text", {text_field("text")}}};
  return kind;
}

// System and tool content parts: "text" is the only accepted type, so an "image_url" part there is
// refused.
ValueReader text_part() { return read_tagged_part("a text part", text_kind()); }

// A developer message's text part: only "text" counts, written without "type".
Result<Json> read_developer_part(const Json& value, const std::string& path) {
  // No "type" is needed and none is written back; extra keys go, so
  // {"type":"text","text":"a","x":1} becomes {"text":"a"}.
  return read_record(value, path, "a text part", {text_field("text")});
}

ValueReader read_image_url() {
  return [](const Json& value, const std::string& path) {
    // When "detail" is absent it is written as null, and when present it must be one of the three
    // listed words.
    return read_record(value, path, "ImageUrl",
                       {text_field("url"), {"detail", Presence::NullWhenAbsent, read_variant({"auto", "low", "high"})}});
  };
}

ValueReader read_input_audio() {
  return [](const Json& value, const std::string& path) {
    return read_record(value, path, "InputAudio", {text_field("data"), {"format", Presence::Required, read_variant({"wav", "mp3"})}});
  };
}

// The nested image_url and input_audio objects are read as records of their own, so unknown keys
// inside them are dropped too.
ValueReader user_part() {
  return read_tagged_part("a user content part",
                          {{"text", {text_field("text")}},
                           {"image_url", {{"image_url", Presence::Required, read_image_url()}}},
                           {"input_audio", {{"input_audio", Presence::Required, read_input_audio()}}}});
}

ValueReader assistant_part() {
  return read_tagged_part("an assistant content part",
                          {{"text", {text_field("text")}}, {"refusal", {text_field("refusal")}}});
}

// Content given as a text or as an array of parts.
ValueReader read_content(ValueReader part) {
  // The array reader is built once and shared by every call. A plain string is returned as it is,
  // and any other type, null included, fails with the description below.
  ValueReader parts = read_array_of(std::move(part));
  return [parts](const Json& value, const std::string& path) -> Result<Json> {
    if (value.is_string()) return value;
    if (value.is_array()) return parts(value, path);
    return make_error(invalid_type(path, value, "a text or an array of content parts"));
  };
}

// Turns a record's field list into a ValueReader so nested objects can be used as field values.
ValueReader read_object_of(std::string record, std::vector<FieldSpec> fields) {
  return [record = std::move(record), fields = std::move(fields)](const Json& value, const std::string& path) {
    return read_record(value, path, record, fields);
  };
}

ValueReader read_tool_call() {
  return read_object_of("a tool call", {text_field("id"),
                                        {"type", Presence::Required, read_variant({"function"})},
                                        {"function", Presence::Required,
                                         read_object_of("FunctionCall", {text_field("name"), text_field("arguments")})}});
}

// Each list is built once, on the first call. Its order is the order keys are written after
// "role". The tests show that an Optional field given null is left out, and that a NullWhenAbsent
// field that is missing is written as null.
const std::vector<FieldSpec>& message_fields(const std::string& role) {
  static const std::vector<FieldSpec> developer = {{"content", Presence::Required, read_content(read_developer_part)},
                                                   text_field("name", Presence::Optional)};
  static const std::vector<FieldSpec> system = {{"content", Presence::Required, read_content(text_part())},
                                                text_field("name", Presence::Optional)};
  static const std::vector<FieldSpec> user = {{"content", Presence::Required, read_content(user_part())},
                                              text_field("name", Presence::Optional)};
  // Every assistant field is Optional, so {"role":"assistant"} alone is accepted.
  static const std::vector<FieldSpec> assistant = {
      {"content", Presence::Optional, read_content(assistant_part())},
      text_field("refusal", Presence::Optional),
      text_field("name", Presence::Optional),
      {"audio", Presence::Optional, read_object_of("an audio reference", {text_field("id")})},
      {"tool_calls", Presence::Optional, read_array_of(read_tool_call())},
      {"function_call", Presence::Optional,
       read_object_of("FunctionCall", {text_field("name"), text_field("arguments")})}};
  static const std::vector<FieldSpec> tool = {{"content", Presence::Required, read_content(text_part())},
                                              text_field("tool_call_id")};
  static const std::vector<FieldSpec> function = {text_field("content", Presence::NullWhenAbsent), text_field("name")};
  if (role == "developer") return developer;
  if (role == "system") return system;
  if (role == "user") return user;
  if (role == "assistant") return assistant;
  if (role == "tool") return tool;
  // Reached for "function" and for any other name; rebuild_chat_message calls this only with a
  // name already checked against kRoles.
  return function;
}

}  // namespace

// The message must be an object with a known "role" before any other field is looked at, so a
// message without a role reports that first. "role" is then written ahead of the role's own
// fields.
Result<Json> rebuild_chat_message(const Json& message, const std::string& path) {
  if (!message.is_object()) return make_error(invalid_type(path, message, "a chat message"));
  auto role = message.find("role");
  if (role == message.end()) return make_error(missing_field(path, "role"));
  auto tag = read_variant(kRoles)(*role, child_path(path, "role"));
  if (!tag) return std::move(tag).take_error();
  const std::string& name = tag->get_ref<const std::string&>();
  return read_record(message, path, "a " + name + " message", message_fields(name), Json{{"role", name}});
}

Result<ModelsOptions> decode_models_options(const Json& value) {
  // The field order sets which missing key is reported first and the element order of the array
  // form; for example {} reports `openAiBaseUrl`.
  auto record = read_record(value, "", "ModelsOptions", {text_field("openAiBaseUrl"), text_field("openAiApiKey")},
                            Json::object(), true);
  if (!record) return std::move(record).take_error();
  // Both fields are required text fields, so once the record is read both keys hold strings.
  return ModelsOptions{(*record)["openAiBaseUrl"].get<std::string>(), (*record)["openAiApiKey"].get<std::string>()};
}

Result<ChatStreamOptions> decode_chat_stream_options(const Json& value) {
  auto record = read_record(value, "", "ChatStreamOptions",
                            {text_field("openAiBaseUrl"), text_field("openAiApiKey"),
                             {"messages", Presence::Required, read_array_of(rebuild_chat_message, "a sequence of chat messages")}, text_field("model")},
                            Json::object(), true);
  if (!record) return std::move(record).take_error();
  Json& r = *record;
  // The messages are moved out because the record is dropped after this.
  return ChatStreamOptions{r["openAiBaseUrl"].get<std::string>(), r["openAiApiKey"].get<std::string>(),
                           std::move(r["messages"]), r["model"].get<std::string>()};
}

std::string chat_request_body(const ChatStreamOptions& options) {
  Json body = {{"messages", options.messages}, {"model", options.model}, {"stream", true}};
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace pell::ai
