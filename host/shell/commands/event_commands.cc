// `event|*`: global events between the pages. emit goes to every window's page
// (the sender's too), emit_to to one window. listen is a real subscription: each
// matching event is also sent on the subscriber's channel as {event, id, payload}.
// Each window's page also gets its own window's events: "window:moved" {x, y},
// "window:resized" {width, height} (physical pixels), "window:focus-changed"
// (true or false) and "window:scale-changed" (the factor).
#include <map>
#include <mutex>
#include <set>

#include "command_helpers.h"
#include "shell_commands.h"

namespace pell {
namespace {

class EventCommands : public Plugin {
 public:
  EventCommands() : Plugin("event") {}

  // Registered after the program's plugins, so this runs after their hooks.
  void window_created(App& app, const std::string& label) override {
    app.shell().on_window_event(label, [this, &app, label](WindowEvent& event) {
      auto [name, payload] = window_event_payload(event);
      if (name.empty()) return;
      app.emit_to(label, name, payload);
      deliver(name, payload, &label);
    });
  }

  bool dispatch(App& app, const CommandCall& call) override {
    const std::string& command = call.command();
    if (command == "emit" || command == "emit_to") {
      emit(app, call);
    } else if (command == "listen") {
      listen(app, call);
    } else if (command == "unlisten") {
      auto id = command_arg<uint64_t>(call, "eventId");
      if (!id) return call.fail(id.error()), true;
      std::lock_guard lock(mu_);
      subscriptions_.erase(*id);
      call.ok(nullptr);
    } else {
      return false;
    }
    return true;
  }

 private:
  struct Subscription {
    std::string event;
    std::string owner;   // the subscribing page's window: the subscription goes with it
    std::string target;  // the window whose events it follows (the owner unless named)
    EventChannel channel;
  };

  static std::pair<std::string, Json> window_event_payload(const WindowEvent& event) {
    switch (event.kind()) {
      case WindowEventKind::Moved: return {"window:moved", position_json(event.position)};
      case WindowEventKind::Resized: return {"window:resized", size_json(event.size)};
      case WindowEventKind::Focused: return {"window:focus-changed", true};
      case WindowEventKind::Blurred: return {"window:focus-changed", false};
      case WindowEventKind::ScaleChanged: return {"window:scale-changed", event.scale_factor};
      case WindowEventKind::CloseRequested:
      case WindowEventKind::Destroyed: break;
    }
    return {"", nullptr};
  }

  static Result<std::string> event_arg(const CommandCall& call) {
    auto event = command_arg<std::string>(call, "event");
    if (!event) return event;
    if (!is_valid_name(*event)) {
      return make_error(argument_error(call.command(), "event",
                                       "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
    }
    return event;
  }

  // `target` is a label, or an object holding one ({kind, label}).
  static Result<std::string> target_arg(const CommandCall& call) {
    auto target = command_arg<Json>(call, "target");
    if (!target) return std::move(target).take_error();
    return label_of(call, *target);
  }

  static Result<std::string> label_of(const CommandCall& call, const Json& target) {
    if (target.is_string()) return target.get<std::string>();
    if (target.is_object() && target.contains("label") && target.at("label").is_string()) {
      return target.at("label").get<std::string>();
    }
    return make_error(argument_error(call.command(), "target", "expected a window label"));
  }

  // listen's `target` may be left out (or null): the caller's own window.
  static Result<std::string> listen_target_arg(const CommandCall& call) {
    const Json& args = call.args();
    if (!args.is_object() || !args.contains("target") || args.at("target").is_null()) {
      return call.caller().window_label;
    }
    return label_of(call, args.at("target"));
  }

  void emit(App& app, const CommandCall& call) {
    auto event = event_arg(call);
    if (!event) return call.fail(event.error());
    Json payload = call.args().is_object() ? call.args().value("payload", Json(nullptr)) : Json(nullptr);
    if (call.command() == "emit") {
      app.emit(*event, payload);  // reaches the subscriptions through the native listener
    } else {
      auto target = target_arg(call);
      if (!target) return call.fail(target.error());
      app.emit_to(*target, *event, payload);
      deliver(*event, payload, &*target);
    }
    call.ok(nullptr);
  }

  void listen(App& app, const CommandCall& call) {
    auto event = event_arg(call);
    if (!event) return call.fail(event.error());
    auto target = listen_target_arg(call);
    if (!target) return call.fail(target.error());
    auto channel = app.channel_arg(call, "handler");
    if (!channel) return call.fail(channel.error());
    const std::string& label = call.caller().window_label;
    uint64_t id;
    bool forward;
    {
      std::lock_guard lock(mu_);
      id = next_id_++;
      subscriptions_[id] = Subscription{*event, label, *target, *channel};
      forward = forwarded_events_.insert(*event).second;
    }
    if (forward) {
      std::string name = *event;
      app.listen(name, [this, name](const Json& payload) { deliver(name, payload, nullptr); });
    }
    watch_window(app, label);
    call.ok(id);
  }

  // Drops a window's subscriptions with the window. Main thread.
  void watch_window(App& app, const std::string& label) {
    if (!app.shell().has_window(label) || !watched_windows_.insert(label).second) return;
    app.shell().on_window_event(label, [this, label](WindowEvent& event) {
      if (event.kind() != WindowEventKind::Destroyed) return;
      watched_windows_.erase(label);
      std::lock_guard lock(mu_);
      std::erase_if(subscriptions_, [&](const auto& entry) { return entry.second.owner == label; });
    });
  }

  // `only_label`: the window the event is meant for, or null for every window.
  // Thread-safe: native emits may come from any thread.
  void deliver(const std::string& event, const Json& payload, const std::string* only_label) {
    std::vector<std::pair<uint64_t, EventChannel>> targets;
    {
      std::lock_guard lock(mu_);
      for (const auto& [id, sub] : subscriptions_) {
        if (sub.event == event && (only_label == nullptr || sub.target == *only_label)) {
          targets.emplace_back(id, sub.channel);
        }
      }
    }
    for (const auto& [id, channel] : targets) channel.send(Json{{"event", event}, {"id", id}, {"payload", payload}});
  }

  std::mutex mu_;
  std::map<uint64_t, Subscription> subscriptions_;  // guarded by mu_
  std::set<std::string> forwarded_events_;          // guarded by mu_
  uint64_t next_id_ = 1;                            // guarded by mu_
  std::set<std::string> watched_windows_;           // main thread only
};

}  // namespace

std::unique_ptr<Plugin> make_event_commands() { return std::make_unique<EventCommands>(); }

}  // namespace pell
