// The service refuses a write once `pell.db` at its path is no longer the file
// its connections have open: the data folder removed, renamed, or the file
// put in its place by someone else. Such a write would be answered as done and
// land in a file nobody opens again. Reads go on.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "host/sql/file_identity.h"
#include "host/sql/sql_test_support.h"

namespace pell {
namespace {

using sql_testing::fresh_temp_dir;
using sql_testing::SqlApp;
using sql_testing::text_of;
namespace fs = std::filesystem;

struct GoneFolderCase {
  const char* name;
  std::function<void(const fs::path& data_dir)> fault;
};

class GoneFolderTest : public ::testing::TestWithParam<GoneFolderCase> {
 protected:
  void SetUp() override {
    root = fresh_temp_dir("gone-folder");
    data_dir = root / "data";
    sql = std::make_unique<SqlApp>(data_dir);
    ASSERT_TRUE(sql->built.ok()) << sql->built.error();
    ASSERT_TRUE(sql->execute("INSERT INTO todos (id, title) VALUES ('1', 'kept')").ok());
  }
  void TearDown() override {
    sql.reset();
    fs::remove_all(root);
  }

  fs::path root, data_dir;
  std::unique_ptr<SqlApp> sql;
};

TEST_P(GoneFolderTest, WritesAreRefusedWithTheFolderNamed) {
  GetParam().fault(data_dir);
  const std::string gone = database_gone_text(fs::absolute(data_dir));
  Answer insert = sql->execute("INSERT INTO todos (id, title) VALUES ('2', 'lost')");
  ASSERT_FALSE(insert.ok());
  EXPECT_EQ(insert.error(), gone);
  EXPECT_EQ(insert.error_kind(), ErrorKind::Gone);
  // A select that writes is a write as well.
  Answer returning = sql->select("INSERT INTO todos (id, title) VALUES ('3', 'lost') RETURNING id");
  ASSERT_FALSE(returning.ok());
  EXPECT_EQ(returning.error(), gone);
  // Reading goes on: the page can still show what it has.
  Answer rows = sql->select("SELECT id FROM todos ORDER BY id");
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(text_of(rows), R"([{"id":"1"}])");
}

void remove_folder(const fs::path& dir) { fs::remove_all(dir); }
void rename_folder(const fs::path& dir) { fs::rename(dir, dir.parent_path() / "moved"); }
// Another file under the same name: a copy put back, or a new empty database.
void replace_file(const fs::path& dir) {
  fs::copy_file(dir / "pell.db", dir / "other.db");
  fs::rename(dir / "other.db", dir / "pell.db");
}

INSTANTIATE_TEST_SUITE_P(Faults, GoneFolderTest,
                         ::testing::Values(GoneFolderCase{"Removed", remove_folder},
                                           GoneFolderCase{"Renamed", rename_folder},
                                           GoneFolderCase{"Replaced", replace_file}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GoneFolderCheck, AFileInPlaceIsWrittenAsUsual) {
  fs::path dir = fresh_temp_dir("gone-folder-in-place");
  {
    SqlApp sql(dir);
    ASSERT_TRUE(sql.built.ok()) << sql.built.error();
    for (int i = 0; i < 3; ++i) {
      Answer insert = sql.execute("INSERT INTO todos (id, title) VALUES ($1, 'x')", Json::array({std::to_string(i)}));
      ASSERT_TRUE(insert.ok()) << insert.error();
    }
    EXPECT_EQ(text_of(sql.select("SELECT count(*) AS n FROM todos")), R"([{"n":3}])");
  }
  fs::remove_all(dir);
}

TEST(FileIdentity, NamesTheFileAPathLeadsTo) {
  fs::path dir = fresh_temp_dir("file-identity");
  fs::path a = dir / "a", b = dir / "b";
  { std::ofstream(a) << "a"; }
  { std::ofstream(b) << "b"; }
  auto first = identity_at(a);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(identity_at(a), first);
  EXPECT_NE(identity_at(b), first);
  EXPECT_TRUE(check_still_at_path(a, *first).ok());
  fs::create_symlink(a, dir / "link");
  EXPECT_TRUE(check_still_at_path(dir / "link", *first).ok());  // links are followed
  fs::rename(b, a);
  Status moved = check_still_at_path(a, *first);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), "error communicating with database: the database file is gone from its folder: " +
                               fs::absolute(dir).string());
  fs::remove(a);
  EXPECT_FALSE(identity_at(a).has_value());
  EXPECT_FALSE(check_still_at_path(a, *first).ok());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pell
