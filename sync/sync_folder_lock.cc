#include "sync/sync_folder_lock.h"

#include <time.h>

#include <algorithm>
#include <thread>

#include "sync/sync_console.h"
#include "sync/sync_transfer.h"
#include "sync/webdav_client.h"

namespace pell {

namespace {

// "1,2", "1, 2, 3", "1,2,<http://...>": whether class 2 is among them.
bool offers_locks(const std::string& classes) {
  size_t start = 0;
  while (start <= classes.size()) {
    size_t end = classes.find(',', start);
    std::string item = classes.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t first = item.find_first_not_of(" \t");
    if (first != std::string::npos && item.substr(first, item.find_last_not_of(" \t") - first + 1) == "2") return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

// Noted for another device's lock that the server does not list.
constexpr char kUnlistedLock[] = "(unlisted)";

uint64_t seconds_now() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now).count()));
}

// The seconds of a lock's time-out as the server writes it ("Second-120"; the
// first of a list); nothing for "Infinite" or a text it cannot read.
std::optional<uint64_t> timeout_seconds(const std::string& timeout) {
  std::string first = timeout.substr(0, timeout.find(','));
  if (first.rfind("Second-", 0) != 0) return std::nullopt;
  std::string digits = first.substr(7, first.find_last_not_of(" \t") - 6);
  if (digits.empty() || digits.size() > 12 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoull(digits);
}

// A server's text for a person to read: control characters dropped, at most
// 60 characters, whole UTF-8 sequences only.
std::string shown(const std::string& text) {
  std::string out;
  size_t characters = 0;
  for (size_t at = 0; at < text.size() && characters < 60; ++characters) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (at + length > text.size()) break;
    if (c >= 0x20 && c != 0x7F) out.append(text, at, length);
    at += length;
  }
  return out;
}

std::string local_time_text(uint64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm local;
  char out[32] = {};
  if (!localtime_r(&t, &local) || !std::strftime(out, sizeof out, "%Y-%m-%d %H:%M", &local)) return "";
  return out;
}

// The folder is held by another: who, as the server says, and since when this device has seen it.
std::string busy_text(const std::string& owner, uint64_t since) {
  std::string who = shown(owner);
  return std::string(kFolderBusyStart) + "（锁的持有者：" + (who.empty() ? "未知" : who) + "，自 " +
         local_time_text(since) + " 起），请稍后再试";
}

// Gives back the locks this device's killed runs left (a few at most, however
// many a listing names); true when there were any.
bool give_back_own_locks(WebDavClient& client, const std::vector<WebDavClient::HeldLock>& locks,
                         const std::string& mine) {
  size_t given = 0;
  for (const auto& held : locks) {
    if (held.owner != mine) continue;
    if (given == FolderLock::kMostGivenBack) {
      sync_log("the server lists more locks of this device; the rest expire by themselves");
      break;
    }
    sync_log("a lock this device's run left behind is given back");
    (void)client.unlock_folder(held.token);
    ++given;
  }
  return given > 0;
}

// Another device's lock, noted in `state` when first met. True when it has
// outlived the time a push's lock may last and has been removed.
bool removed_if_stale(WebDavClient& client, const WebDavClient::HeldLock& held, SyncServerState& state,
                      uint64_t now) {
  if (state.foreign_lock_token != held.token) {
    state.foreign_lock_token = held.token;
    state.foreign_lock_seen = now;
    return false;
  }
  std::optional<uint64_t> lasts = timeout_seconds(held.timeout);
  // A shorter lock expires by itself unless its holder keeps it alive.
  if (lasts && *lasts <= FolderLock::kLongestLockSeconds) return false;
  if (now < state.foreign_lock_seen || now - state.foreign_lock_seen <= FolderLock::kLongestLockSeconds) return false;
  sync_log("another device's lock (" + shown(held.owner) + ", time-out " + shown(held.timeout) + ", met at " +
           local_time_text(state.foreign_lock_seen) + ") outlived any push, so it is removed");
  if (WebDavOutcome failed = client.unlock_folder(held.token)) {
    sync_log("unlock error: " + failed->text());
    return false;
  }
  state.foreign_lock_token.clear();
  state.foreign_lock_seen = 0;
  return true;
}

// Waits `pause`, or less when the program quits.
void pause_unless_stopped(const WebDavClient& client, std::chrono::milliseconds pause) {
  auto until = std::chrono::steady_clock::now() + pause;
  while (!client.stopped() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::min(pause, std::chrono::milliseconds(50)));
  }
}

}  // namespace

std::string folder_lock_owner(const std::string& device) { return "pell-sync " + device; }

FolderLock::FolderLock(std::unique_ptr<WebDavClient> client, std::string token)
    : client_(std::move(client)), token_(std::move(token)), refreshed_(std::chrono::steady_clock::now()) {}

Result<std::unique_ptr<FolderLock>> FolderLock::take(const SyncOptions& options, const std::string& device,
                                                     SyncServerState& state) {
  auto client = sync_client_from_options(options);
  if (!client) return std::move(client).take_error();
  auto unlocked = [&] { return std::unique_ptr<FolderLock>(new FolderLock(std::move(*client), "")); };

  std::string classes;
  if (WebDavOutcome failed = (*client)->dav_classes(&classes)) {
    if (failed->kind == WebDavError::Kind::AuthenticationFailed || failed->kind == WebDavError::Kind::Stopped) {
      return remote_error(*failed);
    }
    // A server without OPTIONS has no locks either; any other failure is worth a line.
    if (failed->status != 404 && failed->status != 405 && failed->status != 501) {
      sync_log("the server does not tell its WebDAV classes (" + failed->text() + "), so the push goes on unlocked");
    }
    return unlocked();
  }
  if (!offers_locks(classes)) return unlocked();
  const std::string mine = folder_lock_owner(device);
  // Given back already when that run ended normally; the answer does not matter.
  if (is_lock_token(state.lock_token)) {
    auto normal = (*client)->timeout();
    (*client)->set_timeout(kCleanUpTimeout);
    (void)(*client)->unlock_folder(state.lock_token);
    (*client)->set_timeout(normal);
  }

  auto give_up = std::chrono::steady_clock::now() + kPatience;
  auto pause = std::chrono::milliseconds(200);
  bool looked = false;
  std::string holder;
  for (;;) {
    std::string token;
    WebDavOutcome failed = (*client)->lock_folder(mine, kTimeoutSeconds, &token);
    if (!failed) {
      if (token.empty()) {
        sync_log("the server answered the lock without a usable token, so the push goes on unlocked");
        return unlocked();
      }
      state.foreign_lock_token.clear();  // whatever held the folder before is gone
      state.foreign_lock_seen = 0;
      return std::unique_ptr<FolderLock>(new FolderLock(std::move(*client), std::move(token)));
    }
    if (failed->kind == WebDavError::Kind::AuthenticationFailed || failed->kind == WebDavError::Kind::Stopped) {
      return remote_error(*failed);
    }
    if (failed->kind != WebDavError::Kind::Locked) {
      sync_log("the server refused the lock (" + failed->text() + "), so the push goes on unlocked");
      return unlocked();
    }
    if (!looked) {
      looked = true;
      std::vector<WebDavClient::HeldLock> locks;
      if (!(*client)->folder_locks(&locks)) {
        auto foreign = std::find_if(locks.begin(), locks.end(), [&](const auto& held) { return held.owner != mine; });
        bool removed = foreign != locks.end() && removed_if_stale(**client, *foreign, state, seconds_now());
        if (foreign != locks.end()) holder = foreign->owner;
        if (give_back_own_locks(**client, locks, mine) || removed) continue;
      }
      if (holder.empty() && state.foreign_lock_token != kUnlistedLock) {
        // A server that does not list its locks (rclone) still lets this device say since when.
        state.foreign_lock_token = kUnlistedLock;
        state.foreign_lock_seen = seconds_now();
      }
    }
    if (std::chrono::steady_clock::now() + pause > give_up || (*client)->stopped()) {
      sync_log("lock error: another device holds the folder (" + shown(holder) + ")");
      uint64_t since = state.foreign_lock_seen ? state.foreign_lock_seen : seconds_now();
      return make_error(busy_text(holder, since), ErrorKind::Busy);
    }
    pause_unless_stopped(**client, pause);  // another device's push takes a moment; its lock expires by itself
    pause = std::min(pause * 2, std::chrono::milliseconds(1'000));
  }
}

void FolderLock::keep_alive() {
  if (token_.empty()) return;
  auto now = std::chrono::steady_clock::now();
  if (now - refreshed_ < std::chrono::seconds(kTimeoutSeconds / 3)) return;
  if (WebDavOutcome failed = client_->refresh_folder_lock(token_, kTimeoutSeconds)) {
    sync_log("lock refresh error: " + failed->text());  // the writes that follow show whether it still holds
    return;
  }
  refreshed_ = now;
}

bool FolderLock::still_held() {
  if (token_.empty()) return true;
  auto now = std::chrono::steady_clock::now();
  // Well inside its time the lock holds; nearer its end, the server says.
  if (now - refreshed_ < std::chrono::seconds(kTimeoutSeconds / 2)) return true;
  if (WebDavOutcome failed = client_->refresh_folder_lock(token_, kTimeoutSeconds)) {
    sync_log("lock check error: " + failed->text());
    return false;
  }
  refreshed_ = now;
  return true;
}

bool FolderLock::remove_files(const std::vector<std::string>& names) {
  auto normal = client_->timeout();
  client_->use_lock(token_);
  client_->set_timeout(kCleanUpTimeout);
  bool all = true;
  for (const auto& name : names) {
    WebDavOutcome failed = client_->remove(name);
    if (failed && failed->status != 404) all = false;
  }
  client_->use_lock("");
  client_->set_timeout(normal);
  return all;
}

FolderLock::~FolderLock() {
  if (token_.empty()) return;
  client_->set_timeout(kCleanUpTimeout);  // the push is over; the lock expires by itself anyway
  if (WebDavOutcome failed = client_->unlock_folder(token_)) {
    sync_log("unlock error: " + failed->text() + " (the lock expires by itself)");
  }
}

}  // namespace pell
