/*
 * Routes the two openai-proxy commands onto the app's runtime as tasks, decodes each call's
 * options, and builds one OpenAiClient per call from the decoded base URL and key. list_models
 * answers the call with the model ids or fails it after printing the error. chat_stream passes the
 * options, the onEvent channel and the registry to start_chat_relay, which answers the call. The
 * one shared ClientRegistry holds the clients so that the Exit run event can cancel any call still
 * in flight.
 */
#include "openai_proxy_plugin.h"

#include "ai/api_responses.h"
#include "ai/chat_relay.h"
#include "ai/options.h"
#include "host/core/app.h"

namespace pell {

namespace {

using namespace ai;

class OpenAiProxyPlugin : public Plugin {
 public:
  explicit OpenAiProxyPlugin(OpenAiEnv env)
      : Plugin("openai-proxy"), env_(std::move(env)), registry_(std::make_shared<ClientRegistry>()) {}

  // Any command other than these two returns false, leaving the call unclaimed for the host to
  // answer.
  bool dispatch(App& app, const CommandCall& call) override {
    if (call.command() == "chat_stream") {
      // The call is copied into the task because the task runs later on the runtime; `this` and
      // `app` are captured by reference.
      app.runtime().spawn([this, &app, call] { chat_stream(app, call); });
      return true;
    }
    if (call.command() == "list_models") {
      app.runtime().spawn([this, &app, call] { list_models(app, call); });
      return true;
    }
    return false;
  }

  void run_event(App&, RunEvent event) override {
    if (event == RunEvent::Exit) registry_->cancel_all();
  }

 private:
  // The `options` argument, decoded by `decode`; the shell's argument error otherwise.
  template <class T, class Decode>
  static Result<T> options_arg(const CommandCall& call, Decode decode) {
    auto raw = command_arg<Json>(call, "options");
    // A missing `options` key keeps command_arg's own error, while a decode failure is wrapped as
    // an argument error naming the command and the key.
    if (!raw) return std::move(raw).take_error();
    auto options = decode(*raw);
    if (!options) return make_error(argument_error(call.command(), "options", options.error()));
    return options;
  }

  void list_models(App& app, const CommandCall& call) {
    auto options = options_arg<ModelsOptions>(call, decode_models_options);
    if (!options) {
      call.fail(options.error());
      return;
    }
    Console console = env_.console;
    auto client = OpenAiClient::create(options->base_url, options->api_key, env_, app.runtime().io());
    auto failed = [console, call](const std::string& text) {
      console.print_err(std::string(kConsolePrefix) + "list_models error: " + text);
      call.fail(text);
    };
    if (!client) {
      failed(client.error());
      return;
    }
    std::shared_ptr<OpenAiClient> held = std::move(client).value();
    // Registered before the request starts, so an Exit arriving during the request or a retry wait
    // reaches this client.
    registry_->add(held);
    held->list_models([failed, call](Result<std::vector<std::string>> ids) {
      if (ids) {
        call.ok(Json(*ids));
      } else {
        failed(ids.error());
      }
    });
  }

  void chat_stream(App& app, const CommandCall& call) {
    auto options = options_arg<ChatStreamOptions>(call, decode_chat_stream_options);
    if (!options) {
      call.fail(options.error());
      return;
    }
    // The channel is decoded only once the options are valid, so bad options are reported even
    // when onEvent is bad too.
    auto channel = app.channel_arg(call, "onEvent");
    if (!channel) {
      call.fail(channel.error());
      return;
    }
    start_chat_relay(std::move(options).value(), std::move(channel).value(), env_, app.runtime().io(),
                     [call](Answer answer) { call.respond(std::move(answer)); }, registry_.get());
  }

  OpenAiEnv env_;
  std::shared_ptr<ClientRegistry> registry_;
};

}  // namespace

std::unique_ptr<Plugin> make_openai_proxy_plugin(ai::OpenAiEnv env) {
  return std::make_unique<OpenAiProxyPlugin>(std::move(env));
}

}  // namespace pell
