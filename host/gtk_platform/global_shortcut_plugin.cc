/*
 * Keeps process-wide key grabs through keybinder, one heap Binding per accelerator text in
 * bindings_. Registering converts the text, releases any earlier binding for the same text, then
 * binds with the Binding's address as callback data. on_key can then send that binding's text and
 * id on its channel. Each grab is released before its Binding is freed, since keybinder holds the
 * pointer.
 */
#include "global_shortcut_plugin.h"

#include <keybinder.h>

#include <map>

#include "accelerator.h"
#include "host/core/app.h"

namespace pell {
namespace {

// The id comes from next_id_, starting at 1, so registering the same text again gives a new id.
struct Binding {
  std::string accelerator;  // as the page wrote it
  std::string keystring;    // as grabbed
  EventChannel channel;
  uint64_t id = 0;
};

// The grabbed key string is ignored; the Binding passed as data says which shortcut fired.
void on_key(const char* /*keystring*/, void* data) {
  auto* binding = static_cast<Binding*>(data);
  binding->channel.send(Json{{"shortcut", binding->accelerator}, {"id", binding->id}, {"state", "Pressed"}});
}

class GlobalShortcutPlugin : public Plugin {
 public:
  GlobalShortcutPlugin() : Plugin("global-shortcut") {}
  ~GlobalShortcutPlugin() override { unbind_all(); }

  Status setup(App&) override {
    keybinder_init();
    // Raw translation matches the grabbed key and modifiers as written. The
    // default (cooked) one compares the shifted key symbol, so Ctrl+Shift+K
    // was grabbed but never fired.
    keybinder_set_use_cooked_accelerators(FALSE);
    return {};
  }

  bool dispatch(App& app, const CommandCall& call) override {
    const std::string& c = call.command();
    if (c == "register" || c == "register_all") {
      call.respond(register_shortcuts(app, call));
    } else if (c == "unregister") {
      call.respond(unregister_shortcuts(call));
    } else if (c == "unregister_all") {
      unbind_all();
      call.ok(nullptr);
    } else if (c == "is_registered") {
      auto shortcut = command_arg<std::string>(call, "shortcut");
      // The comma form fails the call and still returns true, since the command was handled.
      if (!shortcut) return call.fail(shortcut.error()), true;
      // Looks up the text exactly as registered, so "ctrl+alt+k" and "Ctrl+Alt+K" are different
      // entries.
      call.ok(bindings_.count(*shortcut) > 0);
    } else {
      return false;
    }
    return true;
  }

 private:
  Answer register_shortcuts(App& app, const CommandCall& call) {
    auto shortcuts = command_arg<std::vector<std::string>>(call, "shortcuts");
    if (!shortcuts) return std::move(shortcuts).take_error();
    auto channel = app.channel_arg(call, "handler");
    if (!channel) return std::move(channel).take_error();
    // The loop stops at the first text that cannot be converted or bound; texts earlier in the
    // same list stay registered.
    for (const auto& accelerator : *shortcuts) {
      auto keystring = to_key_grab_string(accelerator);
      if (!keystring) return std::move(keystring).take_error();
      // Releasing the old grab first lets the new one take the same keys.
      unbind(accelerator);  // the last registration wins
      auto binding = std::make_unique<Binding>(Binding{accelerator, *keystring, *channel, next_id_++});
      // On failure the unique_ptr frees the new Binding, and any earlier binding for this text is
      // already gone.
      if (!keybinder_bind(binding->keystring.c_str(), on_key, binding.get())) {
        return make_error("failed to register shortcut " + accelerator +
                          ": the key is invalid or already taken by another program");
      }
      bindings_[accelerator] = std::move(binding);
    }
    return Json(nullptr);
  }

  Answer unregister_shortcuts(const CommandCall& call) {
    auto shortcuts = command_arg<std::vector<std::string>>(call, "shortcuts");
    if (!shortcuts) return std::move(shortcuts).take_error();
    for (const auto& accelerator : *shortcuts) unbind(accelerator);
    return Json(nullptr);
  }

  void unbind(const std::string& accelerator) {
    auto it = bindings_.find(accelerator);
    if (it == bindings_.end()) return;
    keybinder_unbind(it->second->keystring.c_str(), on_key);
    bindings_.erase(it);
  }

  void unbind_all() {
    // Each grab is released before clear frees the Binding objects keybinder points to.
    for (auto& [accelerator, binding] : bindings_) keybinder_unbind(binding->keystring.c_str(), on_key);
    bindings_.clear();
  }

  std::map<std::string, std::unique_ptr<Binding>> bindings_;  // main thread only
  uint64_t next_id_ = 1;
};

}  // namespace

std::unique_ptr<Plugin> make_global_shortcut_plugin() { return std::make_unique<GlobalShortcutPlugin>(); }

}  // namespace pell
