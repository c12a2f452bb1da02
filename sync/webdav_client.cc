#include "sync/webdav_client.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <strings.h>
#include <functional>
#include <mutex>

#include "sync/dav_xml.h"
#include "sync/server_set.h"

namespace pell {

namespace {

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// curl refuses spaces and passes raw bytes through; a user agent sends them
// percent-encoded. Only the part after the authority is touched, so the host
// still goes through curl's own IDN handling.
std::string request_url(const std::string& address) {
  size_t authority = address.find("://");
  size_t path = address.find('/', authority == std::string::npos ? 0 : authority + 3);
  if (path == std::string::npos) return address;
  std::string out = address.substr(0, path);
  static const char* kHex = "0123456789ABCDEF";
  for (size_t i = path; i < address.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(address[i]);
    if (c <= 0x20 || c >= 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool success_status(long status) { return status >= 200 && status <= 299; }

// Base URLs of servers that took a lock token only in the untagged If form.
ServerSet& untagged_lock_servers() {
  static ServerSet servers;
  return servers;
}

// The address without "user:password@": a Destination header needs no
// credentials, and must not carry the password anywhere.
std::string without_userinfo(const std::string& address) {
  size_t authority = address.find("://");
  if (authority == std::string::npos) return address;
  authority += 3;
  size_t end = address.find_first_of("/?#", authority);
  size_t at = address.rfind('@', end == std::string::npos ? std::string::npos : end - 1);
  if (at == std::string::npos || at < authority) return address;
  return address.substr(0, authority) + address.substr(at + 1);
}

// For answers whose body says nothing we use.
size_t discard_body(char*, size_t one, size_t count, void*) { return one * count; }

// A PROPFIND answer is a few hundred bytes; more is no answer to our question.
constexpr size_t kMultistatusLimit = 1 << 20;
// All the header lines of one answer: a few hundred bytes from any server.
constexpr size_t kHeaderLimit = 64 * 1024;

size_t keep_body(char* data, size_t one, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  size_t size = one * count;
  if (body->size() + size > kMultistatusLimit) return 0;
  body->append(data, size);
  return size;
}

// An ETag as compared: a weak one ("W/\"...\"", which Apache gives a file
// changed within the last second) is the same version as its strong form.
// One that is not an entity tag counts as none.
std::string comparable_etag(std::string etag) {
  size_t first = etag.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  etag = etag.substr(first, etag.find_last_not_of(" \t\r\n") - first + 1);
  if (etag.rfind("W/", 0) == 0) etag.erase(0, 2);
  return is_entity_tag(etag) ? etag : "";
}

// A Lock-Token header's value without its angle brackets; empty when it is no token.
std::string lock_token_of(std::string value) {
  if (value.size() >= 2 && value.front() == '<' && value.back() == '>') value = value.substr(1, value.size() - 2);
  return is_lock_token(value) ? value : "";
}

// The value of header `name` (lower case, with its colon) in one header line.
std::optional<std::string> header_value(const char* line, size_t size, const char* name) {
  size_t name_size = std::strlen(name);
  if (size < name_size || strncasecmp(line, name, name_size) != 0) return std::nullopt;
  std::string value(line + name_size, size - name_size);
  size_t first = value.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

bool is_lock_token(std::string_view token) {
  if (token.empty() || token.size() > kMaxHeaderToken) return false;
  for (char c : token) {
    if (c < 0x21 || c > 0x7E || c == '<' || c == '>') return false;
  }
  return true;
}

bool is_entity_tag(std::string_view etag) {
  // Quoted as a rule; some servers leave the quotes out, which costs nothing here.
  if (etag.empty() || etag.size() > kMaxHeaderToken) return false;
  for (char c : etag) {
    if (c < 0x21 || c > 0x7E || c == '[' || c == ']' || c == '<' || c == '>') return false;
  }
  return true;
}

std::string WebDavError::text() const {
  const char* kind_text = "protocol error";
  switch (kind) {
    case Kind::NotFound: kind_text = "no such file or directory"; break;
    case Kind::AuthenticationFailed: kind_text = "authentication failed"; break;
    case Kind::Forbidden: kind_text = "failed to open file"; break;
    case Kind::Protocol: kind_text = "protocol error"; break;
    case Kind::Io: kind_text = "IO error"; break;
    case Kind::Locked: kind_text = "protocol error"; break;  // any other status, as far as its text goes
    case Kind::PreconditionFailed: kind_text = "protocol error"; break;
    case Kind::TooLarge: kind_text = "IO error"; break;
    case Kind::HeadersTooLarge: kind_text = "IO error"; break;
    case Kind::Stopped: kind_text = "IO error"; break;
  }
  std::string out = kind_text;
  if (!detail.empty()) out += " (" + detail + ")";
  return out;
}

// One request's state, shared with curl's callbacks.
struct WebDavClient::Transfer {
  Transfer(CURL* handle, int file, const BodyObserver* observer) : curl(handle), fd(file), observe(observer) {}
  CURL* curl = nullptr;
  int fd = -1;
  std::string local_error;  // the system's text of a failed local read or write
  const BodyObserver* observe = nullptr;
  uint64_t max_size = UINT64_MAX;
  uint64_t received = 0;
  bool too_large = false;
  size_t header_bytes = 0;
  bool headers_too_large = false;
  bool write = false;  // a 207 answers a write that failed for some of its resources
  // Headers of the answer that the callers read.
  std::string etag;
  std::string lock_token;
  std::string dav;
};

WebDavClient::WebDavClient(WebDavSettings settings) : settings_(std::move(settings)), timeout_(settings_.timeout) {}

WebDavClient::~WebDavClient() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

Status WebDavClient::connect() {
  global_init_once();
  if (!curl_) curl_ = curl_easy_init();
  if (!curl_) return make_error("the HTTP client could not be created");
  return {};
}

std::string WebDavClient::address(const std::string& name) const {
  std::string folder = settings_.base_url;
  size_t authority = folder.find("://");
  size_t keep = authority == std::string::npos ? 0 : authority + 3;
  while (folder.size() > keep && folder.back() == '/') folder.pop_back();
  return folder + "/" + name;
}

WebDavOutcome WebDavClient::get(const std::string& name, int fd, const BodyObserver& observe, uint64_t max_size,
                                std::string* etag) {
  Transfer transfer(static_cast<CURL*>(curl_), fd, observe ? &observe : nullptr);
  transfer.max_size = max_size;
  WebDavOutcome outcome = perform(name, transfer, [&](CURL* curl) {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t one, size_t count, void* user) -> size_t {
          auto* t = static_cast<Transfer*>(user);
          size_t size = one * count;
          long status = 0;
          curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
          if (!success_status(status)) return size;  // an error page never reaches the file
          if (t->max_size - t->received < size) {
            t->too_large = true;
            return 0;
          }
          t->received += size;
          for (size_t done = 0; done < size;) {
            ssize_t n = ::write(t->fd, data + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
              t->local_error = std::strerror(errno);
              return 0;  // curl stops with a write error
            }
            done += static_cast<size_t>(n);
          }
          if (t->observe) (*t->observe)(data, size);
          return size;
        });
  });
  if (etag) *etag = outcome ? "" : transfer.etag;
  return outcome;
}

WebDavOutcome WebDavClient::put(const std::string& name, int fd, uint64_t size, const MoveCondition& condition) {
  off_t start = ::lseek(fd, 0, SEEK_CUR);
  return write_under_lock([&] {
    if (start >= 0) ::lseek(fd, start, SEEK_SET);
    return put_once(name, fd, size, condition);
  });
}

WebDavOutcome WebDavClient::put_once(const std::string& name, int fd, uint64_t size, const MoveCondition& condition) {
  // Content-Type as WebDAV servers expect for a file; no "Expect: 100-continue",
  // which costs a round trip (or a one-second wait) before every upload.
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/octet-stream");
  headers = curl_slist_append(headers, "Expect:");
  headers = with_conditions(headers, name, "");
  if (!condition.overwrite) headers = curl_slist_append(headers, "If-None-Match: *");
  if (is_entity_tag(condition.if_destination) && lock_token_.empty()) {
    headers = curl_slist_append(headers, ("If-Match: " + condition.if_destination).c_str());
  }
  Transfer transfer(static_cast<CURL*>(curl_), fd, nullptr);
  transfer.write = true;
  WebDavOutcome outcome = perform(name, transfer, [&](CURL* curl) {
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
    curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(
        curl, CURLOPT_READFUNCTION, +[](char* data, size_t one, size_t count, void* user) -> size_t {
          auto* t = static_cast<Transfer*>(user);
          for (;;) {
            ssize_t n = ::read(t->fd, data, one * count);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
              t->local_error = std::strerror(errno);
              return CURL_READFUNC_ABORT;
            }
            return static_cast<size_t>(n);
          }
        });
  });
  curl_slist_free_all(headers);
  return outcome;
}

WebDavOutcome WebDavClient::move(const std::string& from, const std::string& to, const MoveCondition& condition) {
  return write_under_lock([&] { return move_once(from, to, condition); });
}

WebDavOutcome WebDavClient::move_once(const std::string& from, const std::string& to, const MoveCondition& condition) {
  curl_slist* headers =
      curl_slist_append(nullptr, ("Destination: " + request_url(without_userinfo(address(to)))).c_str());
  headers = curl_slist_append(headers, condition.overwrite ? "Overwrite: T" : "Overwrite: F");
  headers = with_conditions(headers, to, condition.if_destination);
  Transfer transfer(static_cast<CURL*>(curl_), -1, nullptr);
  transfer.write = true;
  WebDavOutcome outcome = perform(from, transfer, [&](CURL* curl) {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "MOVE");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
  });
  curl_slist_free_all(headers);
  return outcome;
}

WebDavOutcome WebDavClient::remove(const std::string& name) {
  return write_under_lock(
      [&] { return request_without_body("DELETE", name, with_conditions(nullptr, name, ""), true); });
}

WebDavOutcome WebDavClient::request_without_body(const char* method, const std::string& name, curl_slist* headers,
                                                 bool write, std::string* dav) {
  Transfer transfer(static_cast<CURL*>(curl_), -1, nullptr);
  transfer.write = write;
  WebDavOutcome outcome = perform(name, transfer, [&](CURL* curl) {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
  });
  curl_slist_free_all(headers);
  if (dav) *dav = outcome ? "" : transfer.dav;
  return outcome;
}

WebDavOutcome WebDavClient::write_under_lock(const std::function<WebDavOutcome()>& attempt) {
  untagged_ = untagged_lock_servers().known(settings_.base_url);
  WebDavOutcome outcome = attempt();
  if (!outcome || outcome->kind != WebDavError::Kind::PreconditionFailed || !is_lock_token(lock_token_) || untagged_) {
    return outcome;
  }
  untagged_ = true;
  WebDavOutcome again = attempt();
  if (!again) {
    untagged_lock_servers().note(settings_.base_url);
  } else {
    untagged_ = false;
  }
  return again;
}

curl_slist* WebDavClient::with_conditions(curl_slist* headers, const std::string& destination,
                                          const std::string& destination_etag) const {
  // Under a lock of the whole folder the token covers every file in it; an
  // ETag beside it would add nothing, as no other client can write. The token
  // is tagged with the folder, where the lock lies: Apache reads an untagged
  // one as a claim on the file itself, which holds no lock, and refuses. A
  // server that compares the tag's host with the Host it was sent (rclone)
  // refuses the tag behind a proxy that rewrites the Host; it takes the
  // untagged list, which stands for the request's own resource.
  if (is_lock_token(lock_token_) && untagged_) return curl_slist_append(headers, ("If: (<" + lock_token_ + ">)").c_str());
  if (is_lock_token(lock_token_)) {
    std::string folder = request_url(without_userinfo(address("")));
    return curl_slist_append(headers, ("If: <" + folder + "> (<" + lock_token_ + ">)").c_str());
  }
  if (!is_entity_tag(destination_etag)) return headers;
  std::string tag = request_url(without_userinfo(address(destination)));
  return curl_slist_append(headers, ("If: <" + tag + "> ([" + destination_etag + "])").c_str());
}

WebDavOutcome WebDavClient::dav_classes(std::string* classes) {
  return request_without_body("OPTIONS", "", nullptr, false, classes);
}

WebDavOutcome WebDavClient::lock_folder(const std::string& owner, int seconds, std::string* token) {
  std::string question =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/>"
      "</D:lockscope><D:locktype><D:write/></D:locktype><D:owner>" +
      owner + "</D:owner></D:lockinfo>";
  curl_slist* headers = curl_slist_append(nullptr, "Depth: infinity");
  headers = curl_slist_append(headers, ("Timeout: Second-" + std::to_string(seconds)).c_str());
  headers = curl_slist_append(headers, "Content-Type: application/xml; charset=utf-8");
  headers = curl_slist_append(headers, "Expect:");
  Transfer transfer(static_cast<CURL*>(curl_), -1, nullptr);
  transfer.write = true;
  WebDavOutcome outcome = perform("", transfer, [&](CURL* curl) {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "LOCK");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, question.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(question.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
  });
  curl_slist_free_all(headers);
  *token = outcome ? "" : lock_token_of(transfer.lock_token);
  return outcome;
}

WebDavOutcome WebDavClient::refresh_folder_lock(const std::string& token, int seconds) {
  if (!is_lock_token(token)) return WebDavError{WebDavError::Kind::Protocol, "no lock token"};
  curl_slist* headers = curl_slist_append(nullptr, ("If: (<" + token + ">)").c_str());
  headers = curl_slist_append(headers, ("Timeout: Second-" + std::to_string(seconds)).c_str());
  return request_without_body("LOCK", "", headers, true);
}

WebDavOutcome WebDavClient::unlock_folder(const std::string& token) {
  if (!is_lock_token(token)) return WebDavError{WebDavError::Kind::Protocol, "no lock token"};
  return request_without_body("UNLOCK", "", curl_slist_append(nullptr, ("Lock-Token: <" + token + ">").c_str()), true);
}

WebDavOutcome WebDavClient::propfind_depth0(const std::string& name, const std::string& question,
                                            std::string* answer) {
  curl_slist* headers = curl_slist_append(nullptr, "Depth: 0");
  headers = curl_slist_append(headers, "Content-Type: application/xml; charset=utf-8");
  headers = curl_slist_append(headers, "Expect:");
  Transfer transfer(static_cast<CURL*>(curl_), -1, nullptr);
  WebDavOutcome outcome = perform(name, transfer, [&](CURL* curl) {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PROPFIND");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, question.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(question.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, answer);
  });
  curl_slist_free_all(headers);
  return outcome;
}

Result<DavProperties> WebDavClient::multistatus(const std::string& name, const std::string& question,
                                               WebDavOutcome* outcome) {
  std::string answer;
  *outcome = propfind_depth0(name, question, &answer);
  if (*outcome) return make_error("no answer");
  auto parsed = parse_dav_multistatus(answer);
  if (!parsed) *outcome = WebDavError{WebDavError::Kind::Protocol, "the answer is no multistatus: " + parsed.error(), 207};
  return parsed;
}

WebDavOutcome WebDavClient::folder_locks(std::vector<HeldLock>* locks, size_t* listed) {
  static const char kQuestion[] =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
      "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:lockdiscovery/></D:prop></D:propfind>";
  locks->clear();
  if (listed) *listed = 0;
  WebDavOutcome outcome;
  auto answer = multistatus("", kQuestion, &outcome);
  if (outcome) return outcome;
  if (listed) *listed = answer->locks_listed;
  for (DavActiveLock& lock : answer->locks) {
    // A token that could not go into a header is no lock this client can give back.
    if (!is_lock_token(lock.token)) continue;
    locks->push_back({std::move(lock.owner), std::move(lock.token), std::move(lock.timeout)});
  }
  return outcome;
}

WebDavOutcome WebDavClient::propfind(const std::string& name, WebDavFileFacts* facts) {
  static const char kQuestion[] =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
      "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:getcontentlength/><D:getetag/></D:prop></D:propfind>";
  *facts = {};
  WebDavOutcome outcome;
  auto answer = multistatus(name, kQuestion, &outcome);
  if (outcome) return outcome;
  const std::optional<std::string>& length = answer->length;
  if (length && length->size() <= 19 && length->find_first_not_of("0123456789") == std::string::npos) {
    facts->length = std::stoull(*length);
  }
  facts->etag = comparable_etag(answer->etag.value_or(""));
  return outcome;
}

WebDavOutcome WebDavClient::head_length(const std::string& name, std::optional<uint64_t>* length) {
  Transfer transfer(static_cast<CURL*>(curl_), -1, nullptr);
  WebDavOutcome outcome = perform(name, transfer, [&](CURL* curl) { curl_easy_setopt(curl, CURLOPT_NOBODY, 1L); });
  curl_off_t announced = -1;
  if (!outcome) curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  *length = announced >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(announced)) : std::nullopt;
  return outcome;
}

WebDavOutcome WebDavClient::perform(const std::string& name, Transfer& transfer,
                                    const std::function<void(void* curl)>& configure) {
  CURL* curl = transfer.curl;
  if (!curl) return WebDavError{WebDavError::Kind::Protocol, "the client is not connected"};
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, request_url(address(name)).c_str());
  configure(curl);
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));  // sent up front, every request
  curl_easy_setopt(curl, CURLOPT_USERNAME, settings_.username.c_str());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, settings_.password.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024);
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);  // keep "//" and dots as typed
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");  // never dict://, file://, ...
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(
      curl, CURLOPT_HEADERFUNCTION, +[](char* line, size_t one, size_t count, void* user) -> size_t {
        auto* t = static_cast<Transfer*>(user);
        size_t size = one * count;
        t->header_bytes += size;
        if (t->header_bytes > kHeaderLimit) {
          t->headers_too_large = true;
          return 0;  // curl stops the request
        }
        if (auto v = header_value(line, size, "etag:")) t->etag = comparable_etag(*v);
        if (auto v = header_value(line, size, "lock-token:")) t->lock_token = *v;
        if (auto v = header_value(line, size, "dav:")) t->dav += (t->dav.empty() ? "" : ",") + *v;
        return size;
      });

  // Asked at least once a second, even while nothing moves: a quit need not
  // wait for a request's time-out.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, settings_.stop.get());
  curl_easy_setopt(
      curl, CURLOPT_XFERINFOFUNCTION, +[](void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
        return stop && static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
      });
  if (stopped()) return WebDavError{WebDavError::Kind::Stopped, "the program is quitting"};

  CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  std::string curl_text = error_buffer[0] ? error_buffer : curl_easy_strerror(code);

  if (code == CURLE_ABORTED_BY_CALLBACK && stopped()) {
    return WebDavError{WebDavError::Kind::Stopped, "the program is quitting", status};
  }
  // curl's own cap on one header line shows as running out of memory.
  if (transfer.headers_too_large || (code == CURLE_OUT_OF_MEMORY && transfer.local_error.empty())) {
    return WebDavError{WebDavError::Kind::HeadersTooLarge, "the answer's headers pass " + std::to_string(kHeaderLimit) + " bytes", status};
  }
  if (status == 0) {
    // No answer arrived. A local read failure of the body is ours, not the server's.
    if (!transfer.local_error.empty()) return WebDavError{WebDavError::Kind::Io, transfer.local_error};
    return WebDavError{WebDavError::Kind::Protocol, curl_text};
  }
  if (transfer.too_large) return WebDavError{WebDavError::Kind::TooLarge, "", status};
  if (status == 207 && transfer.write) return WebDavError{WebDavError::Kind::Locked, "", status};
  if (success_status(status)) {
    if (code == CURLE_OK) return std::nullopt;
    return WebDavError{WebDavError::Kind::Io, transfer.local_error.empty() ? curl_text : transfer.local_error, status};
  }
  switch (status) {
    case 400:
    case 404: return WebDavError{WebDavError::Kind::NotFound, "", status};
    case 401:
    case 402: return WebDavError{WebDavError::Kind::AuthenticationFailed, "", status};
    case 403: return WebDavError{WebDavError::Kind::Forbidden, "", status};
    case 412: return WebDavError{WebDavError::Kind::PreconditionFailed, "", status};
    case 423: return WebDavError{WebDavError::Kind::Locked, "", status};
    default: return WebDavError{WebDavError::Kind::Protocol, "", status};
  }
}

}  // namespace pell
