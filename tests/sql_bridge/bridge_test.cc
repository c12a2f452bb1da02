// The bridge's reading of requests and its routes, on a real App and database.
#include <gtest/gtest.h>

#include <filesystem>

#include "bridge_host.h"
#include "http.h"
#include "server.h"

namespace pell::bridge {
namespace {

// The query string is dropped from the path, header names are lowercased and values trimmed; the
// last header has no trailing CRLF and is still read.
TEST(HttpHead, ReadsRequestLinePathAndHeaders) {
  auto request = parse_request_head("POST /abc/invoke?x=1 HTTP/1.1\r\nHost: a\r\nX-Pell-Token:  t1 \r\nContent-Length: 3");
  ASSERT_TRUE(request.ok()) << request.error();
  EXPECT_EQ(request->method, "POST");
  EXPECT_EQ(request->path, "/abc/invoke");
  EXPECT_EQ(request->headers.at("x-pell-token"), "t1");
  EXPECT_EQ(request->headers.at("content-length"), "3");
}

TEST(HttpHead, RefusesMalformedHeads) {
  // Each head fails a different check: no target, no version, a non-HTTP protocol, a target
  // without a leading "/", a header without a colon, and a header with an empty name.
  for (const char* head : {"", "POST", "POST /x", "POST /x FTP/1.0", "POST x HTTP/1.1", "POST /x HTTP/1.1\r\nno colon",
                           "POST /x HTTP/1.1\r\n: empty name"}) {
    auto request = parse_request_head(head);
    ASSERT_FALSE(request.ok()) << head;
    // Every error text begins with the status code the server answers with.
    EXPECT_EQ(request.error().substr(0, 4), "400 ") << head;
  }
}

TEST(PercentDecode, DecodesAndRefusesBrokenEscapes) {
  EXPECT_EQ(percent_decode("plugin%3Asql%7Cselect").value(), "plugin:sql|select");
  // Hex digits of either case decode to raw bytes.
  EXPECT_EQ(percent_decode("%e5%be%85").value(), "\xe5\xbe\x85");
  // "%" and "%4" run out of characters; "%zz" and "%g1" hold non-hex digits.
  for (const char* bad : {"%", "%4", "%zz", "a%g1"}) EXPECT_FALSE(percent_decode(bad).ok()) << bad;
}

TEST(CommandBody, ReadsLikeTheProgram) {
  // A body of only whitespace reads as empty arguments, an empty object.
  EXPECT_EQ(parse_command_body(" \r\n").value(), Json::object());
  EXPECT_EQ(parse_command_body("{\"a\":1}").value()["a"], 1);
  EXPECT_EQ(parse_command_body("{").error(), "invalid command arguments: the body is not valid JSON");
  // 600 nested arrays exceed the 512-level limit named in the error.
  std::string deep = std::string(600, '[') + std::string(600, ']');
  EXPECT_EQ(parse_command_body(deep).error(), "invalid command arguments: JSON nested deeper than 512 levels");
}

// SetUp creates a fresh BridgeHost for each test, so each starts on its own temporary home and
// newly migrated database.
class BridgeRoutes : public ::testing::Test {
 protected:
  static constexpr const char* kToken = "0123456789abcdef";

  void SetUp() override {
    auto created = BridgeHost::create();
    ASSERT_TRUE(created.ok()) << created.error();
    host = std::move(created).value();
  }

  // The token goes either as the first path segment or, with token_in_path false, as the
  // x-pell-token header on the bare path: the two ways these tests reach handle_request.
  HttpResponse post(const std::string& path, const std::string& body, bool token_in_path = true) {
    HttpRequest request;
    request.method = "POST";
    request.path = token_in_path ? "/" + std::string(kToken) + path : path;
    if (!token_in_path) request.headers["x-pell-token"] = kToken;
    request.body = body;
    return handle_request(*host, kToken, request);
  }
  HttpResponse invoke(const std::string& cmd, const Json& args) {
    // The /invoke route takes the command identifier and its arguments together in one JSON body.
    return post("/invoke", Json{{"cmd", cmd}, {"args", args}}.dump());
  }

  std::unique_ptr<BridgeHost> host;
};

TEST_F(BridgeRoutes, RunsStatementsOnTheMigratedDatabase) {
  auto inserted = invoke("plugin:sql|execute", {{"db", "sqlite:pell.db"},
                                                {"query", "INSERT INTO settings (key, value, updated_date) VALUES ($1, $2, $3)"},
                                                {"values", {"mode", 1500, 7}}});
  EXPECT_EQ(inserted.status, 200) << inserted.body;
  // The test expects 1 as the first element of the answer after one INSERT.
  EXPECT_EQ(Json::parse(inserted.body)[0], 1);
  // The program's own transport: identifier in the path, arguments as the body,
  // the token as a header.
  auto selected = post("/__ipc__/plugin%3Asql%7Cselect",
                       Json{{"db", "sqlite:pell.db"}, {"query", "SELECT key, value FROM settings"}, {"values", Json::array()}}.dump(),
                       false);
  EXPECT_EQ(selected.status, 200);
  // The number 1500 bound into value is expected back as the text "1500.0".
  EXPECT_EQ(selected.body, R"([{"key":"mode","value":"1500.0"}])");
}

// Every case must answer 400 with a JSON string as the body; an empty expected error checks only
// that shape.
TEST_F(BridgeRoutes, AnswersFailuresAsTheProgramDoes) {
  struct Case {
    std::string cmd;
    Json args;
    std::string error;
  } cases[] = {
      {"plugin:sql|select", {{"db", "sqlite:pell.db"}, {"query", "SELECT * FROM items"}, {"values", Json::array()}},
       "error returned from database: (code: 1) no such table: items"},
      {"plugin:sql|select", {{"db", "sqlite:other.db"}, {"query", "SELECT 1"}, {"values", Json::array()}},
       "database sqlite:other.db not loaded"},
      {"plugin:sql|vacuum", Json::object(), "Command plugin:sql|vacuum not allowed by ACL"},
      {"sql|select", Json::object(), ""},  // not an identifier: some error text
  };
  for (const Case& c : cases) {
    auto response = invoke(c.cmd, c.args);
    EXPECT_EQ(response.status, 400) << c.cmd;
    Json body = Json::parse(response.body);
    ASSERT_TRUE(body.is_string()) << response.body;
    if (!c.error.empty()) {
      EXPECT_EQ(body.get<std::string>(), c.error);
    }
  }
  // The grants apply: a label no grant names is refused.
  auto stranger = post("/invoke", R"({"cmd":"plugin:sql|select","window":"nobody","args":{}})");
  EXPECT_EQ(stranger.status, 400);
  EXPECT_NE(stranger.body.find("not allowed"), std::string::npos) << stranger.body;
}

TEST_F(BridgeRoutes, RefusesRequestsWithoutTheTokenAndOddRoutes) {
  HttpRequest request;
  request.method = "POST";
  request.path = "/invoke";
  // A path without a token segment and a token differing in its last character are both refused
  // with 403.
  EXPECT_EQ(handle_request(*host, kToken, request).status, 403);
  request.path = "/0123456789abcdeX/invoke";
  EXPECT_EQ(handle_request(*host, kToken, request).status, 403);
  request.path = "/" + std::string(kToken) + "/invoke";
  request.method = "GET";
  EXPECT_EQ(handle_request(*host, kToken, request).status, 405);
  EXPECT_EQ(post("/nothing", "").status, 404);
  // Bodies that are not an object with a string cmd, or that give a non-string window, are refused
  // with 400.
  for (const char* body : {"", "[]", "{\"cmd\":1}", "{", "{\"cmd\":\"plugin:sql|select\",\"window\":3}"}) {
    EXPECT_EQ(post("/invoke", body).status, 400) << body;
  }
  // A broken escape in the identifier of the path route is refused with 400.
  EXPECT_EQ(post("/__ipc__/%zz", "{}").status, 400);
}

TEST_F(BridgeRoutes, ResetGivesAnEmptyMigratedDatabase) {
  auto select_count = [&] {
    auto r = invoke("plugin:sql|select", {{"db", "sqlite:pell.db"}, {"query", "SELECT count(*) AS n FROM settings"},
                                          {"values", Json::array()}});
    return r.status == 200 ? Json::parse(r.body)[0]["n"].get<int>() : -1;
  };
  ASSERT_EQ(invoke("plugin:sql|execute", {{"db", "sqlite:pell.db"},
                                          {"query", "INSERT INTO settings (key, value, updated_date) VALUES ('a', 'b', 0)"},
                                          {"values", Json::array()}})
                .status,
            200);
  ASSERT_EQ(select_count(), 1);
  // Events go to the window "main" and come back as emitted, once.
  EXPECT_EQ(invoke("plugin:event|emit", {{"event", "db-executed"}}).status, 200);
  // An invalid event name fails and adds no record.
  EXPECT_EQ(invoke("plugin:event|emit", {{"event", "bad name!"}}).status, 400);
  // The payload is null because none was given; taking the records empties them.
  EXPECT_EQ(post("/emitted", "").body, R"([{"window":"main","event":"db-executed","payload":null}])");
  // Emitted but never taken: after the reset a new shell starts with an empty record, so /emitted
  // answers [].
  EXPECT_EQ(invoke("plugin:event|emit", {{"event", "x"}}).status, 200);
  auto reset = post("/reset", "");
  EXPECT_EQ(reset.status, 200) << reset.body;
  // The reset ran the migrations again on a new database, so the inserted row is gone.
  EXPECT_EQ(select_count(), 0);
  EXPECT_EQ(post("/emitted", "").body, "[]");
}

TEST(BridgeHostLife, RemovesItsHomeAtTheEnd) {
  std::filesystem::path root;
  {
    auto host = BridgeHost::create();
    ASSERT_TRUE(host.ok()) << host.error();
    root = host.value()->root();
    // The migrated database file exists under data while the host lives.
    EXPECT_TRUE(std::filesystem::exists(root / "data" / "pell.db"));
  }
  // Leaving the scope destroys the host, which must remove the whole root.
  EXPECT_FALSE(std::filesystem::exists(root));
}

}  // namespace
}  // namespace pell::bridge
