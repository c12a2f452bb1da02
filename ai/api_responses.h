// What the relay reads from the service's answers, checked against the
// published shapes of the OpenAI API, and the texts its failures take.
// Readers fail with the JSON reader's description.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/result.h"

namespace pell::ai {

// The "error" object of a failed answer.
struct ServiceError {
  std::string message;
  std::optional<std::string> type, param, code;
};

Result<ServiceError> read_service_error(std::string_view body);
// The parts that are present, in order, one space apart:
// "type:" "message" "(param: p)" "(code: c)".
std::string service_error_text(const ServiceError& error);

// The "id" of every entry of a model list body, in order.
Result<std::vector<std::string>> read_model_ids(std::string_view body);

// One chunk of a streamed chat answer: the delta content of every choice that
// carries one (an empty text counts), in choice order.
Result<std::vector<std::string>> read_chunk_contents(std::string_view data);

// "404 Not Found"; a number without a standard phrase gets "<unknown status code>".
std::string status_with_reason(long status);

// True when the content type's type and subtype are text/event-stream
// (case-insensitive, parameters allowed).
bool is_event_stream(std::string_view content_type);

// A header value as shown in failure texts: in double quotes, quotes and
// bytes outside printable ASCII escaped.
std::string quoted_header_value(std::string_view value);

// Failure text prefixes.
inline constexpr const char* kHttpError = "http error: ";
inline constexpr const char* kDeserializeError = "failed to deserialize api response: ";
inline constexpr const char* kStreamError = "stream failed: ";

}  // namespace pell::ai
