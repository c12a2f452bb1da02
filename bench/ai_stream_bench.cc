// Time from a chunk leaving our local OpenAI-compatible server to its delta
// reaching the caller of chat_stream (the channel's sink, where the shell takes
// over), beside `curl --no-buffer` reading the same stream. The server writes
// its send time (CLOCK_MONOTONIC) into each chunk's content; both readers
// compare it with their arrival time on the same clock.
//
// Usage: ai_stream_bench [chunks] [interval_ms]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "ai/chat_relay.h"
#include "ai/test_server.h"

using pell::Json;
namespace ai = pell::ai;

namespace {

// Arrival time in nanoseconds since steady_clock's epoch. The server's send times are subtracted
// from it, so both must count from the same epoch.
int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void report(const char* name, std::vector<double> ms) {
  if (ms.empty()) {
    std::printf("%-22s no chunks arrived\n", name);
    return;
  }
  std::sort(ms.begin(), ms.end());
  double mean = 0;
  for (double v : ms) mean += v;
  mean /= static_cast<double>(ms.size());
  // The quantile index is floor(q·n), capped at n−1. With 300 values, p95 reads sorted index 285
  // and the median index 150.
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * static_cast<double>(ms.size())))]; };
  std::printf("%-22s chunks %4zu  median %7.3f ms  p95 %7.3f ms  max %7.3f ms  mean %7.3f ms\n", name, ms.size(),
              at(0.5), at(0.95), ms.back(), mean);
}

// Takes the upper middle for an even count, and 0 when there are no values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::vector<double> through_relay(const std::string& base) {
  asio::io_context io;
  // The guard keeps the four run() calls from returning before the relay has posted any work.
  // Resetting it below lets them finish once the queued work is done, so the joins end.
  auto work = asio::make_work_guard(io);
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) workers.emplace_back([&io] { io.run(); });

  std::mutex mu;
  std::vector<double> latencies;
  pell::EventChannel channel(1, [&](uint64_t, uint64_t, const Json& message) {
    // The arrival time is taken before any filtering or parsing, so that work is not counted. Only
    // delta events carry a send time. The mutex is needed because the io_context has four threads.
    int64_t arrived = now_ns();
    if (message["event"] != "delta") return;
    int64_t sent = std::stoll(message["data"]["content"].get<std::string>());
    std::lock_guard lock(mu);
    latencies.push_back(static_cast<double>(arrived - sent) / 1e6);
  });
  // The relay's console lines cost what they cost in the program; they go to /dev/null here.
  static std::FILE* devnull = std::fopen("/dev/null", "w");
  ai::OpenAiEnv env;
  // Each line is written and flushed, so the relay pays for a write per line as it would on a
  // console.
  env.console.out = [](const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), devnull);
    std::fputc('\n', devnull);
    std::fflush(devnull);
  };
  ai::ChatStreamOptions options{base, "sk-bench", Json::array({{{"role", "user"}, {"content", "go"}}}), "m"};
  std::promise<pell::Answer> answered;
  ai::start_chat_relay(options, channel, env, io, [&](pell::Answer a) { answered.set_value(std::move(a)); });
  // Blocks until the relay calls back with its answer, after the stream has ended. Only after that
  // are the threads released.
  pell::Answer answer = answered.get_future().get();
  if (!answer.ok()) std::fprintf(stderr, "relay failed: %s\n", answer.error().c_str());
  work.reset();
  for (auto& t : workers) t.join();
  return latencies;
}

std::vector<double> through_curl(const std::string& base) {
  std::string command = "curl -s --no-buffer -X POST -H 'Authorization: Bearer sk-bench' "
                        "-H 'Content-Type: application/json' -H 'Accept: text/event-stream' "
                        "-d '{\"messages\":[],\"model\":\"m\",\"stream\":true}' '" +
                        base + "/chat/completions'";
  std::FILE* pipe = popen(command.c_str(), "r");
  std::vector<double> latencies;
  if (pipe == nullptr) return latencies;
  char line[4096];
  // Each line is stamped as soon as fgets returns it, before it is parsed.
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    int64_t arrived = now_ns();
    std::string text = line;
    // Skips blank lines and any line that is not a data line holding a JSON object. substr(6)
    // drops "data: ".
    if (text.rfind("data: {", 0) != 0) continue;
    Json chunk = Json::parse(text.substr(6));
    int64_t sent = std::stoll(chunk["choices"][0]["delta"]["content"].get<std::string>());
    latencies.push_back(static_cast<double>(arrived - sent) / 1e6);
  }
  pclose(pipe);
  return latencies;
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric argument becomes 0 through atoi.
  int chunks = argc > 1 ? std::atoi(argv[1]) : 300;
  int interval_ms = argc > 2 ? std::atoi(argv[2]) : 5;
  auto& server = ai::testing::TestServer::shared();
  // Every request under a key gets this one scripted response: status, headers, the number of
  // timestamped chunks and the pause between them.
  Json response = {{"status", 200},
                   {"headers", {{"Content-Type", "text/event-stream"}}},
                   {"timestamps", chunks},
                   {"interval_ms", interval_ms}};
  std::printf("chat stream latency, server send -> delta at the caller (%d chunks, %d ms apart)\n", chunks,
              interval_ms);
  std::vector<double> relay, curl;
  for (int round = 0; round < 2; ++round) {  // alternate, so neither side gets a warmer machine
    // A fresh key for each run keeps the scripts and recorded requests of different runs apart.
    std::string key = server.fresh_key("bench");
    server.script(key, Json::array({response}));
    auto r = through_relay(server.base_url(key));
    relay.insert(relay.end(), r.begin(), r.end());
    key = server.fresh_key("bench-curl");
    server.script(key, Json::array({response}));
    auto c = through_curl(server.base_url(key));
    curl.insert(curl.end(), c.begin(), c.end());
  }
  report("chat_stream relay", relay);
  report("curl --no-buffer", curl);
  // A positive value means the relay adds latency over curl. The check is against the 2 ms goal.
  double extra = median(relay) - median(curl);
  std::printf("relay minus curl, median: %+.3f ms per chunk (goal: at most +2 ms) %s\n", extra,
              extra <= 2.0 ? "OK" : "OVER");
  return 0;
}
