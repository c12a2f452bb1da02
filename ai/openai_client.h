// The per-call client of an OpenAI-compatible service: base URL and key as the
// caller gave them, a fresh HTTP client and back-off state, the request URLs and
// headers, and the texts its failures take. One client serves one command call
// and is dropped with it; the key is never printed.
//
// Threads: create() and the starting calls may run on any thread; results and
// stream items arrive on the runtime's io_context.
#pragma once

#include <asio.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "console.h"
#include "http_client.h"
#include "retry.h"

namespace pell::ai {

// What a server's answer may hold before the call fails, and how much of its
// text a failure text repeats.
inline constexpr size_t kMaxModelListBytes = 8 * 1024 * 1024;
inline constexpr size_t kServerTextChars = 300;

// What a call waits on and writes to; tests put their own in.
struct OpenAiEnv {
  std::shared_ptr<Clock> clock;  // empty: steady_clock()
  RandomSource random;           // empty: default_random()
  Console console;
};

// One item of a chat answer, in the order it was read. After a Failure or End
// nothing more comes.
struct StreamItem {
  enum class Kind { Chunk, Failure, End };
  Kind kind = Kind::End;
  std::vector<std::string> contents;  // Chunk: delta content per choice carrying one
  std::string error;                  // Failure: the whole failure text
};

using Strand = asio::strand<asio::io_context::executor_type>;

class OpenAiClient : public std::enable_shared_from_this<OpenAiClient> {
 public:
  // Prints "[OpenAI] Creating client with base_url: <url>, api_key: ***", then
  // makes the HTTP client; fails with "http error: " + a description. The
  // client keeps `io` running until it is dropped.
  static Result<std::shared_ptr<OpenAiClient>> create(std::string base_url, std::string api_key, OpenAiEnv env,
                                                      asio::io_context& io);

  // GET base URL + "/models" under the retry procedure. `done` runs once, on
  // the io_context, with the model ids in order or the failure text. A body
  // past kMaxModelListBytes fails the call at once, without a retry.
  void list_models(std::function<void(Result<std::vector<std::string>>)> done);

  // POST base URL + "/chat/completions" with `body` (the chat request JSON).
  // Fails at once, sending nothing, when the request cannot be formed.
  // Otherwise the answer is read in the background and its items reach
  // `on_item` in order, on `strand`, ending with one End or one Failure. A
  // line or an event of the stream past kMaxStreamLineBytes fails it.
  Status chat_stream(std::string body, Strand strand, std::function<void(StreamItem)> on_item);

  // Ends the transfer or wait in progress soon; the call then fails with
  // "http error: request cancelled". For the process's exit.
  void cancel();

  // Base URL + path, joined by plain concatenation.
  std::string url(const std::string& path) const { return base_url_ + path; }

 private:
  OpenAiClient(std::string base_url, std::string api_key, OpenAiEnv env, asio::io_context& io, HttpClient http);
  HttpRequest request(const std::string& method, const std::string& path) const;
  void attempt(std::function<void(Result<std::vector<std::string>>)> done);
  void track(const std::shared_ptr<HttpTransfer>& transfer);

  std::string base_url_;
  std::string api_key_;
  OpenAiEnv env_;
  asio::io_context& io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  HttpClient http_;
  RetryBackoff backoff_;  // used by one attempt at a time

  std::mutex mu_;
  bool cancelled_ = false;                  // guarded by mu_
  std::weak_ptr<HttpTransfer> transfer_;    // guarded by mu_
  std::function<void()> cut_wait_;          // guarded by mu_
};

// The clients of the calls in flight, so that exit can end them.
class ClientRegistry {
 public:
  void add(const std::shared_ptr<OpenAiClient>& client);
  void cancel_all();

 private:
  std::mutex mu_;
  std::vector<std::weak_ptr<OpenAiClient>> clients_;  // guarded by mu_
};

}  // namespace pell::ai
