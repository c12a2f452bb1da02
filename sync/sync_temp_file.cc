/*
 * Builds the run's temporary files on top of DurableFile and uses them to replace whole files.
 * write_file_atomically writes into a prefixed temporary file beside the target and then renames
 * it over the target. Reads go through read_own_file, log failures and set-aside files, and give
 * nothing on failure.
 */
#include "sync/sync_temp_file.h"

#include "host/core/regular_file.h"
#include "sync/sync_console.h"

namespace pell {
namespace fs = std::filesystem;

Result<std::unique_ptr<TempFile>> TempFile::create(const fs::path& folder, const std::string& prefix) {
  auto file = DurableFile::create(folder, prefix);
  if (!file) return std::move(file).take_error();
  return std::unique_ptr<TempFile>(new TempFile(std::move(file).value()));
}

Result<std::unique_ptr<TempFile>> TempFile::create_in_system_folder() {
  std::error_code ec;
  fs::path folder = fs::temp_directory_path(ec);
  if (ec) return make_error(ec.message());
  return create(folder, ".tmp");
}

Result<std::unique_ptr<TempFile>> TempFile::create_in_data_dir(const fs::path& data_dir, const std::string& tag) {
  return create(data_dir, kDataDirTempPrefix + tag + "-");
}

void remove_leftover_temp_files(const fs::path& data_dir) {
  std::error_code ec;
  // A listing error ends the sweep quietly; for example, a missing data directory removes nothing.
  for (fs::directory_iterator it(data_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind(kDataDirTempPrefix, 0) != 0) continue;
    std::error_code ignored;  // tried again at the next run
    fs::remove(it->path(), ignored);
  }
}

Status write_file_atomically(const fs::path& target, std::string_view content) {
  // The temporary file is named after its target, for example ".pell-sync-sync_server_state.json-"
  // plus random characters. If the write fails, the file goes away with the object and the target
  // is left as it was.
  auto temp = TempFile::create_in_data_dir(target.parent_path(), target.filename().string());
  if (!temp) return std::move(temp).take_error();
  if (Status written = (*temp)->write(content); !written) return written;
  return (*temp)->move_onto(target);
}

std::optional<std::string> read_data_dir_file(const fs::path& path, size_t limit) {
  auto read = read_own_file(path, limit);
  if (!read) {
    sync_log("read local file error: " + path.string() + ": " + read.error());
    return std::nullopt;
  }
  if (read->set_aside) {
    sync_log("read local file error: " + path.string() + ": " + read->set_aside->reason + "; set aside as " +
             read->set_aside->aside.string());
  }
  return std::move(read->text);
}

}  // namespace pell
