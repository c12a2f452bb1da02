#include "sync/sync_folder_lock.h"

#include <unistd.h>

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

// Who holds the lock: for a person looking at the server, and for this
// device's next run.
std::string owner(const std::string& device) {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  std::string name;
  for (const char* c = host; *c; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c)) || *c == '-' || *c == '.') name += *c;
  }
  return "pell-sync " + name + " " + device;
}

// Gives back the locks this device's killed runs left; true when there were any.
bool give_back_own_locks(WebDavClient& client, const std::string& mine) {
  std::vector<WebDavClient::HeldLock> locks;
  if (client.folder_locks(&locks)) return false;
  bool any = false;
  for (const auto& held : locks) {
    if (held.owner != mine) continue;
    sync_log("a lock this device's run left behind is given back");
    (void)client.unlock_folder(held.token);
    any = true;
  }
  return any;
}

}  // namespace

FolderLock::FolderLock(std::unique_ptr<WebDavClient> client, std::string token)
    : client_(std::move(client)), token_(std::move(token)), refreshed_(std::chrono::steady_clock::now()) {}

Result<std::unique_ptr<FolderLock>> FolderLock::take(const SyncOptions& options, const std::string& device,
                                                     const std::string& left_token) {
  auto client = sync_client_from_options(options);
  if (!client) return std::move(client).take_error();
  auto unlocked = [&] { return std::unique_ptr<FolderLock>(new FolderLock(std::move(*client), "")); };

  std::string classes;
  if (WebDavOutcome failed = (*client)->dav_classes(&classes)) {
    if (failed->kind == WebDavError::Kind::AuthenticationFailed) return remote_error(*failed);
    // A server without OPTIONS has no locks either; any other failure is worth a line.
    if (failed->status != 404 && failed->status != 405 && failed->status != 501) {
      sync_log("the server does not tell its WebDAV classes (" + failed->text() + "), so the push goes on unlocked");
    }
    return unlocked();
  }
  if (!offers_locks(classes)) return unlocked();
  const std::string mine = owner(device);
  // Given back already when that run ended normally; the answer does not matter.
  if (!left_token.empty()) (void)(*client)->unlock_folder(left_token);

  auto give_up = std::chrono::steady_clock::now() + kPatience;
  auto pause = std::chrono::milliseconds(200);
  bool looked_for_own = false;
  for (;;) {
    std::string token;
    WebDavOutcome failed = (*client)->lock_folder(mine, kTimeoutSeconds, &token);
    if (!failed) {
      if (token.empty()) {
        sync_log("the server answered the lock without a token, so the push goes on unlocked");
        return unlocked();
      }
      return std::unique_ptr<FolderLock>(new FolderLock(std::move(*client), std::move(token)));
    }
    if (failed->kind == WebDavError::Kind::AuthenticationFailed) return remote_error(*failed);
    if (failed->kind != WebDavError::Kind::Locked) {
      sync_log("the server refused the lock (" + failed->text() + "), so the push goes on unlocked");
      return unlocked();
    }
    if (!looked_for_own && (looked_for_own = true) && give_back_own_locks(**client, mine)) continue;
    if (std::chrono::steady_clock::now() + pause > give_up) {
      sync_log("lock error: another device holds the folder");
      return make_error(kFolderBusyText, ErrorKind::Busy);
    }
    std::this_thread::sleep_for(pause);  // another device's push takes a moment; its lock expires by itself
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

FolderLock::~FolderLock() {
  if (token_.empty()) return;
  if (WebDavOutcome failed = client_->unlock_folder(token_)) {
    sync_log("unlock error: " + failed->text() + " (the lock expires by itself)");
  }
}

}  // namespace pell
