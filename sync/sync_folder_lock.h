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
#include <vector>

#include "host/core/result.h"
#include "sync/sync_options.h"
#include "sync/sync_server_state.h"

namespace pell {

class WebDavClient;

class FolderLock {
 public:
  // How long a lock lasts unless refreshed, and how long a run waits for
  // another device's lock before it answers the folder busy (kind Busy).
  static constexpr int kTimeoutSeconds = 120;
  static constexpr std::chrono::milliseconds kPatience{6'000};
  // The time limit of the requests that only tidy up (UNLOCK, removing a
  // killed run's upload): a push they follow has already succeeded or failed.
  static constexpr std::chrono::milliseconds kCleanUpTimeout{3'000};
  // The most locks of this device's killed runs one run gives back.
  static constexpr size_t kMostGivenBack = 3;
  // A lock whose time-out is longer than this (or "Infinite") is no push's
  // lock; once this device has met it for that long, it is removed.
  static constexpr uint64_t kLongestLockSeconds = 600;

  // `device`: this device's id, which names the owner of the locks it takes,
  // so that a lock its run held when it was killed is found and given back
  // first. `state` holds the token such a run noted (for servers that do not
  // list their locks) and another device's lock met before; what the take
  // learns of such a lock is noted there for the caller to keep.
  static Result<std::unique_ptr<FolderLock>> take(const SyncOptions& options, const std::string& device,
                                                  SyncServerState& state);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // The lock's token for the run's writes; empty when the server holds none.
  const std::string& token() const { return token_; }
  // Refreshes the lock once a third of its time has gone; before each write.
  void keep_alive();
  // Whether the lock still holds (refreshed now when its time may have run
  // out since the last refresh); true when there is no lock.
  bool still_held();
  // Removes `names` in the folder, under the lock, each within kCleanUpTimeout;
  // a missing one is fine. False when one could not be removed.
  bool remove_files(const std::vector<std::string>& names);

 private:
  FolderLock(std::unique_ptr<WebDavClient> client, std::string token);
  std::unique_ptr<WebDavClient> client_;
  std::string token_;
  std::chrono::steady_clock::time_point refreshed_;
};

// The owner written into this device's locks.
std::string folder_lock_owner(const std::string& device);

}  // namespace pell
