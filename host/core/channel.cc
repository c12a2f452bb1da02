/*
 * Turns a "__CHANNEL__:<id>" argument into an EventChannel and sends numbered messages through its
 * sink. Copies of one EventChannel share the counter next_ points to, so every copy draws indices
 * from the same sequence.
 */
#include "channel.h"

namespace pell {

EventChannel::EventChannel(uint64_t id, ChannelSink sink) : id_(id), sink_(std::move(sink)) {}

void EventChannel::send(const Json& message) const {
  if (!sink_) return;
  // fetch_add returns the old value, so the first message is number 0.
  sink_(id_, next_->fetch_add(1), message);
}

Result<uint64_t> EventChannel::parse_id(const Json& value) {
  if (!value.is_string()) return make_error("invalid type: expected a channel");
  const auto& text = value.get_ref<const std::string&>();
  std::string prefix = kPrefix;
  // rfind at position 0 tests for the prefix; the prefix alone, with no digits, is refused.
  if (text.rfind(prefix, 0) != 0 || text.size() == prefix.size()) return make_error("invalid channel: " + text);
  uint64_t id = 0;
  for (size_t i = prefix.size(); i < text.size(); ++i) {
    char c = text[i];
    // Refuses any id above (UINT64_MAX - 9) / 10 before multiplying, so id * 10 + 9 can never
    // wrap. Example: "__CHANNEL__:42" gives 4, then 42.
    if (c < '0' || c > '9' || id > (UINT64_MAX - 9) / 10) return make_error("invalid channel: " + text);
    id = id * 10 + static_cast<uint64_t>(c - '0');
  }
  return id;
}

Result<EventChannel> command_channel_arg(const CommandCall& call, const std::string& key, ChannelSink sink) {
  const Json& args = call.args();
  // An absent or null key is a missing argument, not a malformed one.
  if (!args.is_object() || !args.contains(key) || args.at(key).is_null()) {
    return make_error(missing_argument_error(call.command(), key));
  }
  auto id = EventChannel::parse_id(args.at(key));
  if (!id) return make_error(argument_error(call.command(), key, id.error()));
  return EventChannel(*id, std::move(sink));
}

}  // namespace pell
