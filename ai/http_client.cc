#include "http_client.h"

#include <curl/curl.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace pell::ai {

namespace {

bool header_value_ok(const std::string& value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

bool header_name_ok(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c <= 0x20 || c >= 0x7F || c == ':') return false;
  }
  return true;
}

// "scheme://host:port" of `url`, resolved against `base` when it is relative;
// the port is the scheme's default when the URL names none. Empty when the URL
// cannot be read.
std::string origin_of(const std::string& url, const char* base = nullptr) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return {};
  std::string origin;
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;
  bool read = (base == nullptr || curl_url_set(handle, CURLUPART_URL, base, flags) == CURLUE_OK) &&
              curl_url_set(handle, CURLUPART_URL, url.c_str(), flags) == CURLUE_OK;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  if (read && curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    std::string host_text = host;
    for (char& c : host_text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    origin = std::string(scheme) + "://" + host_text + ":" + port;
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(handle);
  return origin;
}

bool starts_with_no_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

Status check_request(const HttpRequest& request) {
  CURLU* url = curl_url();
  if (url == nullptr) return make_error("builder error: out of memory");
  std::string problem;
  if (CURLUcode rc = curl_url_set(url, CURLUPART_URL, request.url.c_str(), 0); rc != CURLUE_OK) {
    problem = std::string("relative or malformed URL: ") + curl_url_strerror(rc);
  } else {
    char* scheme = nullptr;
    char* host = nullptr;
    curl_url_get(url, CURLUPART_SCHEME, &scheme, 0);
    if (curl_url_get(url, CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr || host[0] == '\0') {
      problem = "URL has no host";
    } else if (scheme == nullptr || (std::string(scheme) != "http" && std::string(scheme) != "https")) {
      problem = "URL scheme is not http or https";
    }
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(url);
  if (!problem.empty()) return make_error("builder error: " + problem);
  for (const auto& [name, value] : request.headers) {
    if (!header_name_ok(name)) return make_error("builder error: invalid header name");
    if (!header_value_ok(value)) {
      return make_error("builder error: the value of header " + name + " holds a character a header cannot carry");
    }
  }
  if (request.method != "GET" && request.method != "POST") return make_error("builder error: unsupported method");
  return {};
}

namespace {

struct Transfer : HttpTransfer {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  HttpRequest request;
  HttpHandler handler;
  char error_text[CURL_ERROR_SIZE] = {};
  std::string origin;             // of the request's URL; redirects must stay on it
  std::string refused_redirect;   // transfer thread only: why a redirect stopped the transfer
  bool head_delivered = false;     // transfer thread only
  bool stopped_by_handler = false;  // transfer thread only
  std::atomic<bool> cancel_requested{false};
  std::function<void()> wake;

  ~Transfer() override {
    if (easy != nullptr) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }

  void cancel() override {
    cancel_requested = true;
    if (wake) wake();
  }

  // Delivers the head once; false when the handler stopped the transfer.
  bool deliver_head() {
    if (head_delivered) return true;
    head_delivered = true;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    char* type = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
    std::optional<std::string> content_type;
    if (type != nullptr) content_type = type;
    if (handler.on_head && !handler.on_head(status, content_type)) {
      stopped_by_handler = true;
      return false;
    }
    return true;
  }

  static size_t on_write(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    size_t n = size * count;
    if (t->cancel_requested || !t->deliver_head()) return 0;
    if (t->handler.on_body && !t->handler.on_body(std::string_view(data, n))) {
      t->stopped_by_handler = true;
      return 0;
    }
    return n;
  }

  // A redirect is followed only within the request's origin: the conversation
  // and the key go nowhere else. Checked on the Location header, before curl
  // could follow it.
  static size_t on_header(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    size_t n = size * count;
    std::string_view line(data, n);
    constexpr std::string_view kLocation = "location:";
    if (!starts_with_no_case(line, kLocation)) return n;
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 300 || status > 399) return n;
    line.remove_prefix(kLocation.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
    char* current = nullptr;
    curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &current);
    std::string target = origin_of(std::string(line), current);
    if (!target.empty() && target == t->origin) return n;
    t->refused_redirect = target.empty() ? "redirect refused: its address cannot be read"
                                         : "redirect to another origin refused (" + target + ")";
    return 0;
  }

  std::string describe(CURLcode code) const {
    if (!refused_redirect.empty()) return refused_redirect;
    return error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code));
  }
};

}  // namespace

class HttpClient::Engine {
 public:
  static Result<std::shared_ptr<Engine>> instance() {
    static std::mutex mu;
    static std::shared_ptr<Engine> engine;  // lives until the process ends
    std::lock_guard lock(mu);
    if (engine) return engine;
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return make_error("failed to initialise libcurl");
    CURLM* multi = curl_multi_init();
    if (multi == nullptr) return make_error("failed to create the transfer engine");
    engine = std::shared_ptr<Engine>(new Engine(multi));
    return engine;
  }

  ~Engine() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    if (thread_.joinable()) thread_.join();
    for (auto& [easy, transfer] : active_) curl_multi_remove_handle(multi_, easy);
    active_.clear();
    curl_multi_cleanup(multi_);
  }

  void start(std::shared_ptr<Transfer> transfer) {
    {
      std::lock_guard lock(mu_);
      incoming_.push_back(std::move(transfer));
    }
    curl_multi_wakeup(multi_);
  }

  void wake() { curl_multi_wakeup(multi_); }

 private:
  explicit Engine(CURLM* multi) : multi_(multi), thread_([this] { run(); }) {}

  // The transfer thread.
  void run() {
    for (;;) {
      std::deque<std::shared_ptr<Transfer>> added;
      {
        std::lock_guard lock(mu_);
        if (stopping_) return;
        added.swap(incoming_);
      }
      for (auto& t : added) {
        if (curl_multi_add_handle(multi_, t->easy) != CURLM_OK) {
          if (t->handler.on_done) t->handler.on_done(make_error("failed to start the transfer"));
          continue;
        }
        active_[t->easy] = std::move(t);
      }
      std::vector<CURL*> cancelled;
      for (auto& [easy, t] : active_) {
        if (t->cancel_requested) cancelled.push_back(easy);
      }
      for (CURL* easy : cancelled) finish(easy, std::optional<CURLcode>());
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg == CURLMSG_DONE) finish(msg->easy_handle, msg->data.result);
      }
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  // Ends a transfer; `code` is empty for a cancelled one.
  void finish(CURL* easy, std::optional<CURLcode> code) {
    auto it = active_.find(easy);
    if (it == active_.end()) return;
    std::shared_ptr<Transfer> t = std::move(it->second);
    active_.erase(it);
    curl_multi_remove_handle(multi_, easy);
    if (t->stopped_by_handler) return;
    Status done;
    if (!code || t->cancel_requested) {
      done = make_error("request cancelled");
    } else if (*code == CURLE_OK) {
      if (!t->deliver_head()) return;
    } else {
      done = make_error(t->describe(*code));
    }
    if (t->handler.on_done) t->handler.on_done(std::move(done));
  }

  CURLM* multi_;
  std::mutex mu_;
  std::deque<std::shared_ptr<Transfer>> incoming_;  // guarded by mu_
  bool stopping_ = false;                           // guarded by mu_
  std::map<CURL*, std::shared_ptr<Transfer>> active_;  // transfer thread only
  std::thread thread_;  // last: starts once the members above exist
};

Result<HttpClient> HttpClient::create() {
  auto engine = Engine::instance();
  if (!engine) return std::move(engine).take_error();
  return HttpClient(std::move(engine).value());
}

Result<std::shared_ptr<HttpTransfer>> HttpClient::send(HttpRequest request, HttpHandler handler) const {
  Status formed = check_request(request);
  if (!formed.ok()) return make_error(formed.error());
  auto t = std::make_shared<Transfer>();
  t->easy = curl_easy_init();
  if (t->easy == nullptr) return make_error("failed to create the transfer");
  t->request = std::move(request);
  t->handler = std::move(handler);
  for (const auto& [name, value] : t->request.headers) {
    t->headers = curl_slist_append(t->headers, (name + ": " + value).c_str());
  }
  // No "Expect: 100-continue" round trip before large bodies.
  t->headers = curl_slist_append(t->headers, "Expect:");
  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, t->request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
  if (t->request.method == "POST") {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->request.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->request.body.data());
  }
  t->origin = origin_of(t->request.url);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error_text);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
  // curl's 0 means its 300 s default; the longest it takes is as good as none.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
  std::weak_ptr<Engine> engine = engine_;
  t->wake = [engine] {
    if (auto e = engine.lock()) e->wake();
  };
  engine_->start(t);
  return std::shared_ptr<HttpTransfer>(t);
}

}  // namespace pell::ai
