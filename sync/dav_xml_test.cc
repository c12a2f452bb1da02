// The multistatus parser: what it takes from the answers servers write, and
// what it refuses.
#include "sync/dav_xml.h"

#include <gtest/gtest.h>

namespace pell {
namespace {

// Wraps props in one response's prop beside a 200 status, so each case writes only its properties;
// a replacement root must still declare prefix D, which the closing tags use.
std::string response(const std::string& props, const std::string& root = "<D:multistatus xmlns:D=\"DAV:\">") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + root + "<D:response><D:href>/f</D:href><D:propstat><D:prop>" +
         props + "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>";
}

TEST(DavXml, PropertiesInEveryNamespaceSpelling) {
  struct Case {
    const char* what;
    std::string xml;
    std::optional<std::string> length, etag;
  };
  // In the first case the text " 12 " is trimmed to "12" and expat turns each &quot; into a quote.
  // In the fifth, the empty first getcontentlength leaves length unset, so the later "9" is taken.
  // In the last, the foreign namespace gives the element an empty name, so nothing is gathered.
  const Case cases[] = {
      {"prefix D", response("<D:getcontentlength> 12 </D:getcontentlength><D:getetag>&quot;a-b&quot;</D:getetag>"), "12",
       "\"a-b\""},
      {"Apache's lp1", response("<lp1:getcontentlength xmlns:lp1=\"DAV:\">7</lp1:getcontentlength>"), "7", std::nullopt},
      {"default namespace",
       "<multistatus xmlns=\"DAV:\"><response><propstat><prop><getetag>\"x\"</getetag></prop></propstat></response>"
       "</multistatus>",
       std::nullopt, "\"x\""},
      {"no namespace", "<multistatus><response><getcontentlength>5</getcontentlength></response></multistatus>", "5",
       std::nullopt},
      {"an empty element is no value, a later one counts",
       response("<D:getcontentlength/><D:getcontentlength>9</D:getcontentlength>"), "9", std::nullopt},
      {"another namespace's element is not the property",
       response("<x:getetag xmlns:x=\"urn:other\">\"no\"</x:getetag>"), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto parsed = parse_dav_multistatus(c.xml);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->length, c.length);
    EXPECT_EQ(parsed->etag, c.etag);
  }
}

TEST(DavXml, LocksWithOwnersTokensAndTimeOuts) {
  // The owner's text comes from its href child, because gathering is already open for owner; the
  // lockroot's href lies outside locktoken, so it never becomes the token.
  std::string lock =
      "<D:activelock><D:locktype><D:write/></D:locktype><D:owner><D:href>mailto:ann@example.org</D:href></D:owner>"
      "<D:timeout>Second-3600</D:timeout><D:locktoken><D:href>opaquelocktoken:1</D:href></D:locktoken>"
      "<D:lockroot><D:href>/dav/</D:href></D:lockroot></D:activelock>";
  std::string many;
  // There are 37 copies: all of them are counted in locks_listed, but only the first 32 are kept.
  for (size_t i = 0; i < kDavXmlMaxLocks + 5; ++i) many += lock;
  auto parsed = parse_dav_multistatus(response("<D:lockdiscovery>" + many + "</D:lockdiscovery>"));
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed->locks_listed, kDavXmlMaxLocks + 5);
  ASSERT_EQ(parsed->locks.size(), kDavXmlMaxLocks);
  EXPECT_EQ(parsed->locks[0].owner, "mailto:ann@example.org");
  EXPECT_EQ(parsed->locks[0].token, "opaquelocktoken:1");  // not the lockroot's href
  EXPECT_EQ(parsed->locks[0].timeout, "Second-3600");
}

TEST(DavXml, RefusesWhatIsNoPlainMultistatus) {
  std::string deep;
  // This makes 65 opening tags; the 65th start finds 64 open elements and stops the parse, and
  // that failure text takes precedence over the unclosed elements' error.
  for (size_t i = 0; i <= kDavXmlMaxDepth; ++i) deep += "<a>";
  // Both document types are refused as they start, so no entity is expanded and no DTD is fetched;
  // without one, &undefined; gets expat's own error.
  const std::pair<std::string, std::string> cases[] = {
      {"<!DOCTYPE m [<!ENTITY e \"x\">]><m>&e;</m>", "a document type is not accepted"},
      {"<!DOCTYPE m SYSTEM \"http://127.0.0.1:1/x.dtd\"><m/>", "a document type is not accepted"},
      {deep, "nested deeper than 64 elements"},
      {std::string(100000, '<'), "not well-formed (invalid token) at line 1"},
      {"<m>&undefined;</m>", "undefined entity at line 1"},
  };
  for (const auto& [xml, error] : cases) {
    auto parsed = parse_dav_multistatus(xml);
    ASSERT_FALSE(parsed.ok()) << xml.substr(0, 40);
    EXPECT_EQ(parsed.error(), error);
  }
}

}  // namespace
}  // namespace pell
