// One `chat_stream` call past its arguments: the client, the streaming
// request, the ChatStreamEvent messages on the caller's channel, the console
// lines and the call's answer.
//
// Events of a call come in one of these orders: a single error (the request
// could not be set up); or started, zero or more deltas, then one end or one
// error. The answer follows the last event: null after end, the error text
// after error. A channel send that fails is ignored; the stream is still read
// to its end.
#pragma once

#include <asio.hpp>
#include <functional>

#include "host/core/channel.h"
#include "host/core/command.h"
#include "openai_client.h"
#include "options.h"

namespace pell::ai {

// ChatStreamEvent messages.
Json started_event();
Json delta_event(const std::string& content);
Json end_event();
Json error_event(const std::string& message);

// Starts the relay on a strand of `io` and returns at once; `answer` runs
// exactly once, on `io`. `registry`, when given, holds the client while the
// call runs.
void start_chat_relay(ChatStreamOptions options, EventChannel channel, OpenAiEnv env, asio::io_context& io,
                      std::function<void(Answer)> answer, ClientRegistry* registry = nullptr);

}  // namespace pell::ai
