// The server-address check against cases of the URL Standard's parser.
#include "sync/url_parser.h"

#include <gtest/gtest.h>

namespace pell {
namespace {

// One expected successful parse: `host` is nullptr when the URL has no authority, and `port` is -1
// when `ParsedUrl::port` is absent, either because none was typed or because it equals the
// scheme's default.
struct Valid {
  const char* input;
  const char* scheme;
  const char* host;  // nullptr: no host
  int port;          // -1: none
  const char* path;
};

TEST(UrlParser, AcceptsAbsoluteUrls) {
  // IPv4 parts may be hex, octal or fewer than four. In "0x7f.1" the first part gives 127, and the
  // last part fills the remaining three bytes, so 1 becomes 0.0.1. A URL with no "//" such as
  // "localhost:8080" reads its first word as a scheme, so it has no host.
  const Valid cases[] = {
      {"https://dav.example.com/dav/", "https", "dav.example.com", -1, "/dav/"},
      {"HTTP://EXAMPLE.com:8080/a", "http", "example.com", 8080, "/a"},
      {"http://example.com:80/", "http", "example.com", -1, "/"},
      {"http://h:0000000080/", "http", "h", -1, "/"},
      {"http://h:0/", "http", "h", 0, "/"},
      {"https://h:80", "https", "h", 80, ""},
      {"http://[::1]:8080/dav", "http", "[::1]", 8080, "/dav"},
      {"http://[2001:DB8:0:0:1:0:0:1]/", "http", "[2001:db8::1:0:0:1]", -1, "/"},
      {"http://[::ffff:192.168.0.1]/", "http", "[::ffff:c0a8:1]", -1, "/"},
      {"http://[1:0::]/", "http", "[1::]", -1, "/"},
      {"http://0x7f.1/", "http", "127.0.0.1", -1, "/"},
      {"http://4294967295/", "http", "255.255.255.255", -1, "/"},
      {"http://0300.0250.0.1/", "http", "192.168.0.1", -1, "/"},
      {"http://192.168.1.1./", "http", "192.168.1.1", -1, "/"},
      {"http://example.com./", "http", "example.com.", -1, "/"},
      {"http://ex%41mple.com/", "http", "example.com", -1, "/"},
      {"http://a\tb.c\nom/", "http", "ab.com", -1, "/"},
      {"  https://a.b/c d  ", "https", "a.b", -1, "/c d"},
      {"http:example.com/dav", "http", "example.com", -1, "/dav"},
      {"http:///example.com", "http", "example.com", -1, ""},
      {"http:\\\\example.com\\x", "http", "example.com", -1, "\\x"},
      {"http://中文.com/", "http", "xn--fiq228c.com", -1, "/"},
      {"http://münchen.de/", "http", "xn--mnchen-3ya.de", -1, "/"},
      {"http://ＥＸＡＭＰＬＥ。com/", "http", "example.com", -1, "/"},
      {"http://XN--MNCHEN-3YA.de/", "http", "xn--mnchen-3ya.de", -1, "/"},
      {"http://Ⅻ.com/", "http", "xii.com", -1, "/"},
      {"http://ﬁ.com/", "http", "fi.com", -1, "/"},
      {"http://e\u0301.com/", "http", "xn--9ca.com", -1, "/"},
      {"http://İstanbul.tr/", "http", "xn--istanbul-o0e.tr", -1, "/"},
      {"http://ǅ.com/", "http", "xn--d-toa.com", -1, "/"},
      {"http://-a-.com/", "http", "-a-.com", -1, "/"},
      {"foo://exa_mple:1/x", "foo", "exa_mple", 1, "/x"},
      {"foo://", "foo", "", -1, ""},
      {"localhost:8080", "localhost", nullptr, -1, "8080"},
      {"mailto:a@b", "mailto", nullptr, -1, "a@b"},
      {"file:///home/u/x", "file", "", -1, "/home/u/x"},
      {"file://localhost/x", "file", "", -1, "/x"},
  };
  // ASSERT_TRUE returns from the test at the first case that fails to parse, so the later `url->`
  // dereferences only run on a successful Result.
  for (const auto& c : cases) {
    auto url = parse_absolute_url(c.input);
    ASSERT_TRUE(url.ok()) << c.input << ": " << url.error();
    EXPECT_EQ(url->scheme, c.scheme) << c.input;
    if (c.host) {
      // This must come before the dereference on the next line: a missing host would otherwise be
      // undefined behaviour rather than a failure message.
      ASSERT_TRUE(url->host.has_value()) << c.input;
      EXPECT_EQ(*url->host, c.host) << c.input;
    } else {
      EXPECT_FALSE(url->host.has_value()) << c.input;
    }
    // An absent port is mapped to the same -1 sentinel that the table uses.
    EXPECT_EQ(url->port ? int(*url->port) : -1, c.port) << c.input;
    EXPECT_EQ(url->path, c.path) << c.input;
  }
}

TEST(UrlParser, KeepsCredentialsQueryAndFragment) {
  // Only the first ':' in the credentials separates username from password, so "pa:ss" stays
  // whole.
  auto url = parse_absolute_url("https://us:pa:ss@h/p?q=1#f");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->username, "us");
  EXPECT_EQ(url->password, "pa:ss");
  EXPECT_EQ(*url->query, "q=1");
  EXPECT_EQ(*url->fragment, "f");
  // The last '@' before the host ends the credentials. An earlier '@' becomes part of the
  // username, percent-encoded as "%40".
  auto twice = parse_absolute_url("http://a@b@h/");
  ASSERT_TRUE(twice.ok());
  EXPECT_EQ(twice->username, "a%40b");
  EXPECT_EQ(*twice->host, "h");
}

// Each failing input must report the named validation error as the prefix of its error text.
TEST(UrlParser, FailuresNameTheValidationError) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "missing-scheme-non-relative-URL"},
      {"webdav.example.com/dav", "missing-scheme-non-relative-URL"},
      {"127.0.0.1:8080/dav", "missing-scheme-non-relative-URL"},
      {"/dav/pell", "missing-scheme-non-relative-URL"},
      {"http", "missing-scheme-non-relative-URL"},
      {"http://", "host-missing"},
      {"http://user@/", "host-missing"},
      {"http://:8080/", "host-missing"},
      {"http://host:80a/", "port-invalid"},
      {"http://host:-1/", "port-invalid"},
      {"http://host:65536/", "port-out-of-range"},
      {"http://host:99999999999999999999/", "port-out-of-range"},
      {"http://exa mple.com/", "domain-invalid-code-point"},
      {"http://%zz/", "domain-invalid-code-point"},
      {"http://a<b/", "domain-invalid-code-point"},
      {"http://a　b/", "domain-invalid-code-point"},
      {"http://%ff/", "domain-to-ASCII"},
      {"http://xn--/", "domain-to-ASCII"},
      {"http://xn--a/", "domain-to-ASCII"},
      {"http://a\u200Db.com/", "domain-to-ASCII"},
      {"foo://exa mple/", "host-invalid-code-point"},
      {"http://[::1/", "IPv6-unclosed"},
      {"http://[:1]/", "IPv6-invalid-compression"},
      {"http://[1::2::3]/", "IPv6-multiple-compression"},
      {"http://[1:2:3]/", "IPv6-too-few-pieces"},
      {"http://[1:2:3:4:5:6:7:8:9]/", "IPv6-too-many-pieces"},
      {"http://[g::1]/", "IPv6-invalid-code-point"},
      {"http://[1:]/", "IPv6-invalid-code-point"},
      {"http://[::1.2.3]/", "IPv4-in-IPv6-too-few-parts"},
      {"http://[::1.2.3.256]/", "IPv4-in-IPv6-out-of-range-part"},
      {"http://[::1.02.3.4]/", "IPv4-in-IPv6-invalid-code-point"},
      {"http://[1:2:3:4:5:6:7:1.2.3.4]/", "IPv4-in-IPv6-too-many-pieces"},
      {"http://192.168.0.257/", "IPv4-out-of-range-part"},
      {"http://256.0.0.1/", "IPv4-out-of-range-part"},
      {"http://4294967296/", "IPv4-out-of-range-part"},
      {"http://1.2.3.4.5/", "IPv4-too-many-parts"},
      {"http://09.2.3.4/", "IPv4-non-numeric-part"},
      {"http://a.0x/", "IPv4-non-numeric-part"},
  };
  for (auto [input, name] : cases) {
    auto url = parse_absolute_url(input);
    // gtest evaluates the streamed message only when the assertion fails, which here means parsing
    // succeeded. Reading `url->host` is therefore valid, and it shows what the input was wrongly
    // accepted as.
    ASSERT_FALSE(url.ok()) << input << " parsed, host " << url->host.value_or("(none)");
    // `rfind(prefix, 0) == 0` tests that the error starts with the name plus ": ". The ": " stops
    // a shorter name from matching when it is only the beginning of a longer one.
    EXPECT_EQ(url.error().rfind(std::string(name) + ": ", 0), 0u) << input << ": " << url.error();
  }
}

}  // namespace
}  // namespace pell
