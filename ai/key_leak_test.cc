// No console line of either command, on success or failure, carries any part
// of the API key. The lines go to the real standard output and error here,
// which the test captures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <random>
#include <sstream>

#include "ai/openai_proxy_plugin.h"
#include "ai/test_server.h"
#include "host/testing/test_host.h"

namespace pell {
namespace {

using ai::testing::TestServer;

// Sends file descriptors 1 and 2 to temporary files while it lives.
class CapturedConsole {
 public:
  // Flushes stdio first so text buffered earlier goes to the real console, not the capture. The
  // original descriptor is duplicated for finish to restore, and the file's own descriptor is
  // closed once dup2 has attached it to 1 or 2.
  CapturedConsole() {
    for (int fd : {1, 2}) {
      char path[] = "/tmp/pell-ai-console-XXXXXX";
      int file = mkstemp(path);
      paths_.push_back(path);
      std::fflush(nullptr);
      saved_.push_back(dup(fd));
      dup2(file, fd);
      close(file);
    }
  }
  // Restores the console and gives back what was written.
  std::string finish() {
    // Flushes so lines still buffered during the capture land in the files before the descriptors
    // are switched back.
    std::fflush(nullptr);
    std::string all;
    for (size_t i = 0; i < 2; ++i) {
      // saved_[0] is descriptor 1's copy and saved_[1] is descriptor 2's, in the constructor's
      // order.
      dup2(saved_[i], static_cast<int>(i) + 1);
      close(saved_[i]);
      std::ifstream in(paths_[i]);
      std::stringstream text;
      text << in.rdbuf();
      all += text.str();
      std::remove(paths_[i].c_str());
    }
    return all;
  }

 private:
  std::vector<std::string> paths_;
  std::vector<int> saved_;
};

std::string random_key(size_t length) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~+/=";
  std::random_device device;
  // The alphabet has 69 characters; sizeof counts the trailing NUL as well, giving 70, so valid
  // indexes run from 0 to 68.
  std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
  std::string key = "sk-proj-";
  while (key.size() < length) key += alphabet[pick(device)];
  return key;
}

TEST(KeyLeak, NoConsoleLineCarriesAnyPartOfTheKey) {
  TestServer& server = TestServer::shared();
  std::string key = server.fresh_key("leak");
  std::string chunk = R"({"id":"c","object":"chat.completion.chunk","created":1,"model":"m","choices":[{"index":0,"delta":{"content":"hello"}}]})";
  // The four answers are consumed in call order: a model list, a 401 for the second list_models,
  // an event stream with one chunk then [DONE], and a 401 for the second chat_stream.
  server.script(key, Json::parse(R"([
    {"status":200,"headers":{"Content-Type":"application/json"},"body":"{\"object\":\"list\",\"data\":[]}"},
    {"status":401,"headers":{"Content-Type":"application/json"},"body":"{\"error\":{\"message\":\"bad key\"}}"},
    {"status":200,"headers":{"Content-Type":"text/event-stream"},"events":[)" + Json(chunk).dump() + R"(,"[DONE]"]},
    {"status":401,"body":"no"}])"));
  std::string api_key = random_key(300);
  // The newline makes the key unusable as a header value, so both calls with it must fail before
  // any request is sent.
  std::string broken_key = random_key(200) + "\n" + random_key(40);

  harness::TestHost host;
  host.add(make_openai_proxy_plugin());
  auto invoke = [&](const std::string& command, const std::string& secret) {
    Json options = {{"openAiBaseUrl", server.base_url(key)}, {"openAiApiKey", secret}};
    if (command == "chat_stream") {
      options["messages"] = Json::array({{{"role", "user"}, {"content", "hi"}}});
      options["model"] = "m";
    }
    return host.call("openai-proxy", command, Json{{"options", options}, {"onEvent", "__CHANNEL__:1"}}, "ai");
  };

  CapturedConsole console;
  bool models_ok = invoke("list_models", api_key).ok();
  bool models_refused = !invoke("list_models", api_key).ok();
  bool chat_ok = invoke("chat_stream", api_key).ok();
  bool chat_refused = !invoke("chat_stream", api_key).ok();
  bool broken_refused = !invoke("list_models", broken_key).ok() && !invoke("chat_stream", broken_key).ok();
  std::string lines = console.finish();

  EXPECT_TRUE(models_ok && models_refused && chat_ok && chat_refused && broken_refused);
  EXPECT_NE(lines.find("[OpenAI] Creating client with base_url: " + server.base_url(key) + ", api_key: ***"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("[OpenAI] Received content: hello"), std::string::npos) << lines;
  EXPECT_NE(lines.find("[OpenAI] list_models error: "), std::string::npos) << lines;
  EXPECT_NE(lines.find("[OpenAI] stream error: "), std::string::npos) << lines;
  EXPECT_NE(lines.find("[OpenAI] create_stream error: "), std::string::npos) << lines;
  // Any six characters in a row of a key would be a leak ("sk-proj-" itself excepted).
  for (const std::string& secret : {api_key, broken_key}) {
    // Starts past the 8-character prefix and slides a 6-character window; a 300-character key
    // gives 287 windows. Windows spanning the broken key's newline are skipped.
    for (size_t i = 8; i + 6 <= secret.size(); ++i) {
      std::string part = secret.substr(i, 6);
      if (part.find('\n') != std::string::npos) continue;
      ASSERT_EQ(lines.find(part), std::string::npos) << "key part " << part << " in:\n" << lines;
    }
  }
  // Four requests come from the four calls with api_key; none come from the two broken-key calls.
  EXPECT_EQ(server.requests(key).size(), 4u) << "the broken key is never sent";
}

}  // namespace
}  // namespace pell
