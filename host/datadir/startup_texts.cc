/*
 * Builds the texts the start shows the user. Each function joins a fixed text with the path and,
 * where one is given, the system's or the database engine's own text in parentheses on a new line.
 * The functions keep no state. shown() is the single place that turns a path into display text, so
 * every message renders paths the same way.
 */
#include "startup_texts.h"

namespace pell {
namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& path) { return path.string(); }

}  // namespace

// Built once on the first call and returned by reference. The order of the labels is the button
// order: index 0 matches kMissingFolderRetry, index 1 matches kMissingFolderCreate, and index 2 is
// the third label.
const std::vector<std::string>& missing_folder_choices() {
  static const std::vector<std::string> choices = {"重试(_R)", "新建空数据库(_N)", "退出(_Q)"};
  return choices;
}

std::string missing_folder_text(const fs::path& dir) {
  return "找不到数据目录：" + shown(dir) +
         "\n\n它可能在未连接的移动硬盘或网络位置上，或已被移动、改名。"
         "连接或放回后请点“重试”；也可以在这个位置新建一个空的数据库。";
}

std::string folder_in_use_text(const fs::path& dir) {
  return "数据目录正被另一个运行中的 Pell 待办使用：" + shown(dir) +
         "\n一个数据目录同时只能由一个程序打开，请先退出另一个。";
}

std::string folder_lock_unusable_text(const fs::path& dir, const fs::path& lock, const std::string& reason) {
  return "数据目录无法使用：" + shown(dir) + "\n无法锁定其中的锁文件 " + shown(lock) + "（" + reason +
         "）。它可能是链接、文件夹或另一个账户的文件。为免两个程序同时写同一个数据库，这里的数据不会被打开；"
         "请删除这个文件后再启动。";
}

std::string folder_not_created_text(const fs::path& dir, const std::string& system_text) {
  return "无法创建数据目录：" + shown(dir) + "\n(" + system_text + ")";
}

std::string folder_not_reachable_text(const fs::path& dir, const std::string& system_text) {
  return "无法访问数据目录：" + shown(dir) + "\n(" + system_text + ")";
}

std::string folder_not_a_folder_text(const fs::path& dir) {
  return "数据目录不是文件夹：" + shown(dir);
}

// from_good_copy picks the ending. One ending says the last good copy is in use. The other says
// the start used the defaults and that the old data folder is still named in the file that was set
// aside.
std::string settings_recovered_text(const StoreRecovery& recovery) {
  std::string text = "设置文件已损坏：" + shown(recovery.damaged) + "\n损坏的文件已移到：" + shown(recovery.set_aside);
  if (recovery.from_good_copy) return text + "\n已改用上次正常保存的设置。";
  return text + "\n没有可用的备份，已按默认设置启动。原来的数据目录记录在移走的文件中，可在设置中重新选择。";
}

// Only the error's kind picks the opening, and every other kind falls to the generic one. Example:
// kind Damaged for /home/u/data/pell.db with message "database disk image is malformed" gives the
// damaged opening, the path, a newline, then "(database disk image is malformed)".
std::string database_start_failure(const fs::path& database, const Error& error) {
  std::string what;
  switch (error.kind) {
    case ErrorKind::NotADatabase: what = "这个文件不是 Pell 待办的数据库："; break;
    case ErrorKind::Damaged: what = "数据库文件已损坏："; break;
    case ErrorKind::NewerVersion: what = "数据库文件由更新版本的 Pell 待办写入，这个版本无法打开，请安装最新版本："; break;
    default: what = "无法打开数据库文件："; break;
  }
  return what + shown(database) + "\n(" + error.message + ")";
}

}  // namespace pell
