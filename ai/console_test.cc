// What the relay's console lines show of a base URL.
#include "ai/console.h"

#include <gtest/gtest.h>

namespace pell::ai {
namespace {

TEST(ConsoleUrl, UserInformationIsLeftOut) {
  const struct {
    const char* given;
    const char* shown;
  } cases[] = {
      {"http://user:pass@example.com/v1", "http://example.com/v1"},
      {"https://sk-abcdef@api.example.com", "https://api.example.com"},
      {"HTTPS://name:pa@ss@host:8080/v1?x=@y", "HTTPS://host:8080/v1?x=@y"},  // up to the last "@" before the path
      {"https://@host/v1", "https://host/v1"},
      {"  https://u:p@host", "  https://host"},
      {"http:\\\\user:pw@host\\v1", "http:\\\\host\\v1"},  // backslashes count as slashes here
      {"https:user:pw@host/", "https:host/"},            // and may be left out
      {"relay+tls://u:p@host/a", "relay+tls://host/a"},
      // Nothing to leave out: an "@" in the path, query or fragment, or no authority at all.
      {"https://host/v1/@models", "https://host/v1/@models"},
      {"https://host/v1?key=a@b", "https://host/v1?key=a@b"},
      {"https://host#@frag", "https://host#@frag"},
      {"custom:u:p@host", "custom:u:p@host"},
      {"mailto:me@example.com", "mailto:me@example.com"},
      {"not a url u:p@host", "not a url u:p@host"},
      {"https://api.example.com/v1/", "https://api.example.com/v1/"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(without_user_info(c.given), c.shown) << c.given;
}

}  // namespace
}  // namespace pell::ai
