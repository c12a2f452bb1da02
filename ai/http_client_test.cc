// The HTTP client: which requests can be formed, and what a transfer reports.
#include "ai/http_client.h"

#include <gtest/gtest.h>

#include <future>

#include "ai/test_server.h"

namespace pell::ai {
namespace {

// Each case pairs a URL with an Authorization value and says whether check_request should accept
// the pair. A doubled slash, a bracketed IPv6 host, a tab and bytes above ASCII are accepted. A
// missing scheme or host, a scheme other than http or https, a space in the URL, or a newline,
// carriage return, NUL or DEL in the value is refused.
TEST(CheckRequest, OnlyAbsoluteHttpUrlsWithAHostAndCleanHeaderValues) {
  struct Case {
    std::string url;
    std::string header_value;
    bool formed;
  } cases[] = {
      {"https://api.openai.com/v1/models", "Bearer sk", true},
      {"http://127.0.0.1:8080//models", "Bearer sk", true},
      {"http://[::1]:8080/v1/chat/completions", "Bearer sk\twith tab", true},
      {"https://api.example.com/v1/models", "Bearer 密钥", true},  // bytes above ASCII are carried
      {"", "Bearer sk", false},
      {"api.openai.com/v1/models", "Bearer sk", false},
      {"/models", "Bearer sk", false},
      {"localhost:8080/v1/models", "Bearer sk", false},
      {"http://:8080/models", "Bearer sk", false},
      {"file:///etc/passwd", "Bearer sk", false},
      {"ftp://example.com/models", "Bearer sk", false},
      {"https://example.com/a b/models", "Bearer sk", false},
      {"https://api.openai.com/v1/models", "Bearer sk\nX-Injected: 1", false},
      {"https://api.openai.com/v1/models", "Bearer sk\r", false},
      {"https://api.openai.com/v1/models", std::string("Bearer sk\0", 10), false},
      {"https://api.openai.com/v1/models", "Bearer sk\x7f", false},
  };
  for (const auto& c : cases) {
    HttpRequest request;
    request.url = c.url;
    request.headers = {{"Authorization", c.header_value}};
    Status s = check_request(request);
    // The URL is printed with the description so a failing case names itself.
    EXPECT_EQ(s.ok(), c.formed) << c.url << " " << (s.ok() ? "" : s.error());
    if (!s.ok()) {
      // Every case puts "sk" in the header value and no URL holds it, so finding "sk" in the
      // description would mean the value was echoed back.
      EXPECT_EQ(s.error().find("sk"), std::string::npos) << "the value is never quoted";
    }
  }
}

// Shared by the test and the callbacks on the transfer thread. The test reads trace only after
// done's future is ready, which orders every callback's write before the read.
struct Record {
  std::promise<Status> done;
  std::string trace;
};

// Appends "head <status> <type or ->;" and "body <piece>;" to trace, always lets the transfer go
// on, and fulfils done with the final status. Each lambda holds the shared_ptr, so the Record
// lives as long as any callback does.
HttpHandler recording(const std::shared_ptr<Record>& r) {
  HttpHandler h;
  h.on_head = [r](long status, const std::optional<std::string>& type) {
    r->trace += "head " + std::to_string(status) + " " + type.value_or("-") + ";";
    return true;
  };
  h.on_body = [r](std::string_view piece) {
    r->trace += "body " + std::string(piece) + ";";
    return true;
  };
  // A promise can be set only once, which the header's promise of a single on_done call makes
  // safe.
  h.on_done = [r](Status s) { r->done.set_value(s); };
  return h;
}

TEST(HttpClient, HeadThenBodyThenDone) {
  auto& server = testing::TestServer::shared();
  std::string key = server.fresh_key("http");
  // One 201 answer with text/plain and "hello"; a trace of head then body proves the order and
  // that status and type reach on_head.
  server.script(key, Json::array({{{"status", 201}, {"headers", {{"Content-Type", "text/plain"}}}, {"body", "hello"}}}));
  auto client = HttpClient::create();
  ASSERT_TRUE(client.ok()) << client.error();
  auto r = std::make_shared<Record>();
  HttpRequest request;
  request.method = "POST";
  request.url = server.base_url(key) + "/x";
  request.body = "payload";
  ASSERT_TRUE(client->send(request, recording(r)).ok());
  auto done = r->done.get_future();
  // The ten-second bound turns a transfer that never ends into a failure instead of a hung test.
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(done.get().ok());
  EXPECT_EQ(r->trace, "head 201 text/plain;body hello;");
  EXPECT_EQ(server.requests(key).at(0)["body"], "payload");
}

TEST(HttpClient, RefusedConnectionAndCancelReachOnDone) {
  auto client = HttpClient::create();
  ASSERT_TRUE(client.ok());
  auto refused = std::make_shared<Record>();
  HttpRequest request;
  // Port 1 on loopback is expected to refuse the connection. Matching "onnect" accepts both
  // "connect" and "Connect" wording, and the empty trace shows no head arrived.
  request.url = "http://127.0.0.1:1/models";
  ASSERT_TRUE(client->send(request, recording(refused)).ok());
  auto done = refused->done.get_future();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  Status s = done.get();
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().find("onnect"), std::string::npos) << s.error();
  EXPECT_EQ(refused->trace, "");

  auto& server = testing::TestServer::shared();
  std::string key = server.fresh_key("cancel");
  // The "hang" script keeps the server from answering, so the transfer is still in flight when
  // cancel runs and on_done must carry exactly "request cancelled".
  server.script(key, Json::array({{{"hang", true}}}));
  auto hung = std::make_shared<Record>();
  request.url = server.base_url(key) + "/models";
  auto transfer = client->send(request, recording(hung));
  ASSERT_TRUE(transfer.ok());
  (*transfer)->cancel();
  auto cancelled = hung->done.get_future();
  ASSERT_EQ(cancelled.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(cancelled.get().error(), "request cancelled");
}

TEST(HttpClient, RedirectsAreFollowedOnlyWithinTheOrigin) {
  auto& server = testing::TestServer::shared();
  auto client = HttpClient::create();
  ASSERT_TRUE(client.ok());
  std::string target = server.fresh_key("target");
  server.script(target, Json::array({{{"status", 200}, {"body", "reached"}}}));
  auto redirect = [](const std::string& location) {
    return Json::array({{{"status", 307}, {"headers", {{"Location", location}}}, {"body", ""}}});
  };
  std::string port = std::to_string(server.port());
  struct Case {
    std::string location;
    std::string outcome;  // the error, or "" when the target was reached
  } cases[] = {
      {"/" + target + "/x", ""},
      {"http://127.0.0.1:" + port + "/" + target + "/x", ""},
      {"http://localhost:" + port + "/" + target + "/x", "redirect to another origin refused (http://localhost:" + port + ")"},
      {"http://127.0.0.1:1/" + target + "/x", "redirect to another origin refused (http://127.0.0.1:1)"},
      {"https://127.0.0.1:" + port + "/" + target + "/x", "redirect to another origin refused (https://127.0.0.1:" + port + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    std::string key = server.fresh_key("redirect");
    server.script(key, redirect(c.location));
    // The checks of one and zero target requests per case rely on this call starting the target's
    // record afresh; successful cases come first, so a running count would break the zero checks.
    server.script(target, Json::array({{{"status", 200}, {"body", "reached"}}}));
    auto r = std::make_shared<Record>();
    HttpRequest request;
    request.url = server.base_url(key) + "/x";
    ASSERT_TRUE(client->send(request, recording(r)).ok());
    auto done = r->done.get_future();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    Status s = done.get();
    if (c.outcome.empty()) {
      EXPECT_TRUE(s.ok()) << s.error();
      // No Content-Type is scripted, hence "-". The trace holds only the final answer's head,
      // never the 307's.
      EXPECT_EQ(r->trace, "head 200 -;body reached;");
      EXPECT_EQ(server.requests(target).size(), 1u);
    } else {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error(), c.outcome);
      EXPECT_EQ(r->trace, "");
      EXPECT_EQ(server.requests(target).size(), 0u) << "nothing reached the other origin";
    }
  }
}

}  // namespace
}  // namespace pell::ai
