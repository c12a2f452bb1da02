/*
 * Serves the "check" and "download_and_install" commands on the blocking pool. Each task shares
 * one State through a shared_ptr, which keeps it alive after dispatch returns. check asks each
 * endpoint in turn, stores a newer feed under a fresh rid and answers it. download_and_install
 * takes a stored rid, then checks the key, the executable and its folder. It downloads the package
 * to a PackageFile while sending progress events, verifies its signature and signed version, then
 * extracts and installs it. setup fills the options from the application only when none were
 * given.
 */
#include "updater_plugin.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include "host/core/app.h"
#include "host/platform/executable_path.h"
#include "minisign.h"
#include "http_fetch.h"
#include "package_archive.h"
#include "package_file.h"
#include "package_version.h"
#include "self_replace.h"
#include "update_feed.h"

namespace pell {
namespace {

using updater::UpdateFeed;

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset, so it overrides nothing.
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  return std::string(value);
}

// date and body are null when the feed lacks them. rid is the number a later download_and_install
// must send back.
Json update_answer(uint64_t rid, const std::string& current_version, const UpdateFeed& feed) {
  return Json{{"rid", rid},
              {"currentVersion", current_version},
              {"version", feed.version},
              {"date", feed.pub_date ? Json(*feed.pub_date) : Json(nullptr)},
              {"body", feed.notes ? Json(*feed.notes) : Json(nullptr)},
              {"rawJson", feed.raw}};
}

class UpdaterPlugin : public Plugin {
 public:
  explicit UpdaterPlugin(std::optional<UpdaterOptions> options)
      : Plugin("updater"), state_(std::make_shared<State>()) {
    if (options) state_->options = std::move(*options);
    // Only the no-argument factory sets this, so options given to the constructor are never
    // overwritten by setup.
    from_app_ = !options;
  }

  Status setup(App& app) override {
    if (!from_app_) return {};
    UpdaterOptions& options = state_->options;
    options.endpoints = app.config().updater.endpoints;
    options.pubkey = app.config().updater.pubkey;
    const auto& args = app.args();
    // The environment is consulted only when the automation argument is among the program's
    // arguments.
    if (std::find(args.begin(), args.end(), kAutomationArg) != args.end()) {
      if (auto endpoint = env_text("PELL_UPDATER_TEST_ENDPOINT")) options.endpoints = {*endpoint};
      if (auto key = env_text("PELL_UPDATER_TEST_PUBKEY")) options.pubkey = *key;
      if (auto ca = env_text("PELL_UPDATER_TEST_CA_FILE")) options.ca_file = *ca;
      if (auto limit = env_text("PELL_UPDATER_TEST_TIME_LIMIT_MS")) {
        // atoll gives 0 for text that is not a number, so that text, zero and negative values all
        // keep the current limit.
        long long ms = std::atoll(limit->c_str());
        if (ms > 0) options.package_time_limit = std::chrono::milliseconds(ms);
      }
    }
    // Found once at start: the path the program runs from is the one an update replaces.
    if (auto executable = running_executable_path()) options.executable = *executable;
    return {};
  }

  bool dispatch(App& app, const CommandCall& call) override {
    if (call.command() == "check") {
      // The state pointer, version and responder are captured by value, so the task does not
      // depend on the call after dispatch returns.
      app.runtime().spawn_blocking([state = state_, version = app.config().version, respond = call.responder()] {
        respond(check(*state, version));
      });
      return true;
    }
    if (call.command() == "download_and_install") {
      auto rid = command_arg<uint64_t>(call, "rid");
      // The comma operator reports the failure and still returns true, since the command was
      // handled.
      if (!rid) return call.fail(rid.error()), true;
      auto channel = app.channel_arg(call, "onEvent");
      if (!channel) return call.fail(channel.error()), true;
      app.runtime().spawn_blocking([state = state_, version = app.config().version, rid = *rid, channel = *channel,
                                    respond = call.responder()] {
        Status installed = download_and_install(*state, version, rid, channel);
        // Success answers null.
        respond(installed.ok() ? Answer(Json(nullptr)) : Answer(make_error(installed.error())));
      });
      return true;
    }
    return false;
  }

 private:
  struct State {
    UpdaterOptions options;  // fixed after set-up
    std::mutex mu;
    // Rids start at 1, and each check that stores a newer feed takes the next one. found keeps
    // every stored feed, so an earlier rid still works after later checks.
    uint64_t next_rid = 1;                  // guarded by mu
    std::map<uint64_t, UpdateFeed> found;  // guarded by mu
  };

  // Blocking pool. The first endpoint that answers a valid feed decides.
  static Answer check(State& state, const std::string& current_version) {
    if (state.options.endpoints.empty()) return make_error("no update feed is configured for this build");
    std::string failure;
    for (const auto& endpoint : state.options.endpoints) {
      auto body = updater::fetch({updater::expand_endpoint(endpoint, current_version), "application/json",
                                  state.options.ca_file, kMaxFeedBytes,
                                  std::min(kFeedTimeLimit, state.options.package_time_limit), nullptr, nullptr});
      if (!body) {
        failure = body.error();
        // Only the last endpoint's error is kept, and it is reported when no endpoint gives a
        // valid feed.
        continue;
      }
      auto feed = updater::parse_update_feed(*body);
      if (!feed) {
        failure = feed.error();
        continue;
      }
      auto newer = updater::compare_semver(feed->version, current_version);
      // An invalid running version ends the check at once instead of trying the next endpoint.
      if (!newer) return make_error("the program's version is not a semantic version: " + current_version);
      // A feed that is not newer answers null, stores nothing and stops the search.
      if (*newer <= 0) return Json(nullptr);
      std::lock_guard lock(state.mu);
      uint64_t rid = state.next_rid++;
      Json answer = update_answer(rid, current_version, *feed);
      state.found.emplace(rid, std::move(*feed));
      return answer;
    }
    return make_error(failure);
  }

  // Blocking pool. Nothing on disk changes unless every step before the rename
  // succeeded: the package is downloaded to a private temporary file, its
  // signature and signed version are checked, and only then is it unpacked.
  static Status download_and_install(State& state, const std::string& running_version, uint64_t rid,
                                     const EventChannel& channel) {
    std::optional<UpdateFeed> update;
    {
      std::lock_guard lock(state.mu);
      // The feed is copied under the lock, so the lock is not held during the download.
      if (auto it = state.found.find(rid); it != state.found.end()) update = it->second;
    }
    if (!update) return make_error("no update with this id was found by a check");
    auto key = updater::parse_public_key(state.options.pubkey);
    if (!key) return make_error("cannot verify updates: " + key.error());
    if (state.options.executable.empty()) return make_error("cannot find the program's executable");
    // These checks run before the download, so a bad key or an unwritable folder fails without
    // fetching up to kMaxPackageBytes.
    if (Status writable = updater::check_replaceable(state.options.executable); !writable) return writable;

    auto file = updater::PackageFile::create();
    if (!file) return make_error(file.error());
    Status downloaded = updater::fetch_to_file(
        {update->url, "application/octet-stream", state.options.ca_file, kMaxPackageBytes,
         state.options.package_time_limit,
         [&channel](std::optional<uint64_t> length) {
           channel.send(Json{{"event", "Started"},
                             {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
         },
         [&channel](size_t length) {
           channel.send(Json{{"event", "Progress"}, {"data", {{"chunkLength", length}}}});
         }},
        file->fd());
    if (!downloaded) return downloaded;
    auto package = file->contents();
    if (!package) return make_error(package.error());
    // The signature is checked over the mapped bytes before anything is unpacked, and yields the
    // trusted comment.
    auto trusted_comment = updater::verify_signature(*package, update->signature, *key);
    if (!trusted_comment) return make_error(trusted_comment.error());
    if (Status version = updater::check_signed_version(*trusted_comment, update->version, running_version); !version) {
      return version;
    }
    // Extraction comes after both checks, so gunzip and the tar walk only see a verified package.
    auto executable = updater::extract_executable(*package);
    if (!executable) return make_error(executable.error());
    // state.options is read without the lock, since it does not change after setup.
    return updater::replace_executable(state.options.executable, *executable);
  }

  std::shared_ptr<State> state_;
  bool from_app_ = false;
};

}  // namespace

// With no options, setup takes the endpoints and key from the application's configuration and
// finds the executable.
std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<UpdaterPlugin>(std::nullopt); }
std::unique_ptr<Plugin> make_updater_plugin(UpdaterOptions options) {
  return std::make_unique<UpdaterPlugin>(std::move(options));
}

}  // namespace pell
