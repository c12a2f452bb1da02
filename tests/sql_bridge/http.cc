/*
 * Minimal HTTP/1.1 for the test bridge, one request per connection. read_request collects socket
 * bytes until the blank line, parses the head with parse_request_head, then reads exactly
 * Content-Length body bytes; its errors are texts starting with the status code to answer.
 * write_response sends one JSON response with Connection: close, and percent_decode turns %XX
 * escapes into bytes.
 */
#include "http.h"

#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace pell::bridge {

namespace {

// ASCII-only lowercasing, so header names compare regardless of case and independent of the
// locale.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A trailing '\r' is stripped too, but only at the end.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 504: return "Gateway Timeout";
    // Codes not listed still get a reason phrase.
    default: return "Status";
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // -1 marks a character that is not a hex digit.
  return -1;
}

}  // namespace

Result<HttpRequest> parse_request_head(std::string_view head) {
  HttpRequest request;
  // npos for a one-line head; substr then takes the whole head.
  size_t line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  // Needs two spaces and a version starting "HTTP/1.", so "POST /x FTP/1.0" fails here.
  if (sp2 == std::string_view::npos || line.substr(sp2 + 1).rfind("HTTP/1.", 0) != 0) {
    return make_error("400 malformed request line");
  }
  request.method = std::string(line.substr(0, sp1));
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  if (target.empty() || target.front() != '/') return make_error("400 the request target must be a path");
  request.path = std::string(target.substr(0, target.find('?')));

  std::string_view rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
  while (!rest.empty()) {
    size_t end = rest.find("\r\n");
    std::string_view header = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    // Blank lines are skipped rather than ending the headers.
    if (header.empty()) continue;
    size_t colon = header.find(':');
    if (colon == std::string_view::npos || colon == 0) return make_error("400 malformed header line");
    // A repeated header replaces the earlier value.
    request.headers[lower(trim(header.substr(0, colon)))] = std::string(trim(header.substr(colon + 1)));
  }
  return request;
}

Result<HttpRequest> read_request(int fd) {
  std::string data;
  size_t head_end = std::string::npos;
  char buffer[16384];
  auto receive = [&]() -> ssize_t {
    for (;;) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      // A recv interrupted by a signal is retried; 0 means the peer closed, a negative value
      // another error.
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  };
  while (head_end == std::string::npos) {
    ssize_t n = receive();
    if (n <= 0) return make_error(n == 0 ? "400 the connection closed before the request ended"
                                         : std::string("400 could not read the request: ") + std::strerror(errno));
    data.append(buffer, static_cast<size_t>(n));
    head_end = data.find("\r\n\r\n");
    // Checked only while the head is incomplete, so a head completed by the read that crosses the
    // limit is still accepted.
    if (head_end == std::string::npos && data.size() > kMaxHeadBytes) return make_error("431 the request head is too large");
  }
  auto request = parse_request_head(std::string_view(data).substr(0, head_end));
  if (!request) return request;

  // Chunked bodies are refused outright; only a Content-Length body is read.
  if (request->headers.count("transfer-encoding")) return make_error("411 send the body with a Content-Length");
  size_t length = 0;
  if (auto it = request->headers.find("content-length"); it != request->headers.end()) {
    const std::string& text = it->second;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
    // from_chars rejects signs, spaces and values too large for size_t; the end check rejects
    // trailing text such as "3x".
    if (ec != std::errc() || end != text.data() + text.size()) return make_error("400 malformed Content-Length");
    if (length > kMaxBodyBytes) return make_error("413 the body is larger than 64 MiB");
  }
  // Bytes read in the same recv as the head already belong to the body.
  std::string body = data.substr(head_end + 4);
  if (body.size() > length) body.resize(length);  // nothing may follow: one request per connection
  body.reserve(length);
  while (body.size() < length) {
    ssize_t n = receive();
    if (n <= 0) return make_error("400 the connection closed before the body ended");
    // Each append is capped so bytes past Content-Length are dropped.
    body.append(buffer, std::min(static_cast<size_t>(n), length - body.size()));
  }
  request->body = std::move(body);
  return request;
}

void write_response(int fd, const HttpResponse& response) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) +
                    "\r\nContent-Type: application/json\r\nCache-Control: no-cache\r\nContent-Length: " +
                    std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n" + response.body;
  size_t sent = 0;
  while (sent < out.size()) {
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; any other failure just stops sending.
    ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

Result<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Two characters must follow the '%'; for "%3A" high is 3 and low 10, giving byte 58.
    int high = i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
    int low = high < 0 ? -1 : hex_digit(text[i + 2]);
    if (low < 0) return make_error("malformed percent escape in the command identifier");
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

}  // namespace pell::bridge
