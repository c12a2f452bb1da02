// The little HTTP/1.1 the bridge speaks: one request per connection, a body
// sized by Content-Length, answers with "Connection: close". Blocking sockets;
// the caller runs one connection at a time.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "host/core/command_body.h"
#include "host/core/result.h"

namespace pell::bridge {

inline constexpr size_t kMaxHeadBytes = 64u << 10;
inline constexpr size_t kMaxBodyBytes = kMaxCommandBodyBytes;  // what the program's transport takes

struct HttpRequest {
  std::string method;
  std::string path;  // the request target without its query
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::string body;  // JSON text
};

// Parses the request line and headers (everything before the blank line).
// The body is not read here; a missing Content-Length means an empty body.
Result<HttpRequest> parse_request_head(std::string_view head);

// Reads one whole request from a connected socket. Errors carry the status to
// answer with: "<status> <text>", e.g. "413 the body is larger than 64 MiB".
Result<HttpRequest> read_request(int fd);

// Writes the response and does not close the socket. Failures are ignored: the
// peer has gone and nobody is left to tell.
void write_response(int fd, const HttpResponse& response);

// "%2F" -> "/"; a malformed escape fails.
Result<std::string> percent_decode(std::string_view text);

}  // namespace pell::bridge
