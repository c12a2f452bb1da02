// A blocking WebDAV client for one server folder, over libcurl: GET, PUT,
// MOVE, DELETE, PROPFIND and HEAD of file names below the base URL, OPTIONS,
// LOCK and UNLOCK of the folder itself, HTTP basic authentication on every
// request, and one time-out for each whole request, its body included. Only
// http and https are spoken.
//
// A client serves one step of a synchronisation and is then dropped. Not
// thread-safe; requests run on the calling thread (a blocking-pool thread).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/result.h"

struct curl_slist;

namespace pell {

struct DavProperties;

// The longest lock token or ETag that goes into a request header.
inline constexpr size_t kMaxHeaderToken = 256;
// Whether text from a server or a file may go into a request header as a lock
// token or an entity tag: printable ASCII without spaces, angle brackets (or,
// for an ETag, square brackets), which close the If header's parts; anything
// else counts as absent.
bool is_lock_token(std::string_view token);
bool is_entity_tag(std::string_view etag);

// A failed request, classified by what went wrong.
struct WebDavError {
  enum class Kind {
    NotFound,              // status 400 or 404
    AuthenticationFailed,  // status 401 or 402
    Forbidden,             // status 403
    Protocol,              // any other status, or no answer at all
    Io,                    // the body failed while it arrived, or a local read/write failed
    Locked,                // status 423, or a write answered 207: another client holds a lock
    PreconditionFailed,    // status 412: the file is not the one the request was conditional on
    TooLarge,              // the answer's body is longer than the caller accepts
    HeadersTooLarge,       // the answer's header lines pass their limit
    Stopped,               // the program quits: the request was given up
  };
  Kind kind;
  std::string detail;  // the HTTP client's or the system's text; may be empty
  long status = 0;     // the answer's HTTP status; 0 when none arrived

  // "protocol error", "IO error", ..., followed by " (detail)" when there is one.
  std::string text() const;
};

// The error of a request, or nothing when it succeeded.
using WebDavOutcome = std::optional<WebDavError>;

// What a PROPFIND tells of a file; each part empty when the server leaves it out.
struct WebDavFileFacts {
  std::optional<uint64_t> length;
  std::string etag;  // as the server writes it, quotes included, without a weak "W/"
};

// How a MOVE may replace its destination.
struct MoveCondition {
  bool overwrite = true;       // false: fail with 412 when the destination exists
  std::string if_destination;  // an ETag: replace only that version of the destination
};

struct WebDavSettings {
  std::string base_url;  // the folder, as typed; see address()
  std::string username;
  std::string password;
  std::chrono::milliseconds timeout{30'000};  // per request, body included
  // Set when the program quits: a request under way ends within a second.
  std::shared_ptr<const std::atomic<bool>> stop = nullptr;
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
  std::chrono::milliseconds timeout() const { return timeout_; }
  // For the requests from now on (clean-up that must not hold up a run).
  void set_timeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
  bool stopped() const { return settings_.stop && settings_.stop->load(); }

  // Sees each piece of a downloaded body, in order, after it reached the file.
  using BodyObserver = std::function<void(const char* data, size_t size)>;

  // Downloads `name` into the open file `fd` (written from its current offset).
  // Only a successful answer's body reaches the file (and `observe`); a body
  // longer than `max_size` stops the request at once with TooLarge. `*etag`,
  // when given, is the answer's ETag (empty when it has none).
  WebDavOutcome get(const std::string& name, int fd, const BodyObserver& observe = nullptr,
                    uint64_t max_size = UINT64_MAX, std::string* etag = nullptr);
  // Uploads `size` bytes read from the open file `fd` as `name`, with the
  // Content-Type "application/octet-stream"; as `condition` allows it to
  // replace a file there (If-None-Match: *, If-Match).
  WebDavOutcome put(const std::string& name, int fd, uint64_t size, const MoveCondition& condition = {});
  // Renames `from` onto `to` on the server, replacing it as `condition` allows.
  WebDavOutcome move(const std::string& from, const std::string& to, const MoveCondition& condition = {});
  // Deletes `name` on the server.
  WebDavOutcome remove(const std::string& name);
  // Asks for the length and ETag of `name` (PROPFIND, Depth 0).
  WebDavOutcome propfind(const std::string& name, WebDavFileFacts* facts);
  // The same through a HEAD's Content-Length, for servers without PROPFIND.
  WebDavOutcome head_length(const std::string& name, std::optional<uint64_t>* length);

  // The WebDAV classes the folder offers (OPTIONS' "DAV" header: "1,2").
  WebDavOutcome dav_classes(std::string* classes);
  // Takes an exclusive write lock of the whole folder, for `seconds` at most
  // unless refreshed. `*token` is the lock's token; empty when the server
  // answered success without one (it then holds no lock).
  WebDavOutcome lock_folder(const std::string& owner, int seconds, std::string* token);
  // Gives the lock another `seconds`.
  WebDavOutcome refresh_folder_lock(const std::string& token, int seconds);
  WebDavOutcome unlock_folder(const std::string& token);
  // The locks on the folder now (PROPFIND of `lockdiscovery`): each owner's
  // text, the lock's token and its time-out as the server writes it, for at
  // most kDavXmlMaxLocks locks with a usable token; `*listed`, when given, is
  // how many the answer named.
  struct HeldLock {
    std::string owner;
    std::string token;
    std::string timeout;
  };
  WebDavOutcome folder_locks(std::vector<HeldLock>* locks, size_t* listed = nullptr);
  // Every write from now on shows this lock token (empty: none).
  void use_lock(std::string token) { lock_token_ = std::move(token); }

 private:
  struct Transfer;
  // A request of `method` without a body whose answer's body is not read;
  // frees `headers`. `*dav`, when given, is the answer's DAV header.
  WebDavOutcome request_without_body(const char* method, const std::string& name, curl_slist* headers, bool write,
                                     std::string* dav = nullptr);
  WebDavOutcome put_once(const std::string& name, int fd, uint64_t size, const MoveCondition& condition);
  WebDavOutcome move_once(const std::string& from, const std::string& to, const MoveCondition& condition);
  // Runs a write; under a lock, a 412 to the tagged If form is tried once
  // more with the untagged one, and a server that takes only that is noted.
  WebDavOutcome write_under_lock(const std::function<WebDavOutcome()>& attempt);
  // The If header of a write: the held lock, else the destination's ETag.
  curl_slist* with_conditions(curl_slist* headers, const std::string& destination,
                              const std::string& destination_etag) const;
  // A PROPFIND of depth 0 on `name` asking `question`; `*answer` holds the
  // multistatus body, bounded like every listing.
  WebDavOutcome propfind_depth0(const std::string& name, const std::string& question, std::string* answer);
  // The same, parsed; `*outcome` is the request's error, or a Protocol error
  // for an answer that is no multistatus.
  Result<DavProperties> multistatus(const std::string& name, const std::string& question, WebDavOutcome* outcome);
  // Addresses `name`, lets `configure` set the method's options, then runs the
  // request and classifies its outcome.
  WebDavOutcome perform(const std::string& name, Transfer& transfer, const std::function<void(void* curl)>& configure);

  WebDavSettings settings_;
  std::chrono::milliseconds timeout_;
  std::string lock_token_;
  bool untagged_ = false;  // the lock token goes in the untagged If form
  void* curl_ = nullptr;  // CURL*, made by connect()
};

}  // namespace pell
