// A blocking WebDAV client for one server folder, over libcurl: GET and PUT of
// a file name below the base URL, HTTP basic authentication on every request,
// and one time-out for each whole request, its body included.
//
// A client serves one step of a synchronisation and is then dropped. Not
// thread-safe; requests run on the calling thread (a blocking-pool thread).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/core/result.h"

namespace pell {

// A failed request, classified by what went wrong.
struct WebDavError {
  enum class Kind {
    NotFound,              // status 400 or 404
    AuthenticationFailed,  // status 401 or 402
    Forbidden,             // status 403
    Protocol,              // any other status, or no answer at all
    Io,                    // the body failed while it arrived, or a local read/write failed
  };
  Kind kind;
  std::string detail;  // the HTTP client's or the system's text; may be empty

  // "protocol error", "IO error", ..., followed by " (detail)" when there is one.
  std::string text() const;
};

// The error of a request, or nothing when it succeeded.
using WebDavOutcome = std::optional<WebDavError>;

struct WebDavSettings {
  std::string base_url;  // the folder, exactly as typed; names are joined with "/"
  std::string username;
  std::string password;
  std::chrono::milliseconds timeout{30'000};  // per request, body included
};

class WebDavClient {
 public:
  explicit WebDavClient(WebDavSettings settings);
  ~WebDavClient();
  WebDavClient(const WebDavClient&) = delete;
  WebDavClient& operator=(const WebDavClient&) = delete;

  // Puts the client into its connected state (the HTTP handle); sends nothing.
  Status connect();

  // The address of `name`: base URL + "/" + name. A base ending in "/" gives
  // two slashes, as typed.
  std::string address(const std::string& name) const;

  // Downloads `name` into the open file `fd` (written from its current offset).
  // Only a successful answer's body reaches the file.
  WebDavOutcome get(const std::string& name, int fd);
  // Uploads `size` bytes read from the open file `fd` as `name`, with the
  // Content-Type "application/octet-stream".
  WebDavOutcome put(const std::string& name, int fd, uint64_t size);

 private:
  struct Transfer;
  // Addresses `name`, lets `configure` set the method's options, then runs the
  // request and classifies its outcome.
  WebDavOutcome perform(const std::string& name, Transfer& transfer, const std::function<void(void* curl)>& configure);

  WebDavSettings settings_;
  void* curl_ = nullptr;  // CURL*, made by connect()
};

}  // namespace pell
