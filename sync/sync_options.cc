/*
 * Checks a sync's option map and builds a WebDAV client from it. trim_unicode_space removes
 * Unicode white space from both ends of a value. required_option turns an absent or blank value
 * into the caller's message. sync_client_from_options checks protocol, url, username and password
 * in that order and stops at the first failure. The URL must parse as absolute, use http or https,
 * and carry no query or fragment; the trimmed text, not the parsed form, becomes the base address,
 * and the client is returned only after connect succeeds.
 */
#include "sync/sync_options.h"

#include <array>

#include "sync/sync_console.h"
#include "sync/sync_stop.h"
#include "sync/url_parser.h"

namespace pell {

namespace {

// The code points with the Unicode White_Space property, UTF-8 encoded.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00A0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

// Returns the byte length of the first entry that begins text. The entries are distinct UTF-8 code
// points, so at most one can match. Empty text gives 0, which ends the trim loop.
size_t leading_space(std::string_view text) {
  for (auto space : kWhiteSpace) {
    if (text.substr(0, space.size()) == space) return space.size();
  }
  return 0;
}
size_t trailing_space(std::string_view text) {
  for (auto space : kWhiteSpace) {
    if (text.size() >= space.size() && text.substr(text.size() - space.size()) == space) return space.size();
  }
  return 0;
}

}  // namespace

std::string trim_unicode_space(std::string_view text) {
  while (size_t n = leading_space(text)) text.remove_prefix(n);
  while (size_t n = trailing_space(text)) text.remove_suffix(n);
  return std::string(text);
}

Result<std::string> required_option(const SyncOptions& options, const std::string& key, const std::string& message) {
  auto it = options.find(key);
  if (it == options.end()) return make_error(message);
  std::string value = trim_unicode_space(it->second);
  if (value.empty()) return make_error(message);
  return value;
}

Result<std::unique_ptr<WebDavClient>> sync_client_from_options(const SyncOptions& options) {
  auto protocol = required_option(options, "protocol", "同步方式不能为空");
  if (!protocol) return std::move(protocol).take_error();
  // The comparison is exact after trimming, so "WebDAV" is refused while " webdav " passes.
  if (*protocol != "webdav") return make_error("不支持该同部方式");

  auto url = required_option(options, "url", "服务器地址不能为空");
  if (!url) return std::move(url).take_error();
  auto parsed = parse_absolute_url(*url);
  if (!parsed) {
    sync_log_error("webdav url error: " + parsed.error());
    return make_error("服务器地址格式错误");
  }
  // A WebDAV server is a web server: "dict://", "file://" or "gopher://" would
  // send the requests' bytes somewhere else entirely.
  if (parsed->scheme != "http" && parsed->scheme != "https") {
    sync_log_error("webdav url error: the scheme " + parsed->scheme + " is not http or https");
    return make_error("服务器地址格式错误");
  }
  // The client appends the file names to the address as typed: a query or a
  // fragment there would take the path before it, outside the typed folder.
  if (parsed->query || parsed->fragment) {
    sync_log_error("webdav url error: the address has a query (\"?\") or a fragment (\"#\")");
    return make_error("服务器地址格式错误");
  }
  auto username = required_option(options, "username", "账号不能为空");
  if (!username) return std::move(username).take_error();
  auto password = required_option(options, "password", "密码不能为空");
  if (!password) return std::move(password).take_error();

  WebDavSettings settings;
  // The trimmed text is kept as typed, so its letter case and any doubled slashes reach the client
  // unchanged.
  settings.base_url = *url;
  settings.username = *username;
  settings.password = *password;
  settings.stop = current_run_stop();
  auto client = std::make_unique<WebDavClient>(std::move(settings));
  // The connect failure's detail goes only to the log; the caller gets the general message.
  if (Status connected = client->connect(); !connected) {
    sync_log("error: " + connected.error());
    return make_error("连接失败");
  }
  return client;
}

}  // namespace pell
