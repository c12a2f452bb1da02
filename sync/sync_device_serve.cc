#include "sync/sync_device_serve.h"

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pell::sync_testing {

namespace {

// The ids of the edits the commands add begin so; filler rows do not.
constexpr const char* kEditPattern = "e-%";

Json edited(const Answer& answer) {
  if (!answer.ok()) return {{"error", answer.error()}};
  return {{"edited", true}};
}

Json run_command(SyncDevice& device, const std::string& verb, const std::string& arg) {
  if (verb == "edit") {
    return edited(device.execute(
        "INSERT INTO todos (id, title, completed, date, sort_order) VALUES ($1, $1, 0, 20260101, 1)", Json{arg}));
  }
  if (verb == "fill") {
    return edited(device.execute(
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < $1) "
        "INSERT INTO todos (id, content, date) SELECT 'filler-' || x, hex(randomblob(1000)), 20260101 FROM n",
        Json{std::stoi(arg)}));
  }
  if (verb == "sync") {
    Json options = Json::parse(arg, nullptr, false);
    if (options.is_discarded()) return {{"error", "options are no JSON"}};
    Answer answer = device.sync(std::move(options));
    if (!answer.ok()) return {{"error", answer.error()}};
    return {{"answer", answer.value()}};
  }
  if (verb == "check") {
    Answer integrity = device.select("PRAGMA integrity_check");
    if (!integrity.ok()) return {{"error", integrity.error()}};
    Answer rows = device.select("SELECT id FROM todos WHERE id LIKE $1 ORDER BY id", Json{kEditPattern});
    if (!rows.ok()) return {{"error", rows.error()}};
    Json edits = Json::array();
    for (const Json& row : rows.value()) edits.push_back(row.value("id", ""));
    std::string verdict;
    for (const Json& row : integrity.value()) verdict += (verdict.empty() ? "" : "\n") + row.value("integrity_check", "");
    return {{"integrity", verdict}, {"edits", std::move(edits)}};
  }
  return {{"error", "unknown command " + verb}};
}

}  // namespace

int serve_commands(SyncDevice& device) {
  std::mutex out;
  std::vector<std::thread> running;
  for (std::string line; std::getline(std::cin, line);) {
    size_t verb_at = line.find(' ');
    if (verb_at == std::string::npos) continue;
    size_t arg_at = line.find(' ', verb_at + 1);
    std::string tag = line.substr(0, verb_at);
    std::string verb = line.substr(verb_at + 1, arg_at == std::string::npos ? std::string::npos : arg_at - verb_at - 1);
    std::string arg = arg_at == std::string::npos ? "" : line.substr(arg_at + 1);
    running.emplace_back([&device, &out, tag, verb, arg] {
      Json reply = run_command(device, verb, arg);
      reply["tag"] = tag;
      std::string text = reply.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
      std::lock_guard lock(out);
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
    });
  }
  for (auto& thread : running) thread.join();
  return 0;
}

}  // namespace pell::sync_testing
