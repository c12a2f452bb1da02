// The feed's forms and faults, and the version order the check uses.
#include <gtest/gtest.h>

#include "update_feed.h"

namespace pell::updater {
namespace {

// The top level has its own url and signature, but the linux-x86_64 entry supplies them. notes and
// pub_date still come from the top level, and raw keeps the whole document, including the windows
// entry.
TEST(UpdateFeed, PlatformEntryWinsOverTopLevel) {
  auto feed = parse_update_feed(R"({"version":"0.3.0","notes":"n","pub_date":"2026-01-02T00:00:00Z",
    "url":"https://top/p.tar.gz","signature":"top",
    "platforms":{"windows-x86_64":{"url":"https://w","signature":"w"},
                 "linux-x86_64":{"url":"https://l/p.tar.gz","signature":"l"}}})");
  ASSERT_TRUE(feed.ok()) << feed.error();
  EXPECT_EQ(feed->version, "0.3.0");
  EXPECT_EQ(feed->url, "https://l/p.tar.gz");
  EXPECT_EQ(feed->signature, "l");
  EXPECT_EQ(feed->notes, "n");
  EXPECT_EQ(feed->pub_date, "2026-01-02T00:00:00Z");
  EXPECT_EQ(feed->raw["platforms"].size(), 2u);
}

// Without platforms, the package comes from the top level. Absent notes and pub_date stay empty
// optionals rather than empty strings.
TEST(UpdateFeed, TopLevelPackage) {
  auto feed = parse_update_feed(R"({"version":"0.3.0","url":"https://top/p.tar.gz","signature":"s"})");
  ASSERT_TRUE(feed.ok()) << feed.error();
  EXPECT_EQ(feed->url, "https://top/p.tar.gz");
  EXPECT_EQ(feed->signature, "s");
  EXPECT_FALSE(feed->notes.has_value());
  EXPECT_FALSE(feed->pub_date.has_value());
}

// Messages are compared exactly. A platforms object with only a windows entry falls back to the
// top level, which has no URL. A linux entry that is an object is used even without a signature.
TEST(UpdateFeed, InvalidFeedsNameTheirFault) {
  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      {"<html>not json</html>", "the update feed is not a JSON object"},
      {"[1,2]", "the update feed is not a JSON object"},
      {R"({"url":"https://u","signature":"s"})", "the update feed names no version"},
      {R"({"version":"next","url":"https://u","signature":"s"})",
       "the update feed's version is not a semantic version: next"},
      {R"({"version":"0.3.0","signature":"s"})", "the update feed has no package URL for linux-x86_64"},
      {R"({"version":"0.3.0","url":"https://u"})", "the update feed has no package signature for linux-x86_64"},
      {R"({"version":"0.3.0","platforms":{"windows-x86_64":{"url":"https://w","signature":"w"}}})",
       "the update feed has no package URL for linux-x86_64"},
      {R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"https://l"}}})",
       "the update feed has no package signature for linux-x86_64"},
  };
  for (const auto& c : cases) {
    auto feed = parse_update_feed(c.body);
    ASSERT_FALSE(feed.ok()) << c.body;
    EXPECT_EQ(feed.error(), c.message) << c.body;
  }
}

TEST(UpdateFeed, SemanticVersionOrder) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"0.3.0", "0.2.0", 1},        {"0.2.0", "0.2.0", 0},          {"0.2.0", "0.10.0", -1},
      {"1.0.0-beta.1", "1.0.0", -1}, {"1.0.0-beta.2", "1.0.0-beta.10", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1}, {"1.0.0+build.5", "1.0.0", 0},
      {"0.2.1", "0.2.0", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_semver(c.a, c.b), c.order) << c.a << " vs " << c.b;
  // A two-part version and a leading zero in a core number give nullopt rather than an order.
  EXPECT_FALSE(compare_semver("1.0", "1.0.0").has_value());
  EXPECT_FALSE(compare_semver("01.0.0", "1.0.0").has_value());
}

TEST(UpdateFeed, EndpointPlaceholders) {
  EXPECT_EQ(expand_endpoint("https://h/{{target}}/{{arch}}/{{current_version}}", "0.2.0"),
            "https://h/linux/x86_64/0.2.0");
  // A text without placeholders comes back unchanged.
  EXPECT_EQ(expand_endpoint("https://h/app/updater.json", "0.2.0"), "https://h/app/updater.json");
}

}  // namespace
}  // namespace pell::updater
