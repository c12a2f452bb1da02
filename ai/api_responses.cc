#include "api_responses.h"

#include <cctype>
#include <cstdio>
#include <map>

#include "json_shape.h"

namespace pell::ai {

namespace {

Result<Json> parse(std::string_view body) {
  try {
    return Json::parse(body.begin(), body.end());
  } catch (const Json::exception& e) {
    return make_error(e.what());
  }
}

FieldSpec required(const std::string& name, ValueReader read) { return {name, Presence::Required, std::move(read)}; }
FieldSpec optional(const std::string& name, ValueReader read) { return {name, Presence::Optional, std::move(read)}; }

// An object field whose content is not passed on: only its shape counts.
ValueReader record_of(std::string name, std::vector<FieldSpec> fields) {
  return [name = std::move(name), fields = std::move(fields)](const Json& value, const std::string& path) {
    return read_record(value, path, name, fields);
  };
}

std::optional<std::string> text_or_none(const Json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

Result<ServiceError> read_service_error(std::string_view body) {
  auto json = parse(body);
  if (!json) return std::move(json).take_error();
  auto record = read_record(*json, "", "WrappedError",
                            {required("error", record_of("ApiError", {required("message", read_text),
                                                                      optional("type", read_text),
                                                                      optional("param", read_text),
                                                                      optional("code", read_text)}))});
  if (!record) return std::move(record).take_error();
  const Json& error = (*record)["error"];
  return ServiceError{error["message"].get<std::string>(), text_or_none(error, "type"), text_or_none(error, "param"),
                      text_or_none(error, "code")};
}

std::string service_error_text(const ServiceError& error) {
  std::vector<std::string> parts;
  if (error.type) parts.push_back(*error.type + ":");
  parts.push_back(error.message);
  if (error.param) parts.push_back("(param: " + *error.param + ")");
  if (error.code) parts.push_back("(code: " + *error.code + ")");
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) text += (i ? " " : "") + parts[i];
  return text;
}

Result<std::vector<std::string>> read_model_ids(std::string_view body) {
  auto json = parse(body);
  if (!json) return std::move(json).take_error();
  ValueReader model = record_of("Model", {required("id", read_text), required("object", read_text),
                                          required("created", read_u32), required("owned_by", read_text)});
  auto record = read_record(*json, "", "ListModelResponse",
                            {required("object", read_text), required("data", read_array_of(model))});
  if (!record) return std::move(record).take_error();
  std::vector<std::string> ids;
  for (const auto& entry : (*record)["data"]) ids.push_back(entry["id"].get<std::string>());
  return ids;
}

Result<std::vector<std::string>> read_chunk_contents(std::string_view data) {
  auto json = parse(data);
  if (!json) return std::move(json).take_error();
  ValueReader delta = record_of(
      "ChatCompletionStreamResponseDelta",
      {optional("role", read_variant({"system", "user", "assistant", "tool", "function"})),
       optional("content", read_text)});
  ValueReader choice = record_of(
      "ChatChoiceStream",
      {required("index", read_u32), required("delta", [delta](const Json& v, const std::string& p) -> Result<Json> {
         auto shape = delta(v, p);
         if (!shape) return std::move(shape).take_error();
         return v;  // keep "content" as sent, null included
       }),
       optional("finish_reason", read_variant({"stop", "length", "tool_calls", "content_filter", "function_call"}))});
  ValueReader usage = record_of("CompletionUsage", {required("prompt_tokens", read_u32),
                                                    required("completion_tokens", read_u32),
                                                    required("total_tokens", read_u32)});
  auto record = read_record(*json, "", "CreateChatCompletionStreamResponse",
                            {required("id", read_text), required("choices", read_array_of(choice)),
                             required("created", read_u32), required("model", read_text),
                             optional("service_tier", read_variant({"scale", "default", "flex"})),
                             optional("system_fingerprint", read_text), required("object", read_text),
                             optional("usage", usage)});
  if (!record) return std::move(record).take_error();
  std::vector<std::string> contents;
  for (const auto& c : (*record)["choices"]) {
    auto content = c["delta"].find("content");
    if (content != c["delta"].end() && content->is_string()) contents.push_back(content->get<std::string>());
  }
  return contents;
}

std::string status_with_reason(long status) {
  static const std::map<long, const char*> reasons = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {200, "OK"}, {201, "Created"},
      {202, "Accepted"}, {203, "Non Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"},
      {206, "Partial Content"}, {207, "Multi-Status"}, {208, "Already Reported"}, {226, "IM Used"},
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
      {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
      {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
      {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
      {418, "I'm a teapot"}, {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"},
      {424, "Failed Dependency"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
      {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
      {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"},
      {508, "Loop Detected"}, {510, "Not Extended"}, {511, "Network Authentication Required"},
  };
  auto it = reasons.find(status);
  return std::to_string(status) + " " + (it == reasons.end() ? "<unknown status code>" : it->second);
}

bool is_event_stream(std::string_view content_type) {
  std::string_view essence = content_type.substr(0, content_type.find(';'));
  while (!essence.empty() && (essence.front() == ' ' || essence.front() == '\t')) essence.remove_prefix(1);
  while (!essence.empty() && (essence.back() == ' ' || essence.back() == '\t')) essence.remove_suffix(1);
  static constexpr std::string_view wanted = "text/event-stream";
  if (essence.size() != wanted.size()) return false;
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(essence[i])) != wanted[i]) return false;
  }
  return true;
}

std::string quoted_header_value(std::string_view value) {
  std::string out = "\"";
  for (unsigned char c : value) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace pell::ai
