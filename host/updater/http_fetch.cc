/*
 * Runs a blocking HTTPS GET through a libcurl easy handle and hands the body, piece by piece, to a
 * sink chosen by the caller. perform sets up the handle and a Transfer record, then libcurl calls
 * on_write for each piece it receives. On the first piece, on_write reads the status and the
 * declared length; it then counts bytes against max_bytes and passes the body of a 2xx answer on
 * to the sink. fetch gathers the pieces into a string, and fetch_to_file writes them to a
 * descriptor. When on_write or a sink stops a transfer, it leaves the reason in Transfer::failure,
 * and describe reports that reason ahead of libcurl's own code.
 */
#include "http_fetch.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

namespace pell::updater {
namespace {

// Takes each piece of the body; false stops the transfer with `failure` set.
using Sink = std::function<bool(std::string_view piece, std::string& failure)>;

// Shared between perform and on_write through CURLOPT_WRITEDATA. It lives on perform's stack, so
// it outlives every callback made inside curl_easy_perform.
struct Transfer {
  const FetchRequest* request;
  CURL* curl;
  Sink sink;
  uint64_t received = 0;
  // Set by the first on_write call, so the status and the declared length are read once per
  // transfer.
  bool started = false;
  bool refused = false;  // a status other than 2xx: its body is not ours to report
  std::string failure;   // why the transfer was stopped from here
};

// A limit of 8388608 prints as "8 MiB", and a limit of 1000 as "1000 bytes".
std::string size_text(uint64_t bytes) {
  if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// The feed names the package's address: a failure text shows only its start.
std::string shown_url(const std::string& url) {
  constexpr size_t kShown = 200;
  return url.size() <= kShown ? url : url.substr(0, kShown) + "...";
}

// 30000 ms prints as "30 s", and 1500 ms as "1500 ms".
std::string duration_text(std::chrono::milliseconds time) {
  if (time.count() % 1000 == 0) return std::to_string(time.count() / 1000) + " s";
  return std::to_string(time.count()) + " ms";
}

std::string too_large(uint64_t limit) { return "the answer is larger than the limit of " + size_text(limit); }

// Returning anything but length makes libcurl abort the transfer with a write error, and describe
// then reports the failure text set here.
size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const FetchRequest& request = *transfer->request;
  size_t length = size * count;
  if (!transfer->started) {
    transfer->started = true;
    long status = 0;
    curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
    transfer->refused = status < 200 || status > 299;
    // The body of a non-2xx answer is taken and dropped, so the transfer ends normally and perform
    // can report the status code instead.
    if (transfer->refused) return length;
    curl_off_t content_length = -1;
    curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &content_length);
    // A declared length over the limit fails before any byte reaches the sink. An unknown length
    // (-1) is only checked piece by piece below.
    if (content_length >= 0 && static_cast<uint64_t>(content_length) > request.max_bytes) {
      transfer->failure = too_large(request.max_bytes);
      return 0;
    }
    if (request.on_start) {
      request.on_start(content_length >= 0 ? std::optional<uint64_t>(content_length) : std::nullopt);
    }
  }
  if (transfer->refused) return length;
  transfer->received += length;
  // Bytes are counted before the sink sees them, so a piece that crosses the limit is never
  // delivered: with max_bytes 100, pieces of 60 and 50 deliver only the first.
  if (transfer->received > request.max_bytes) {
    transfer->failure = too_large(request.max_bytes);
    return 0;
  }
  if (!transfer->sink(std::string_view(data, length), transfer->failure)) return 0;
  if (request.on_chunk) request.on_chunk(length);
  return length;
}

// A reason set by on_write or a sink comes first, because libcurl reports such a stop only as a
// generic write error.
std::string describe(const FetchRequest& request, const Transfer& transfer, CURLcode code, const char* error) {
  if (!transfer.failure.empty()) return transfer.failure;
  if (code == CURLE_UNSUPPORTED_PROTOCOL) return "the server redirects to an address that is not HTTPS";
  if (code == CURLE_OPERATION_TIMEDOUT) return "no complete answer within " + duration_text(request.max_time);
  // libcurl fills the error buffer when it has details. The buffer starts empty, so an empty first
  // byte falls back to the code's generic text.
  return error[0] ? error : curl_easy_strerror(code);
}

Status perform(const FetchRequest& request, Sink sink) {
  std::string failed = "cannot fetch " + shown_url(request.url) + ": ";
  if (!is_https(request.url)) return make_error(failed + "only HTTPS addresses are used for updates");
  // The function-local static runs curl_global_init on the first call only. A failure is
  // remembered, so every later call fails as well.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return make_error("the HTTP library could not start");
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return make_error("the HTTP library could not start");
  Transfer transfer{&request, curl.get(), std::move(sink), 0, false, false, {}};
  curl_slist* headers = nullptr;
  if (!request.accept.empty()) headers = curl_slist_append(headers, ("Accept: " + request.accept).c_str());
  // Owns the header list, which libcurl uses without copying it, until perform returns on any
  // path.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, curl_slist_free_all);

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  // Both the first request and every redirect are limited to https, so a redirect to http fails
  // with CURLE_UNSUPPORTED_PROTOCOL, which describe names.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // Stops libcurl from using signals for its timeouts, which matters when other threads are
  // running.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "pell-updater");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.max_time.count()));
  // A server that stops sending altogether ends the transfer before the time is up.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  if (!request.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

  // The buffer must stay alive for the whole of curl_easy_perform, which writes into it.
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) return make_error(failed + describe(request, transfer, code, error));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // A non-2xx answer reaches this point, because on_write accepted its body.
  if (status < 200 || status > 299) {
    return make_error(failed + "the server answered HTTP status " + std::to_string(status));
  }
  // An answer with no body never calls on_write, so on_start is called here with 0. A successful
  // fetch therefore calls it once.
  if (!transfer.started && request.on_start) request.on_start(0);
  return {};
}

}  // namespace

bool is_https(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  }
  return true;
}

Result<std::string> fetch(const FetchRequest& request) {
  std::string body;
  // This sink never refuses a piece, so only the size limit, the time limit or a transport error
  // ends the transfer early.
  Status fetched = perform(request, [&body](std::string_view piece, std::string&) {
    body.append(piece);
    return true;
  });
  if (!fetched) return make_error(fetched.error());
  return body;
}

Status fetch_to_file(const FetchRequest& request, int fd) {
  return perform(request, [fd](std::string_view piece, std::string& failure) {
    while (!piece.empty()) {
      ssize_t written = ::write(fd, piece.data(), piece.size());
      // A write cut short by a signal is retried. A partial write loops on with the bytes still
      // left.
      if (written < 0 && errno == EINTR) continue;
      // An error stops the transfer, and its text reaches the caller through describe.
      if (written <= 0) {
        failure = std::string("cannot write the downloaded package: ") + std::strerror(errno);
        return false;
      }
      piece.remove_prefix(static_cast<size_t>(written));
    }
    return true;
  });
}

}  // namespace pell::updater
