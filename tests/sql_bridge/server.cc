/*
 * Checks the run's token, then sends each POST to one of the host's routes and wraps every outcome
 * in an HttpResponse whose body is JSON text. The token may come as the first path segment or in
 * the x-pell-token header. Host failures and bad input come back as a JSON string with a 4xx or
 * 500 status.
 */
#include "server.h"

#include <string_view>

namespace pell::bridge {

namespace {

constexpr std::string_view kIpcPrefix = "/__ipc__/";

// The replace handler swaps invalid UTF-8 for a replacement character instead of letting dump
// throw.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

HttpResponse error_response(int status, const std::string& message) { return {status, dump(Json(message))}; }

HttpResponse answer_response(const Answer& answer) {
  if (answer.ok()) return {200, dump(answer.value())};
  return error_response(400, answer.error());
}

// Equal texts, compared without an early exit.
bool same_token(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Every byte is XORed into diff, so the time taken does not depend on where the first mismatch
  // lies; only the length check ends early.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The route without the token, or nothing when the request does not carry it.
std::optional<std::string> authorised_route(const std::string& token, const HttpRequest& request) {
  std::string_view path(request.path);
  std::string prefix = "/" + token;
  // The character after the prefix must be '/', so token "abc" turns "/abc/invoke" into "/invoke",
  // while "/abc" or "/abcd/invoke" fall through to the header check.
  if (path.size() > prefix.size() && path[prefix.size()] == '/' && same_token(path.substr(0, prefix.size()), prefix)) {
    return std::string(path.substr(prefix.size()));
  }
  if (auto it = request.headers.find("x-pell-token"); it != request.headers.end() && same_token(it->second, token)) {
    return std::string(path);
  }
  return std::nullopt;
}

}  // namespace

HttpResponse handle_request(BridgeHost& host, const std::string& token, const HttpRequest& request) {
  auto route = authorised_route(token, request);
  // The token is checked before the method, so a request without it gets 403 even when it is not a
  // POST.
  if (!route) return error_response(403, "this bridge wants the run's token");
  if (request.method != "POST") return error_response(405, "send every request with POST");

  if (*route == "/invoke") {
    auto body = parse_command_body(request.body);
    if (!body) return error_response(400, body.error());
    const Json& call = *body;
    if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
      return error_response(400, "the body needs \"cmd\": \"plugin:NAME|COMMAND\"");
    }
    std::string window = "main";
    if (call.contains("window")) {
      if (!call["window"].is_string()) return error_response(400, "\"window\" must be a window label");
      window = call["window"].get<std::string>();
    }
    // A missing "args" becomes an empty object.
    Json args = call.contains("args") ? call["args"] : Json::object();
    return answer_response(host.invoke(call["cmd"].get<std::string>(), std::move(args), window));
  }
  if (route->rfind(kIpcPrefix, 0) == 0) {
    // The command name is the percent-decoded rest of the path, so "/__ipc__/plugin:sql%7Cexecute"
    // gives "plugin:sql|execute".
    auto identifier = percent_decode(std::string_view(*route).substr(kIpcPrefix.size()));
    if (!identifier) return error_response(400, identifier.error());
    auto args = parse_command_body(request.body);
    if (!args) return error_response(400, args.error());
    // This transport has no window field, so calls always run as "main".
    return answer_response(host.invoke(*identifier, std::move(args).value(), "main"));
  }
  if (*route == "/emitted") return {200, dump(host.take_emitted())};
  if (*route == "/reset") {
    Status reset = host.reset();
    if (!reset.ok()) return error_response(500, reset.error());
    return {200, "true"};
  }
  return error_response(404, "no such route: " + *route);
}

}  // namespace pell::bridge
