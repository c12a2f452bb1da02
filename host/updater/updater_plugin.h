// `updater`: "check" fetches the update feed and answers the newer version or
// null; "download_and_install" downloads that version's package, verifies its
// minisign signature against the build's key and only then puts the new
// executable in place of the running one (the page restarts the program).
// Both run on the blocking pool; their dispatcher returns at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/core/plugin.h"

namespace pell {

// What a server may send before the update is refused.
constexpr uint64_t kMaxFeedBytes = 1024 * 1024;
constexpr uint64_t kMaxPackageBytes = 256 * 1024 * 1024;
constexpr std::chrono::milliseconds kFeedTimeLimit = std::chrono::seconds(60);
constexpr std::chrono::milliseconds kPackageTimeLimit = std::chrono::minutes(20);

struct UpdaterOptions {
  std::vector<std::string> endpoints;
  std::string pubkey;         // Base64 text of a minisign public-key file
  std::string ca_file;        // certificates to trust instead of the system's; empty in production
  std::filesystem::path executable;  // the file an update replaces
  std::chrono::milliseconds package_time_limit = kPackageTimeLimit;  // the feed's is at most this too
};

// Settings for test runs, read from the environment only when the program was
// started with --automation: PELL_UPDATER_TEST_ENDPOINT, PELL_UPDATER_TEST_PUBKEY
// and PELL_UPDATER_TEST_CA_FILE take the place of the build's settings, and
// PELL_UPDATER_TEST_TIME_LIMIT_MS shortens the time a download may take.
constexpr const char* kAutomationArg = "--automation";

// Takes the endpoints and key from the application configuration and the
// executable from the running process.
std::unique_ptr<Plugin> make_updater_plugin();
// With the settings given (tests).
std::unique_ptr<Plugin> make_updater_plugin(UpdaterOptions options);

}  // namespace pell
