// A channel passed as a command argument: the page sends "__CHANNEL__:<id>" and
// the host sends numbered messages back, which the page delivers in order.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "command.h"
#include "json.h"
#include "result.h"

namespace pell {

// Delivers message number `index` of channel `id` to the page that owns it.
using ChannelSink = std::function<void(uint64_t id, uint64_t index, const Json& message)>;

class EventChannel {
 public:
  EventChannel() = default;
  EventChannel(uint64_t id, ChannelSink sink);

  uint64_t id() const { return id_; }
  // Sends one message; numbering is per channel, from 0. Thread-safe; messages
  // sent from one thread keep their order.
  void send(const Json& message) const;

  static constexpr const char* kPrefix = "__CHANNEL__:";
  // Parses the argument form; fails with the reason.
  static Result<uint64_t> parse_id(const Json& value);

 private:
  uint64_t id_ = 0;
  ChannelSink sink_;
  std::shared_ptr<std::atomic<uint64_t>> next_ = std::make_shared<std::atomic<uint64_t>>(0);
};

// Reads a channel argument: the caller's page receives the messages.
Result<EventChannel> command_channel_arg(const CommandCall& call, const std::string& key, ChannelSink sink);

}  // namespace pell
