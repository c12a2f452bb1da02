// The `store` commands of the page (shapes in store.h) and the save at exit.
#include <functional>
#include <map>

#include "host/core/app.h"
#include "host/core/runtime.h"
#include "store.h"

namespace pell {

namespace {

Json to_wire(const SortedJson& value) { return Json(value); }

// Builds the options of a load call; they only take effect when this call is the first to open the
// file, since the registry returns an already open store as it is.
Result<StoreOptions> load_options(const CommandCall& call) {
  StoreOptions options;
  auto given = command_optional_arg<Json>(call, "options");
  if (!given) return std::move(given).take_error();
  // With no options argument, the store auto-saves after the default delay, starts from an empty
  // object and has no check.
  if (!given->has_value()) return options;
  const Json& object = **given;
  if (!object.is_object()) return make_error(argument_error(call.command(), "options", "expected an object"));
  if (auto it = object.find("autoSave"); it != object.end() && !it->is_null()) {
    // true gives the default delay and false turns auto-saving off.
    if (it->is_boolean()) {
      options.auto_save = it->get<bool>() ? std::optional(kDefaultStoreAutoSave) : std::nullopt;
    } else if (it->is_number_unsigned() || (it->is_number_integer() && it->get<int64_t>() >= 0)) {
      options.auto_save = std::chrono::milliseconds(it->get<int64_t>());
    } else {
      return make_error(argument_error(call.command(), "options", "autoSave: expected a boolean or milliseconds"));
    }
  }
  if (auto it = object.find("defaults"); it != object.end() && !it->is_null()) {
    if (!it->is_object()) return make_error(argument_error(call.command(), "options", "defaults: expected an object"));
    // defaults must be an object; it is what reset restores.
    options.defaults = SortedJson(*it);
  }
  return options;
}

// Resolves the rid argument to an open store. Rid 0 and any rid never handed out both fail with
// "store not found: <rid>".
Result<std::shared_ptr<Store>> store_arg(App& app, const CommandCall& call) {
  auto rid = command_arg<uint64_t>(call, "rid");
  if (!rid) return std::move(rid).take_error();
  auto store = store_registry(app)->by_rid(*rid);
  if (!store) return make_error("store not found: " + std::to_string(*rid));
  return store;
}

Answer load(App& app, const CommandCall& call) {
  auto path = command_arg<std::string>(call, "path");
  if (!path) return std::move(path).take_error();
  auto options = load_options(call);
  if (!options) return std::move(options).take_error();
  auto registry = store_registry(app);
  auto store = registry->open(app, *path, *options);
  if (!store) return std::move(store).take_error();
  // A store opened earlier by the host has no rid until this first request for one.
  return Json(registry->rid_of(*store));
}

Answer get_store(App& app, const CommandCall& call) {
  auto path = command_arg<std::string>(call, "path");
  if (!path) return std::move(path).take_error();
  auto registry = store_registry(app);
  auto store = registry->find(app, *path);
  // null when the path does not resolve or its file is not open; get_store never opens a file.
  if (!store) return Json(nullptr);
  return Json(registry->rid_of(store));
}

Answer status_answer(Status status) {
  // Only the failure's text is passed on to the page.
  if (!status) return make_error(status.error());
  return Json(nullptr);
}

// Commands on an open store, answered at once: they only touch memory, and
// answering in arrival order keeps a set before a following save.
using StoreCommand = std::function<Answer(Store&, const CommandCall&)>;

const std::map<std::string, StoreCommand>& memory_commands() {
  static const std::map<std::string, StoreCommand> commands = {
      {"get",
       [](Store& store, const CommandCall& call) -> Answer {
         auto key = command_arg<std::string>(call, "key");
         if (!key) return std::move(key).take_error();
         auto value = store.get(*key);
         // The second element tells a stored null apart from a missing key, which also answers
         // null.
         return Json::array({value ? to_wire(*value) : Json(nullptr), value.has_value()});
       }},
      {"set",
       [](Store& store, const CommandCall& call) -> Answer {
         auto key = command_arg<std::string>(call, "key");
         if (!key) return std::move(key).take_error();
         // null is a value to store here, so the argument is read by hand.
         if (!call.args().contains("value")) {
           return make_error(missing_argument_error(call.command(), "value"));
         }
         store.set(*key, SortedJson(call.args().at("value")));
         return Json(nullptr);
       }},
      {"has",
       [](Store& store, const CommandCall& call) -> Answer {
         auto key = command_arg<std::string>(call, "key");
         if (!key) return std::move(key).take_error();
         return Json(store.has(*key));
       }},
      {"delete",
       [](Store& store, const CommandCall& call) -> Answer {
         auto key = command_arg<std::string>(call, "key");
         if (!key) return std::move(key).take_error();
         return Json(store.erase(*key));
       }},
      {"clear",
       [](Store& store, const CommandCall&) -> Answer {
         store.clear();
         return Json(nullptr);
       }},
      {"reset",
       [](Store& store, const CommandCall&) -> Answer {
         store.reset();
         return Json(nullptr);
       }},
      {"keys",
       [](Store& store, const CommandCall&) -> Answer {
         Json keys = Json::array();
         SortedJson values = store.values();
         // Keys come out in the SortedJson object's order, so keys, values and entries line up
         // index by index.
         for (const auto& [key, value] : values.items()) keys.push_back(key);
         return keys;
       }},
      {"values",
       [](Store& store, const CommandCall&) -> Answer {
         Json values = Json::array();
         // Iterating the object yields its values in key order.
         for (const auto& value : store.values()) values.push_back(to_wire(value));
         return values;
       }},
      {"entries",
       [](Store& store, const CommandCall&) -> Answer {
         Json entries = Json::array();
         SortedJson values = store.values();
         for (const auto& [key, value] : values.items()) entries.push_back(Json::array({key, to_wire(value)}));
         return entries;
       }},
      {"length", [](Store& store, const CommandCall&) -> Answer { return Json(store.length()); }},
  };
  return commands;
}

// Commands that read or write the file, run on the blocking pool.
const std::map<std::string, std::function<Answer(App&, const CommandCall&)>>& file_commands() {
  static const std::map<std::string, std::function<Answer(App&, const CommandCall&)>> commands = {
      {"load", load},
      {"get_store", get_store},
      {"save",
       [](App& app, const CommandCall& call) -> Answer {
         auto store = store_arg(app, call);
         if (!store) return std::move(store).take_error();
         return status_answer((*store)->save());
       }},
      {"reload",
       [](App& app, const CommandCall& call) -> Answer {
         auto store = store_arg(app, call);
         if (!store) return std::move(store).take_error();
         return status_answer((*store)->reload());
       }},
  };
  return commands;
}

class StorePlugin : public Plugin {
 public:
  StorePlugin() : Plugin("store") {}

  bool dispatch(App& app, const CommandCall& call) override {
    if (auto it = memory_commands().find(call.command()); it != memory_commands().end()) {
      auto store = store_arg(app, call);
      // A memory command answers before dispatch returns, on the caller's thread; a bad rid is
      // answered with its error and the command does not run.
      call.respond(store ? it->second(**store, call) : Answer(std::move(store).take_error()));
      return true;
    }
    if (auto it = file_commands().find(call.command()); it != file_commands().end()) {
      const auto& command = it->second;
      // The call is copied so it outlives dispatch; command refers to an entry of a static map,
      // which lasts for the whole program. Answers from the pool can come back out of arrival
      // order.
      app.runtime().spawn_blocking([&app, call, &command] { call.respond(command(app, call)); });
      return true;
    }
    // A command name in neither table is left unanswered here.
    return false;
  }

  void run_event(App& app, RunEvent event) override {
    // Only stores with changes since their last save are written; failures are printed to standard
    // error, and the exit goes on.
    if (event == RunEvent::Exit) store_registry(app)->save_all();
  }
};

}  // namespace

std::unique_ptr<Plugin> make_store_plugin() { return std::make_unique<StorePlugin>(); }

}  // namespace pell
