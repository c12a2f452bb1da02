/*
 * Talks to an OpenAI-style service over HttpClient for one command call. list_models fetches
 * /models, retries transient failures with a backoff timed by env_'s clock, and answers on io_.
 * chat_stream posts to /chat/completions and turns server-sent events into StreamItems posted to a
 * strand. HTTP callbacks run on the transfer thread, so the current transfer, the cancelled flag
 * and the retry-wait cutter sit behind mu_. cancel may arrive at any point: it cancels the tracked
 * transfer, cuts a pending wait, and makes later attempts answer with the cancelled error.
 */
#include "openai_client.h"

#include <optional>

#include "api_responses.h"
#include "sse_reader.h"
#include "utf8.h"

namespace pell::ai {

namespace {

const char* const kCancelled = "request cancelled";

std::string model_list_too_large() {
  // The integer division prints whole MiB, so a limit of 8388608 bytes reads "8 MiB".
  return std::string(kHttpError) + "the model list answer is larger than " +
         std::to_string(kMaxModelListBytes / (1024 * 1024)) + " MiB";
}

// The outcome of one model-list attempt.
struct Attempt {
  enum class Kind { Success, Transient, Permanent } kind;
  std::vector<std::string> ids;
  std::string error;
};

// A 5xx status is transient, carrying the body as lossy UTF-8. A 2xx body is parsed into ids, and
// a parse failure is permanent. Every other status is read as a service error, where only a 429
// whose type is not insufficient_quota is transient: 429 with "rate_limit" retries, while 404 or a
// 429 insufficient_quota does not.
Attempt judge(long status, const std::string& body) {
  if (status >= 500 && status <= 599) return {Attempt::Kind::Transient, {}, lossy_utf8(body)};
  if (status >= 200 && status <= 299) {
    auto ids = read_model_ids(body);
    if (!ids) return {Attempt::Kind::Permanent, {}, kDeserializeError + ids.error()};
    return {Attempt::Kind::Success, std::move(ids).value(), {}};
  }
  auto error = read_service_error(body);
  if (!error) return {Attempt::Kind::Permanent, {}, kDeserializeError + error.error()};
  bool transient = status == 429 && error->type.value_or("") != "insufficient_quota";
  return {transient ? Attempt::Kind::Transient : Attempt::Kind::Permanent, {}, service_error_text(*error)};
}

}  // namespace

OpenAiClient::OpenAiClient(std::string base_url, std::string api_key, OpenAiEnv env, asio::io_context& io,
                           HttpClient http)
    : base_url_(std::move(base_url)),
      api_key_(std::move(api_key)),
      env_(std::move(env)),
      io_(io),
      work_(asio::make_work_guard(io)),
      http_(std::move(http)) {
  if (!env_.clock) env_.clock = steady_clock();
  if (!env_.random) env_.random = default_random();
}

Result<std::shared_ptr<OpenAiClient>> OpenAiClient::create(std::string base_url, std::string api_key, OpenAiEnv env,
                                                           asio::io_context& io) {
  // Only the base URL without user info is printed, and the key appears as "***"; the key-leak
  // test looks for this exact line.
  env.console.print_out(std::string(kConsolePrefix) + "Creating client with base_url: " + without_user_info(base_url) +
                        ", api_key: ***");
  auto http = HttpClient::create();
  if (!http) return make_error(kHttpError + http.error());
  return std::shared_ptr<OpenAiClient>(
      new OpenAiClient(std::move(base_url), std::move(api_key), std::move(env), io, std::move(http).value()));
}

HttpRequest OpenAiClient::request(const std::string& method, const std::string& path) const {
  HttpRequest r;
  r.method = method;
  r.url = url(path);
  r.headers = {{"Authorization", "Bearer " + api_key_}, {"OpenAI-Beta", "assistants=v2"}};
  return r;
}

// Covers a cancel that ran before this transfer was recorded: the flag is read under the lock and
// the cancel is issued outside it.
void OpenAiClient::track(const std::shared_ptr<HttpTransfer>& transfer) {
  bool cancelled;
  {
    std::lock_guard lock(mu_);
    transfer_ = transfer;
    cancelled = cancelled_;
  }
  if (cancelled) transfer->cancel();
}

// The transfer and cutter are copied under the lock and used outside it, so neither call runs
// while mu_ is held.
void OpenAiClient::cancel() {
  std::shared_ptr<HttpTransfer> transfer;
  std::function<void()> cut;
  {
    std::lock_guard lock(mu_);
    cancelled_ = true;
    transfer = transfer_.lock();
    cut = cut_wait_;
  }
  if (transfer) transfer->cancel();
  if (cut) cut();
}

void OpenAiClient::list_models(std::function<void(Result<std::vector<std::string>>)> done) {
  // Reset once per list_models call, so all retries of one call share a single backoff budget.
  backoff_.reset(env_.clock->now());
  attempt([done = std::move(done)](Result<std::vector<std::string>> ids) {
    if (!ids) return done(make_error(shortened(ids.error(), kServerTextChars)));
    done(std::move(ids));
  });
}

void OpenAiClient::attempt(std::function<void(Result<std::vector<std::string>>)> done) {
  {
    std::lock_guard lock(mu_);
    // When attempt runs, the previous wait is over, so its cutter is dropped before anything else
    // can read it.
    cut_wait_ = nullptr;
    if (cancelled_) {
      // Posted rather than called directly, so done always runs on io_ and never inside attempt's
      // caller.
      asio::post(io_, [done] { done(make_error(std::string(kHttpError) + kCancelled)); });
      return;
    }
  }
  struct Collected {
    long status = 0;
    std::string body;
  };
  auto collected = std::make_shared<Collected>();
  auto self = shared_from_this();
  HttpHandler handler;
  handler.on_head = [collected](long status, const std::optional<std::string>&) {
    collected->status = status;
    return true;
  };
  handler.on_body = [self, collected, done](std::string_view piece) {
    // The size is checked before appending: with the body at limit minus 10, a 20-byte piece is
    // refused.
    if (collected->body.size() + piece.size() > kMaxModelListBytes) {
      // Stopping here skips on_done: the call is answered from here.
      asio::post(self->io_, [done] { done(make_error(model_list_too_large())); });
      return false;
    }
    collected->body.append(piece);
    return true;
  };
  handler.on_done = [self, collected, done](Status transport) {
    // Hops to io_, so judging, backoff and done run on the io thread rather than the transfer
    // thread.
    asio::post(self->io_, [self, collected, done, transport] {
      if (!transport.ok()) {
        done(make_error(kHttpError + transport.error()));
        return;
      }
      Attempt outcome = judge(collected->status, collected->body);
      if (outcome.kind == Attempt::Kind::Success) {
        done(std::move(outcome.ids));
        return;
      }
      std::optional<Nanos> wait;
      // Only transient outcomes get a wait; when next_wait gives none, the last error answers the
      // call.
      if (outcome.kind == Attempt::Kind::Transient) wait = self->backoff_.next_wait(self->env_.clock->now(), self->env_.random());
      if (!wait) {
        done(make_error(outcome.error));
        return;
      }
      // After the wait, the same done is passed to a fresh attempt; sleep returns a cutter that
      // cancel can use to end the wait.
      auto cut = self->env_.clock->sleep(self->io_, *wait, [self, done] { self->attempt(done); });
      std::lock_guard lock(self->mu_);
      self->cut_wait_ = cut;
      // A cancel that ran after the wait began but before the cutter was stored found nothing to
      // cut; checking the flag here under the lock covers that gap.
      if (self->cancelled_ && cut) cut();
    });
  };
  auto sent = http_.send(request("GET", "/models"), std::move(handler));
  if (!sent) {
    // Posted for the same reason as the cancelled answer, so done never runs before send's caller
    // returns.
    asio::post(io_, [done, error = kHttpError + sent.error()] { done(make_error(error)); });
    return;
  }
  track(*sent);
}

Status OpenAiClient::chat_stream(std::string body, Strand strand, std::function<void(StreamItem)> on_item) {
  HttpRequest r = request("POST", "/chat/completions");
  r.headers.push_back({"Content-Type", "application/json"});
  r.headers.push_back({"Accept", "text/event-stream"});
  r.body = std::move(body);

  // The reader: runs on the transfer thread, parses the answer and passes each
  // item on, stopping after the first End or Failure.
  struct Reader {
    // sse keeps partial events between pieces; over turns true once an End or Failure has been
    // passed on.
    SseReader sse;
    bool over = false;
  };
  auto reader = std::make_shared<Reader>();
  auto self = shared_from_this();
  auto pass = [self, strand, on_item, reader](StreamItem item) {
    // Items after the first End or Failure are dropped, so a feed error or on_done that comes
    // later never produces a second terminal item.
    if (reader->over) return;
    reader->over = item.kind != StreamItem::Kind::Chunk;
    // Posting to the strand keeps on_item calls in arrival order and off the transfer thread.
    asio::post(strand, [self, on_item, item = std::move(item)]() mutable { on_item(std::move(item)); });
  };
  auto fail = [pass](const std::string& text) {
    pass({StreamItem::Kind::Failure, {}, shortened(text, kServerTextChars)});
  };

  HttpHandler handler;
  handler.on_head = [fail](long status, const std::optional<std::string>& content_type) {
    // Returning false stops the transfer before any body arrives and skips on_done, so the failure
    // passed here is the only one.
    if (status != 200) {
      fail(std::string(kStreamError) + "Invalid status code: " + status_with_reason(status));
      return false;
    }
    if (!content_type || !is_event_stream(*content_type)) {
      fail(std::string(kStreamError) + "Invalid header value: " + quoted_header_value(content_type.value_or("")));
      return false;
    }
    return true;
  };
  handler.on_body = [reader, pass, fail](std::string_view piece) {
    // feed calls back once for each event's data; returning false stops the events that remain in
    // this piece.
    Status read = reader->sse.feed(piece, [&](std::string data) {
      if (data == "[DONE]") {
        pass({StreamItem::Kind::End, {}, {}});
        return false;
      }
      auto contents = read_chunk_contents(data);
      if (!contents) {
        fail(kDeserializeError + contents.error());
        return false;
      }
      pass({StreamItem::Kind::Chunk, std::move(contents).value(), {}});
      return true;
    });
    if (!read.ok()) fail(kStreamError + read.error());
    // Returning false once over stops the transfer and skips on_done; otherwise reading goes on.
    return !reader->over;
  };
  // on_done still runs if the body ended without [DONE], giving "Stream ended", or if the
  // transport failed, cancellation included.
  handler.on_done = [fail](Status transport) {
    fail(std::string(kStreamError) + (transport.ok() ? "Stream ended" : transport.error()));
  };
  auto sent = http_.send(std::move(r), std::move(handler));
  // A send error is returned synchronously, and on_item never runs for this call.
  if (!sent) return make_error(kHttpError + sent.error());
  track(*sent);
  return {};
}

void ClientRegistry::add(const std::shared_ptr<OpenAiClient>& client) {
  std::lock_guard lock(mu_);
  // Entries for clients already gone are pruned on each add, so the list does not grow with ended
  // calls.
  std::erase_if(clients_, [](const auto& c) { return c.expired(); });
  clients_.push_back(client);
}

void ClientRegistry::cancel_all() {
  // Live clients are copied under the lock and cancelled outside it, so no client's cancel runs
  // while the registry's mutex is held.
  std::vector<std::shared_ptr<OpenAiClient>> live;
  {
    std::lock_guard lock(mu_);
    for (const auto& c : clients_) {
      if (auto client = c.lock()) live.push_back(std::move(client));
    }
  }
  for (auto& client : live) client->cancel();
}

}  // namespace pell::ai
