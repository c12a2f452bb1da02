#include "chat_relay.h"

#include "utf8.h"

namespace pell::ai {

Json started_event() { return Json{{"event", "started"}}; }
Json delta_event(const std::string& content) { return Json{{"event", "delta"}, {"data", {{"content", content}}}}; }
Json end_event() { return Json{{"event", "end"}}; }
Json error_event(const std::string& message) { return Json{{"event", "error"}, {"data", {{"message", message}}}}; }

namespace {

// Prints the failure, sends the error event and gives back the text to answer.
std::string report_chat_error(const Console& console, const EventChannel& channel, const std::string& operation,
                              const std::string& text) {
  console.print_err(std::string(kConsolePrefix) + operation + " error: " + text);
  channel.send(error_event(text));
  return text;
}

}  // namespace

void start_chat_relay(ChatStreamOptions options, EventChannel channel, OpenAiEnv env, asio::io_context& io,
                      std::function<void(Answer)> answer, ClientRegistry* registry) {
  Strand strand = asio::make_strand(io);
  asio::post(strand, [options = std::move(options), channel = std::move(channel), env = std::move(env), &io, answer,
                      registry, strand]() mutable {
    Console console = env.console;
    auto client = OpenAiClient::create(options.base_url, options.api_key, std::move(env), io);
    if (!client) {
      answer(make_error(report_chat_error(console, channel, "create_stream", client.error())));
      return;
    }
    std::shared_ptr<OpenAiClient> held = std::move(client).value();
    if (registry != nullptr) registry->add(held);
    // The stream's items run on this same strand, after this task: the started
    // event always comes first.
    Status set_up = held->chat_stream(chat_request_body(options), strand,
                                      [console, channel, answer](StreamItem item) {
      switch (item.kind) {
        case StreamItem::Kind::Chunk:
          for (const auto& content : item.contents) {
            // The page gets the whole piece; the console line repeats only its start.
            console.print_out(std::string(kConsolePrefix) + "Received content: " + shortened(content, kServerTextChars));
            channel.send(delta_event(content));
          }
          return;
        case StreamItem::Kind::Failure:
          answer(make_error(report_chat_error(console, channel, "stream", item.error)));
          break;
        case StreamItem::Kind::End:
          channel.send(end_event());
          answer(Json(nullptr));
          break;
      }
    });
    if (!set_up.ok()) {
      answer(make_error(report_chat_error(console, channel, "create_stream", set_up.error())));
      return;
    }
    channel.send(started_event());
  });
}

}  // namespace pell::ai
