/*
 * Holds one page command call and makes its answer one-shot. The answered flag and the responder
 * live in a shared State, so respond on the call and any Responder taken from responder() go
 * through the same compare_exchange, and only the first answer reaches the shell's responder.
 */
#include "command.h"

namespace pell {

CommandCall::CommandCall(std::string plugin, std::string command, Json args, Caller caller, Responder respond)
    : plugin_(std::move(plugin)),
      command_(std::move(command)),
      args_(std::move(args)),
      caller_(std::move(caller)),
      state_(std::make_shared<State>()) {
  state_->respond = std::move(respond);
}

std::string CommandCall::identifier() const { return "plugin:" + plugin_ + "|" + command_; }

void CommandCall::answer_once(State& state, Answer answer) {
  bool expected = false;
  // Only the caller that flips the flag from false to true goes on; every later answer returns
  // here.
  if (!state.answered.compare_exchange_strong(expected, true)) return;
  if (state.respond) state.respond(std::move(answer));
}

void CommandCall::respond(Answer answer) const { answer_once(*state_, std::move(answer)); }

Responder CommandCall::responder() const {
  // Captures only the shared State, so the responder keeps working after the CommandCall is gone.
  return [state = state_](Answer answer) { answer_once(*state, std::move(answer)); };
}

Result<std::pair<std::string, std::string>> parse_command_identifier(const std::string& identifier) {
  static const std::string prefix = "plugin:";
  if (identifier.rfind(prefix, 0) != 0) return make_error("invalid command identifier: " + identifier);
  // The search starts after the prefix, so the first bar splits; any further bars stay in the
  // command.
  auto bar = identifier.find('|', prefix.size());
  // Refuses a missing bar, an empty plugin ("plugin:|x") and an empty command ("plugin:a|").
  // Example: "plugin:sql|load" gives ("sql", "load").
  if (bar == std::string::npos || bar == prefix.size() || bar + 1 == identifier.size()) {
    return make_error("invalid command identifier: " + identifier);
  }
  return std::make_pair(identifier.substr(prefix.size(), bar - prefix.size()), identifier.substr(bar + 1));
}

std::string argument_error(const std::string& command, const std::string& key, const std::string& detail) {
  return "invalid args `" + key + "` for command `" + command + "`: " + detail;
}

std::string missing_argument_error(const std::string& command, const std::string& key) {
  return "command " + command + " missing required key " + key;
}

}  // namespace pell
