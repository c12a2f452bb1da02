// Console lines of the relay. Each line is written whole, with its line break,
// so lines of calls running side by side never interleave.
#pragma once

#include <functional>
#include <string>

namespace pell::ai {

struct Console {
  // Each gets one line without its line break. Empty: the process's standard
  // output and standard error.
  std::function<void(const std::string&)> out;
  std::function<void(const std::string&)> err;

  void print_out(const std::string& line) const;
  void print_err(const std::string& line) const;
};

// `url` as a console line shows it: without the user information (name and
// password before an "@") that its authority may carry; the rest as given.
// The authority is found as the URL Standard finds it, so what a request would
// send as credentials is what is left out.
std::string without_user_info(const std::string& url);

// The console line prefix of every line of the relay.
inline constexpr const char* kConsolePrefix = "[OpenAI] ";

}  // namespace pell::ai
