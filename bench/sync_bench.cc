// Push and pull of a 64 MB pell.db through `start_sync` against a local
// `rclone serve webdav`, beside the same work done by standard tools on the
// same server: curl for the transfers and the metadata, md5sum for the
// digests, sync for the flush of a pulled file. Also each transfer alone beside
// curl, and the MD5 of the file beside md5sum.
// Goals: a whole run at most 1.2 times the tools; a transfer at most 1.15
// times curl; MD5 at least 0.9 times md5sum.
//
// Usage: sync_bench [rounds]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "host/core/app.h"
#include "host/core/headless_shell.h"
#include "host/datadir/data_dir.h"
#include "host/sql/migrations.h"
#include "host/sql/sql_service.h"
#include "sync/local_port.h"
#include "sync/md5.h"
#include "sync/sync_metadata.h"
#include "sync/sync_plugin.h"
#include "sync/sync_transfer.h"

using namespace pell;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
// Given to rclone as its login, and used again by every curl call and by the sync options.
constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench-pass";

double seconds_of(const std::function<void()>& work) {
  auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Needs at least one value. For an even count it takes the upper middle; with 5 rounds it takes
// the third-fastest time.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Any non-zero status from the shell, whether a failed tool or a shell that could not start, ends
// the whole benchmark.
void run_or_die(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// Blocks the calling thread until the command's callback has given the answer.
Answer call(App& app, const std::string& plugin, const std::string& command, Json args) {
  std::promise<Answer> promise;
  auto future = promise.get_future();
  app.invoke(CommandCall(plugin, command, std::move(args), {"main", "main", true},
                         [&promise](Answer a) { promise.set_value(std::move(a)); }));
  return future.get();
}

void must(const Answer& a, const char* what) {
  if (!a.ok()) {
    std::fprintf(stderr, "%s failed: %s\n", what, a.error().c_str());
    std::exit(1);
  }
}

void print_ratio(const char* name, double ours, double theirs, const char* their_name, double goal) {
  double ratio = ours / theirs;
  std::printf("%-26s %8.1f ms   %-14s %8.1f ms   ratio %.2f (goal <= %.2f) %s\n", name, ours * 1000, their_name,
              theirs * 1000, ratio, goal, ratio <= goal ? "ok" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  // The directory name includes the pid, so runs side by side do not share a directory.
  fs::path root = fs::temp_directory_path() / ("pell-sync-bench-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::path server_dir = root / "server", data_dir = root / "data";
  fs::create_directories(server_dir);
  fs::create_directories(data_dir);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);

  int port = sync_testing::free_port();
  std::string url = "http://127.0.0.1:" + std::to_string(port);
  // The child sends stdout and stderr to /dev/null, then replaces itself with rclone. If exec
  // fails, it exits with 127 and the parent is not told.
  pid_t rclone = ::fork();
  if (rclone == 0) {
    std::string addr = "127.0.0.1:" + std::to_string(port);
    int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    ::execlp("rclone", "rclone", "serve", "webdav", server_dir.c_str(), "--addr", addr.c_str(), "--user", kUser,
             "--pass", kPassword, "--dir-cache-time", "0s", nullptr);
    ::_exit(127);
  }
  // Polls every 50 ms, up to 300 times (about 15 s), until curl gets any HTTP reply. Without -f,
  // even an auth failure counts as up. When time runs out, the loop simply moves on.
  for (int i = 0; i < 300 && std::system(("curl -s -o /dev/null " + url).c_str()) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  HeadlessShell shell;
  AppConfig config;
  config.identifier = "pell-sync-bench";
  config.sql_settings = Json{{"preload", {"sqlite:pell.db"}}};
  App app(config, {"pell"}, &shell);
  (*open_settings_store(app))->set(kDataDirKey, data_dir.string());
  SqlPluginOptions sql_options;
  sql_options.data_dir = [data_dir](App&) -> Result<fs::path> { return data_dir; };
  app.register_plugin(make_sql_plugin({{"sqlite:pell.db", pell_migrations()}}, sql_options));
  app.register_plugin(make_sync_data_plugin());
  if (Status built = app.build(); !built) {
    std::fprintf(stderr, "build failed: %s\n", built.error().c_str());
    return 1;
  }
  auto execute = [&](const std::string& query) {
    must(call(app, "sql", "execute", {{"db", "sqlite:pell.db"}, {"query", query}, {"values", Json::array()}}), "sql");
  };
  // About 64 MB of rows, flushed into the file as the page does before a run.
  execute(
      "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 31500) "
      "INSERT INTO todos (id, content, date) SELECT 'b' || x, hex(randomblob(1000)), 20260101 FROM n");
  // TRUNCATE copies the WAL into pell.db and empties the WAL, so the file on disk holds the rows
  // that file_size and the transfers see.
  execute("PRAGMA wal_checkpoint(TRUNCATE)");
  fs::path database = data_dir / "pell.db";
  std::printf("database: %.1f MB, %d rounds, median times\n", double(fs::file_size(database)) / 1e6, rounds);

  Json options{{"protocol", "webdav"}, {"url", url}, {"username", kUser}, {"password", kPassword}};
  // The same settings as a SyncOptions, for the direct push_file and download_file calls.
  SyncOptions sync_options = options.get<SyncOptions>();
  std::string auth = std::string(kUser) + ":" + kPassword;
  fs::path curl_copy = root / "curl-download";

  // The runs' console lines would bury the figures.
  std::fflush(stdout);
  // Keeps a copy of the real stdout so the figures can be printed there after the runs have
  // written to /dev/null.
  int figures = ::dup(1);
  int null_fd = ::open("/dev/null", O_WRONLY);
  ::dup2(null_fd, 1);

  std::vector<double> push_run, pull_run, push_only, pull_only, curl_up, curl_down, tools_push, tools_pull, md5_ours,
      md5_tool;
  // -f makes curl fail on an HTTP error status, so run_or_die catches a rejected transfer.
  const std::string curl = "curl -s -f -u '" + auth + "' ";
  fs::path record_copy = root / "tools-record.json";
  for (int round = 0; round < rounds; ++round) {
    // A local change, so the next run has something to push.
    execute("UPDATE todos SET date = " + std::to_string(20260102 + round) + " WHERE id = 'b1'");
    // The checkpoint writes the change into the file itself before the timed push.
    execute("PRAGMA wal_checkpoint(TRUNCATE)");
    Json push_options = options;
    // Forcing the direction gives each round a whole transfer in the chosen direction, whatever
    // the sync state.
    push_options["force"] = "push";
    push_run.push_back(seconds_of([&] {
      must(call(app, "sync-data", "start_sync", {{"options", push_options}}), "push");
    }));
    // Another local change; forcing pull brings the server's file back.
    execute("UPDATE todos SET date = 20250101 WHERE id = 'b1'");
    execute("PRAGMA wal_checkpoint(TRUNCATE)");
    Json pull_options = options;
    pull_options["force"] = "pull";
    pull_run.push_back(seconds_of([&] {
      must(call(app, "sync-data", "start_sync", {{"options", pull_options}}), "pull");
    }));

    // Only the time is kept; the results are thrown away.
    push_only.push_back(seconds_of([&] { (void)push_file(database, "bench-ours.db", sync_options); }));
    pull_only.push_back(seconds_of([&] { (void)download_file("bench-ours.db", data_dir, sync_options); }));
    curl_up.push_back(seconds_of([&] {
      run_or_die("curl -s -f -o /dev/null -u '" + auth + "' -T " + database.string() + " " + url + "/bench-curl.db");
    }));
    curl_down.push_back(seconds_of(
        [&] { run_or_die("curl -s -f -u '" + auth + "' -o " + curl_copy.string() + " " + url + "/bench-curl.db"); }));

    // The same work as a whole run, by the tools: the server's record, the
    // local digest, the transfer, the record; a pull checks and flushes the
    // download too.
    tools_push.push_back(seconds_of([&] {
      // The steps are chained with &&, so a failed step stops the chain and run_or_die exits.
      run_or_die(curl + "-o " + record_copy.string() + " " + url + "/sync_metadata.json && md5sum " +
                 database.string() + " > /dev/null && " + curl + "-o /dev/null -T " + database.string() + " " + url +
                 "/bench-tools.db && " + curl + "-o /dev/null -T " + record_copy.string() + " " + url +
                 "/bench-tools.json");
    }));
    tools_pull.push_back(seconds_of([&] {
      run_or_die(curl + "-o " + record_copy.string() + " " + url + "/sync_metadata.json && md5sum " +
                 database.string() + " > /dev/null && " + curl + "-o " + curl_copy.string() + " " + url +
                 "/pell.db && md5sum " + curl_copy.string() + " > /dev/null && sync " + curl_copy.string());
    }));

    md5_ours.push_back(seconds_of([&] { (void)md5_file_hex(database); }));
    md5_tool.push_back(seconds_of([&] { run_or_die("md5sum " + database.string() + " > /dev/null"); }));
  }

  // Flushes the runs' buffered output into /dev/null before fd 1 is restored, so none of it lands
  // among the figures.
  std::fflush(stdout);
  ::dup2(figures, 1);
  print_ratio("push (whole run)", median(push_run), median(tools_push), "tools", 1.2);
  print_ratio("pull (whole run)", median(pull_run), median(tools_pull), "tools", 1.2);
  print_ratio("push_file", median(push_only), median(curl_up), "curl upload", 1.15);
  print_ratio("download_file", median(pull_only), median(curl_down), "curl download", 1.15);
  double mb = double(fs::file_size(database)) / 1e6;
  // Throughput is size over median time: 64 MB in 0.1 s is 640 MB/s. Here higher is better, so the
  // goal is a ratio of at least 0.9, unlike the time ratios above.
  double ours = mb / median(md5_ours), tool = mb / median(md5_tool);
  std::printf("%-26s %8.0f MB/s md5sum %8.0f MB/s   ratio %.2f (goal >= 0.90) %s\n", "md5_file_hex", ours,
              tool, ours / tool, ours / tool >= 0.9 ? "ok" : "MISSED");

  // Lets the app shut down before the WebDAV server is stopped and its directory removed.
  app.run_event(RunEvent::Exit);
  ::kill(rclone, SIGTERM);
  ::waitpid(rclone, nullptr, 0);
  fs::remove_all(root);
  return 0;
}
