// A blocking WebDAV client for one server folder, over libcurl: GET, PUT,
// MOVE, DELETE, PROPFIND and HEAD of file names below the base URL, HTTP
// basic authentication on every request, and one time-out for each whole
// request, its body included.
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
  long status = 0;     // the answer's HTTP status; 0 when none arrived

  // "protocol error", "IO error", ..., followed by " (detail)" when there is one.
  std::string text() const;
};

// The error of a request, or nothing when it succeeded.
using WebDavOutcome = std::optional<WebDavError>;

struct WebDavSettings {
  std::string base_url;  // the folder, as typed; see address()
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

  // The address of `name`: the base URL without its trailing slashes, "/"
  // and the name. One slash whatever the base ends in: servers read "//name"
  // as a path of their own host's file system, or as another folder.
  std::string address(const std::string& name) const;
  const std::string& base_url() const { return settings_.base_url; }
  std::chrono::milliseconds timeout() const { return settings_.timeout; }

  // Sees each piece of a downloaded body, in order, after it reached the file.
  using BodyObserver = std::function<void(const char* data, size_t size)>;

  // Downloads `name` into the open file `fd` (written from its current offset).
  // Only a successful answer's body reaches the file (and `observe`).
  WebDavOutcome get(const std::string& name, int fd, const BodyObserver& observe = nullptr);
  // Uploads `size` bytes read from the open file `fd` as `name`, with the
  // Content-Type "application/octet-stream".
  WebDavOutcome put(const std::string& name, int fd, uint64_t size);
  // Renames `from` onto `to` on the server, replacing it ("Overwrite: T").
  WebDavOutcome move(const std::string& from, const std::string& to);
  // Deletes `name` on the server.
  WebDavOutcome remove(const std::string& name);
  // Asks for the length of `name` (PROPFIND, Depth 0, `getcontentlength`).
  // `*length` is left empty when the answer names none.
  WebDavOutcome propfind_length(const std::string& name, std::optional<uint64_t>* length);
  // The same through a HEAD's Content-Length, for servers without PROPFIND.
  WebDavOutcome head_length(const std::string& name, std::optional<uint64_t>* length);

 private:
  struct Transfer;
  // Addresses `name`, lets `configure` set the method's options, then runs the
  // request and classifies its outcome.
  WebDavOutcome perform(const std::string& name, Transfer& transfer, const std::function<void(void* curl)>& configure);

  WebDavSettings settings_;
  void* curl_ = nullptr;  // CURL*, made by connect()
};

}  // namespace pell
