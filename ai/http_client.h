// An asynchronous HTTP client over libcurl. One process-wide transfer thread
// drives every transfer through curl's multi interface, so a request in flight
// holds no thread of its own. TLS checks against the system's root
// certificates; proxies come from the usual environment variables
// (http_proxy, https_proxy, all_proxy, no_proxy); nothing limits the time of
// connecting or reading. Each transfer uses a connection of its own that
// closes when it ends, so nothing outlives the client's calls. Redirects are
// followed only within the request's origin (scheme, host and port); one to
// another origin ends the transfer with "redirect to another origin refused".
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/core/result.h"

namespace pell::ai {

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  // Sent in this order. Without an Accept header the client sends "*/*".
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Callbacks of one transfer. They run on the transfer thread, one at a time:
//   on_head once, before any body, with the final status and the Content-Type
//     value (nullopt when the header is absent);
//   on_body for each piece of the body as it arrives;
//   on_done once at the end: success, or the transport failure's description.
// Returning false from on_head or on_body stops the transfer; on_done then
// does not run. Empty callbacks are skipped.
struct HttpHandler {
  std::function<bool(long status, const std::optional<std::string>& content_type)> on_head;
  std::function<bool(std::string_view piece)> on_body;
  std::function<void(Status done)> on_done;
};

// Fails with a description when the request cannot be formed: the URL is not
// an absolute http or https URL with a host, or a header value holds a control
// character other than tab, or DEL. The description never quotes a header value.
Status check_request(const HttpRequest& request);

// A transfer in flight.
class HttpTransfer {
 public:
  virtual ~HttpTransfer() = default;
  // Ends the transfer soon; on_done then runs with "request cancelled" unless
  // the transfer already ended. Thread-safe.
  virtual void cancel() = 0;
};

class HttpClient {
 public:
  // Fails when libcurl or the transfer thread cannot be set up.
  static Result<HttpClient> create();

  // Checks the request (check_request) and starts it; a request that fails the
  // check is never sent and its handler never runs. Thread-safe.
  Result<std::shared_ptr<HttpTransfer>> send(HttpRequest request, HttpHandler handler) const;

  class Engine;

 private:
  explicit HttpClient(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}
  std::shared_ptr<Engine> engine_;
};

}  // namespace pell::ai
