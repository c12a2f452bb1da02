// The `options` arguments of the two commands and the chat request body.
//
// Both records decode from a JSON object by key (unknown keys dropped, the
// first missing key in field order reported) or from an array of their fields
// in order. Chat messages are rebuilt from the kinds and fields the relay
// accepts, in their written order; anything else fails the argument. Failures
// are the reader's description, which the command puts after the shell's
// argument error prefix.
#pragma once

#include <string>

#include "host/core/json.h"
#include "host/core/result.h"

namespace pell::ai {

struct ModelsOptions {
  std::string base_url;  // openAiBaseUrl, as given
  std::string api_key;   // openAiApiKey, as given
};

struct ChatStreamOptions {
  std::string base_url;
  std::string api_key;
  Json messages;  // rebuilt messages, oldest first
  std::string model;
};

Result<ModelsOptions> decode_models_options(const Json& value);
Result<ChatStreamOptions> decode_chat_stream_options(const Json& value);

// One chat message rebuilt for the service; `path` names it in descriptions.
Result<Json> rebuild_chat_message(const Json& message, const std::string& path);

// {"messages":[...],"model":...,"stream":true}, compact.
std::string chat_request_body(const ChatStreamOptions& options);

}  // namespace pell::ai
