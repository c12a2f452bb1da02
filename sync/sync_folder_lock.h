// The server folder held by one run while it pushes: a WebDAV write lock of
// the whole folder where the server offers class 2 (OPTIONS), with a time-out
// so that the lock of a device that died on the way expires by itself, kept
// alive while the push goes on and given back (UNLOCK) on every way out. A
// server without locks is used without one; the push's conditional writes and
// read-back then stand alone. Runs on the run's blocking-pool thread.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "host/core/result.h"
#include "sync/sync_options.h"

namespace pell {

class WebDavClient;

class FolderLock {
 public:
  // How long a lock lasts unless refreshed, and how long a run waits for
  // another device's lock before it answers kFolderBusyText (kind Busy).
  static constexpr int kTimeoutSeconds = 120;
  static constexpr std::chrono::milliseconds kPatience{6'000};

  // `device`: this device's name in the locks it takes (the owner), so that a
  // lock its run held when it was killed is found and given back first;
  // `left_token`: the token such a run noted, for servers that do not list
  // their locks (may be empty).
  static Result<std::unique_ptr<FolderLock>> take(const SyncOptions& options, const std::string& device,
                                                  const std::string& left_token);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // The lock's token for the run's writes; empty when the server holds none.
  const std::string& token() const { return token_; }
  // Refreshes the lock once a third of its time has gone; before each write.
  void keep_alive();

 private:
  FolderLock(std::unique_ptr<WebDavClient> client, std::string token);
  std::unique_ptr<WebDavClient> client_;
  std::string token_;
  std::chrono::steady_clock::time_point refreshed_;
};

}  // namespace pell
