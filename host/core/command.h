// A command call from a page: identifier, named JSON arguments, the caller, and
// the one-shot answer. Answers may be sent from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "json.h"
#include "result.h"

namespace pell {

// Where a call came from. `local` is true only for the program's own pages.
struct Caller {
  std::string window_label;
  std::string webview_label;
  bool local = false;
};

// The answer of a call: a JSON value, or one error text.
using Answer = Result<Json>;
using Responder = std::function<void(Answer)>;

class CommandCall {
 public:
  CommandCall(std::string plugin, std::string command, Json args, Caller caller, Responder respond);

  const std::string& plugin() const { return plugin_; }
  const std::string& command() const { return command_; }
  // "plugin:" + plugin + "|" + command
  std::string identifier() const;
  const Json& args() const { return args_; }
  const Caller& caller() const { return caller_; }

  // Answers exactly once; later answers are dropped. Thread-safe.
  void respond(Answer answer) const;
  void ok(Json value) const { respond(Answer(std::move(value))); }
  void fail(std::string message) const { respond(Answer(make_error(std::move(message)))); }
  bool answered() const { return state_->answered.load(); }
  // Answers this call like respond(), and may outlive the call (it shares only
  // the answer, not the arguments).
  Responder responder() const;

 private:
  struct State {
    std::atomic<bool> answered{false};
    Responder respond;
  };
  static void answer_once(State& state, Answer answer);
  std::string plugin_;
  std::string command_;
  Json args_;
  Caller caller_;
  std::shared_ptr<State> state_;
};

// Splits "plugin:NAME|COMMAND"; fails for any other shape.
Result<std::pair<std::string, std::string>> parse_command_identifier(const std::string& identifier);

// The shell's text for an argument that is present but malformed.
std::string argument_error(const std::string& command, const std::string& key, const std::string& detail);
// The shell's text for an argument that is missing (absent or null).
std::string missing_argument_error(const std::string& command, const std::string& key);

// Reads one named argument into T (nlohmann conversion). A missing key, or a
// value of the wrong kind, gives the shell's argument error text.
template <class T>
Result<T> command_arg(const CommandCall& call, const std::string& key) {
  const Json& args = call.args();
  if (!args.is_object() || !args.contains(key) || args.at(key).is_null()) {
    return make_error(missing_argument_error(call.command(), key));
  }
  try {
    return args.at(key).get<T>();
  } catch (const std::exception& e) {
    return make_error(argument_error(call.command(), key, e.what()));
  }
}

// An optional argument: absent or null gives std::nullopt, a wrong kind an error.
template <class T>
Result<std::optional<T>> command_optional_arg(const CommandCall& call, const std::string& key) {
  const Json& args = call.args();
  if (!args.is_object() || !args.contains(key) || args.at(key).is_null()) return std::optional<T>();
  auto value = command_arg<T>(call, key);
  if (!value) return std::move(value).take_error();
  return std::optional<T>(std::move(value).value());
}

}  // namespace pell
