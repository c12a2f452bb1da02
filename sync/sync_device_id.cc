#include "sync/sync_device_id.h"

#include <filesystem>
#include <mutex>
#include <random>

#include "host/core/app.h"
#include "host/core/regular_file.h"
#include "sync/sync_temp_file.h"

namespace pell {

namespace {

constexpr size_t kIdLength = 32;

bool is_id(const std::string& text) {
  return text.size() == kIdLength && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The id in `path`, when it is a regular file holding one; empty otherwise.
std::string read_id(const std::filesystem::path& path) {
  auto text = read_regular_file(path, kIdLength);
  return text && is_id(*text) ? *text : "";
}

std::string new_id() {
  static const char kDigits[] = "0123456789abcdef";
  std::random_device random;
  std::string id;
  for (size_t i = 0; i < kIdLength; ++i) id += kDigits[random() % 16];
  return id;
}

}  // namespace

Result<std::string> sync_device_id(App& app) {
  static std::mutex mu;  // two windows' first runs make one id
  std::lock_guard lock(mu);
  auto folder = app.app_data_dir();
  if (!folder) return std::move(folder).take_error();
  std::filesystem::path path = *folder / kSyncDeviceIdFile;
  if (std::string kept = read_id(path); !kept.empty()) return kept;
  std::error_code ignored;
  std::filesystem::create_directories(*folder, ignored);
  std::string id = new_id();
  if (Status written = write_file_atomically(path, id); !written) return make_error(written.error());
  return id;
}

}  // namespace pell
