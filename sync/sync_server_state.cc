/*
 * Keeps what this device knows of the server folder in one JSON file in the data directory.
 * Reading goes through read_data_dir_file with a 1 MiB cap. A missing, oversized, unparsable or
 * non-object file gives a default state, and each field keeps its default when its key is absent
 * or has the wrong type. Writing dumps every field as one-line JSON and replaces the file through
 * write_file_atomically.
 */
#include "sync/sync_server_state.h"

#include "host/core/json.h"
#include "sync/sync_temp_file.h"

namespace pell {
namespace fs = std::filesystem;

namespace {

// A few digests, tags and tokens, and one record text (at most 64 KiB, maybe
// escaped): anything longer is no file of ours.
constexpr size_t kSyncServerStateLimit = 1 << 20;

// Empty when the key is missing or its value is not a string; for example, {"etag":5} reads as
// etag "".
std::string text_at(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

SyncServerState read_sync_server_state(const fs::path& data_dir) {
  auto text = read_data_dir_file(data_dir / kSyncServerStateFile, kSyncServerStateLimit);
  if (!text) return {};
  Json value = Json::parse(*text, nullptr, false);
  if (!value.is_object()) return {};
  SyncServerState state;
  state.record_md5 = text_at(value, "record_md5");
  state.etag = text_at(value, "etag");
  auto size = value.find("pending_size");
  // Taken only as an unsigned integer, so a negative or fractional value leaves 0, which means no
  // pending push.
  if (size != value.end() && size->is_number_unsigned()) state.pending_size = size->get<uint64_t>();
  state.pending_etag = text_at(value, "pending_etag");
  state.pending_record = text_at(value, "pending_record");
  state.lock_token = text_at(value, "lock_token");
  state.upload_tag = text_at(value, "upload_tag");
  state.foreign_lock_token = text_at(value, "foreign_lock_token");
  auto seen = value.find("foreign_lock_seen");
  if (seen != value.end() && seen->is_number_unsigned()) state.foreign_lock_seen = seen->get<uint64_t>();
  return state;
}

Status write_sync_server_state(const fs::path& data_dir, const SyncServerState& state) {
  Json value = Json::object();
  value["record_md5"] = state.record_md5;
  value["etag"] = state.etag;
  value["pending_size"] = state.pending_size;
  value["pending_etag"] = state.pending_etag;
  value["pending_record"] = state.pending_record;
  value["lock_token"] = state.lock_token;
  value["upload_tag"] = state.upload_tag;
  value["foreign_lock_token"] = state.foreign_lock_token;
  value["foreign_lock_seen"] = state.foreign_lock_seen;
  // The replace handler turns invalid UTF-8 in a string field into U+FFFD instead of throwing, so
  // the write goes ahead.
  return write_file_atomically(data_dir / kSyncServerStateFile,
                               value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace pell
