// The option checks, in their order, with their messages and console lines.
#include "sync/sync_options.h"

#include <gtest/gtest.h>

namespace pell {
namespace {

// This set passes every check, and each case changes one key of a fresh copy.
SyncOptions valid() {
  return {{"protocol", "webdav"}, {"url", "https://dav.example.com/dav"}, {"username", "u"}, {"password", "p"}};
}

TEST(SyncOptions, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_unicode_space("\u3000\t a b \u00A0\n\u2029"), "a b");
  EXPECT_EQ(trim_unicode_space("\u200B"), "\u200B");  // zero-width space is not white space
  EXPECT_EQ(trim_unicode_space(" \u2003 "), "");
}

// Each case removes or replaces one key and expects the message of the first check it trips. The
// cases show that blanks made of spaces, U+3000 or tabs count as empty and that the protocol
// comparison is case-sensitive. They also show that a URL with no scheme, a port above 65535 or an
// unclosed bracket fails to parse.
TEST(SyncOptions, ChecksInOrderWithTheirMessages) {
  struct Case {
    const char* key;
    std::optional<const char*> value;  // nullopt: remove the key
    const char* message;
  };
  const Case cases[] = {
      {"protocol", std::nullopt, "同步方式不能为空"},
      {"protocol", "  ", "同步方式不能为空"},
      {"protocol", "WebDAV", "不支持该同部方式"},
      {"protocol", "disabled", "不支持该同部方式"},
      {"url", std::nullopt, "服务器地址不能为空"},
      {"url", "\u3000", "服务器地址不能为空"},
      {"url", "dav.example.com/dav", "服务器地址格式错误"},
      {"url", "http://h:99999/", "服务器地址格式错误"},
      {"url", "http://[::1/", "服务器地址格式错误"},
      {"username", std::nullopt, "账号不能为空"},
      {"username", "", "账号不能为空"},
      {"password", " \t ", "密码不能为空"},
  };
  for (const auto& c : cases) {
    SyncOptions options = valid();
    if (c.value)
      options[c.key] = *c.value;
    else
      options.erase(c.key);
    auto client = sync_client_from_options(options);
    ASSERT_FALSE(client.ok()) << c.key;
    EXPECT_EQ(client.error(), c.message) << c.key << "=" << c.value.value_or("(absent)");
  }
  // Blank username and a bad URL: the URL is checked first.
  SyncOptions both = valid();
  both["url"] = "nourl";
  both["username"] = "";
  EXPECT_EQ(sync_client_from_options(both).error(), "服务器地址格式错误");
}

// The expected line adds "[Sync] " and a newline around "webdav url error: " and the parser's
// text, and standard output stays empty.
TEST(SyncOptions, BadUrlPrintsTheParserTextOnStandardError) {
  SyncOptions options = valid();
  options["url"] = "dav.example.com/dav";
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  auto client = sync_client_from_options(options);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(client.ok());
  EXPECT_EQ(out, "");
  EXPECT_EQ(err,
            "[Sync] webdav url error: missing-scheme-non-relative-URL: the address has no scheme and there is "
            "no base URL\n");
}

// The folder as typed, trimmed; one "/" before each name.
TEST(SyncOptions, ClientJoinsTheTrimmedUrlAndANameWithOneSlash) {
  // Each case pairs a typed URL with the address formed for "pell.db". Case and "//" inside the
  // path survive and outer spaces go, while one or two trailing slashes collapse into a single "/"
  // before the name.
  const std::pair<const char*, const char*> cases[] = {
      {"  HTTP://Dav.Example.com/a//b/  ", "HTTP://Dav.Example.com/a//b/pell.db"},
      {"http://127.0.0.1:8008", "http://127.0.0.1:8008/pell.db"},
      {"http://127.0.0.1:8008/", "http://127.0.0.1:8008/pell.db"},
      {"http://127.0.0.1:8008//", "http://127.0.0.1:8008/pell.db"},
      {"http://127.0.0.1:8008/dav", "http://127.0.0.1:8008/dav/pell.db"},
      {"http://127.0.0.1:8008/dav/", "http://127.0.0.1:8008/dav/pell.db"},
  };
  for (const auto& [url, address] : cases) {
    SyncOptions options = valid();
    // The padded protocol shows that trimming happens before the "webdav" comparison.
    options["protocol"] = " webdav ";
    options["url"] = url;
    auto client = sync_client_from_options(options);
    ASSERT_TRUE(client.ok()) << client.error();
    EXPECT_EQ((*client)->address("pell.db"), address) << url;
  }
}

}  // namespace
}  // namespace pell
