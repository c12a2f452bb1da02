// `openai-proxy`: the AI window's way to an OpenAI-compatible service whose
// base URL and key come with every call and are kept only for that call.
//
// Commands (each runs as a task on the app's runtime and answers once):
//   list_models {options: {openAiBaseUrl, openAiApiKey}} -> ["model id", ...]
//   chat_stream {options: {openAiBaseUrl, openAiApiKey, messages, model},
//                onEvent: channel} -> null; ChatStreamEvent messages on onEvent
// At exit, calls still running are cut short.
#pragma once

#include <memory>

#include "ai/openai_client.h"
#include "host/core/plugin.h"

namespace pell {

std::unique_ptr<Plugin> make_openai_proxy_plugin(ai::OpenAiEnv env = {});

}  // namespace pell
