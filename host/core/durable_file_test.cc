// Durable files on real paths: whatever was planted at the names, the target
// ends a new regular file of ours, 0600, and a kill during a write leaves the
// old file or the whole new one.
#include "host/core/durable_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "host/core/private_files.h"

namespace pell {
namespace {
namespace fs = std::filesystem;

// Reads the whole file as bytes; a missing or unreadable file gives an empty string, which the
// size and text checks below then catch.
std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct DurableFileTest : ::testing::Test {
  // umask(0) holds for the whole test, so a 0600 result shows the mode the code sets itself and
  // not one the mask trimmed; the destructor removes the folder and then restores the former mask.
  DurableFileTest() : former(::umask(0)) {
    char pattern[] = "/tmp/pell-durable-XXXXXX";
    root = ::mkdtemp(pattern);
  }
  ~DurableFileTest() override {
    fs::remove_all(root);
    ::umask(former);
  }
  mode_t former;
  fs::path root;
};

TEST_F(DurableFileTest, TheTargetIsANewFileOfOursWhateverWasPlantedThere) {
  const fs::path victim = root / "victim";
  const fs::path target = root / "pell.db";
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"nothing", [] {}},
      {"a link to another file", [&] { fs::create_symlink(victim, target); }},
      {"a file anyone may write", [&] {
         std::ofstream(target) << "planted";
         ::chmod(target.c_str(), 0666);
       }},
      {"a FIFO", [&] { ::mkfifo(target.c_str(), 0666); }},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", target); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no target and a victim holding "precious", so a write that followed a
    // planted link into the victim shows up as changed text there.
    fs::remove(target);
    std::ofstream(victim) << "precious";
    c.plant();
    struct stat before {};
    // planted is false only in the "nothing" case, where there is no old inode to compare.
    const bool planted = ::lstat(target.c_str(), &before) == 0;
    ASSERT_TRUE(write_private_file(target, "ours").ok());
    struct stat after {};
    ASSERT_EQ(::lstat(target.c_str(), &after), 0);
    EXPECT_TRUE(S_ISREG(after.st_mode));
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_EQ(after.st_uid, ::geteuid());
    // A different inode shows that the target was replaced by a new entry rather than opened and
    // written where it stood.
    if (planted) EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(text_of(target), "ours");
    EXPECT_EQ(text_of(victim), "precious");
    std::set<std::string> names;
    // Listing the folder catches a temporary file that the replacement left behind.
    for (const auto& entry : fs::directory_iterator(root)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"pell.db", "victim"})) << "no temporary file left";
  }
}

TEST_F(DurableFileTest, NamesAreNewEachTimeAndAnUncommittedFileGoes) {
  std::set<fs::path> names;
  for (int i = 0; i < 20; ++i) {
    // Each file goes out of scope at the end of its iteration without a commit, and the folder is
    // expected to be empty afterwards, so an uncommitted file is removed when it is destroyed.
    auto file = DurableFile::create(root, ".permission_check.", ".tmp");
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_EQ(file->path().parent_path(), root);
    EXPECT_EQ(file->path().filename().string().rfind(".permission_check.", 0), 0u);
    struct stat facts {};
    ASSERT_EQ(::lstat(file->path().c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 07777, 0600u);
    names.insert(file->path());
  }
  // Twenty distinct paths show that each create picks a fresh name.
  EXPECT_EQ(names.size(), 20u);
  EXPECT_TRUE(fs::is_empty(root));
}

// A child rewrites the target with whole versions ("<n>" repeated) until it
// is killed at a random moment; the target then holds one version, whole.
TEST_F(DurableFileTest, AKillDuringAWriteLeavesTheOldFileOrTheWholeNewOne) {
  constexpr size_t kSize = 1 << 20;
  const fs::path target = root / "settings.json";
  // The target exists before the first kill, and every version is kSize copies of one letter,
  // starting with 'a'.
  ASSERT_TRUE(write_private_file(target, std::string(kSize, 'a')).ok());
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay_us(0, 40000);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int ready[2];
    // The pipe makes the parent wait until the child is running before the random delay starts.
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
      ::close(ready[0]);
      (void)!::write(ready[1], "r", 1);
      // The child never returns and only SIGKILL ends it; it cycles through the letters 'b' to 'u'
      // (n % 20).
      for (int n = 0;; ++n) (void)write_private_file(target, std::string(kSize, static_cast<char>('b' + n % 20)));
    }
    ::close(ready[1]);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    // A delay of 0 to 40 ms lands the kill at varying points within the writes.
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    std::string text = text_of(target);
    // A whole version has exactly kSize bytes, all equal to the first; a torn write would show a
    // short file or a second letter.
    ASSERT_EQ(text.size(), kSize);
    EXPECT_EQ(text.find_first_not_of(text[0]), std::string::npos) << "a mix of two versions";
  }
}

}  // namespace
}  // namespace pell
