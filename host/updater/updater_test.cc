// The update path with its real parts: key pairs and signatures made by the
// minisign tool, packages made by tar, a feed served over HTTPS with a
// certificate made by openssl for this run, and a writable copy of an
// "executable" that only a verified package may replace.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "host/core/app.h"
#include "host/testing/test_host.h"
#include "minisign.h"
#include "package_archive.h"
#include "package_version.h"
#include "self_replace.h"
#include "updater_plugin.h"

namespace pell {
namespace {

namespace fs = std::filesystem;

using harness::read_file;
using harness::write_file;

// Runs a shell command of the test's own making; fails the test when it fails.
void run(const std::string& command) {
  // The command runs in a subshell with all output discarded; a failing ASSERT here only leaves
  // run, so callers go on with whatever the command left behind.
  ASSERT_EQ(std::system(("(" + command + ") >/dev/null 2>&1").c_str()), 0) << command;
}

std::string base64_of(const fs::path& path) {
  // The Base64 text is written beside the input, with -w0 keeping it on a single line so the
  // result is one unbroken string.
  fs::path out = path.string() + ".b64";
  run("base64 -w0 '" + path.string() + "' > '" + out.string() + "'");
  return read_file(out);
}

struct Workspace {
  Workspace() {
    // The process id plus the per-process counter keep the roots of parallel test processes and of
    // several workspaces in one test apart.
    root = fs::temp_directory_path() / ("pell-updater-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
    fs::create_directories(root);
  }
  ~Workspace() { fs::remove_all(root); }
  // A key pair without a password; answers the public key as the build holds it.
  std::string make_key(const std::string& name) {
    // -W makes a key without a password and -f overwrites an existing one; the returned text is
    // the Base64 of the whole public-key file.
    run("minisign -G -W -f -p '" + (root / (name + ".pub")).string() + "' -s '" + (root / (name + ".key")).string() +
        "'");
    return base64_of(root / (name + ".pub"));
  }
  // The signature of `file` as the feed carries it; `legacy` signs the file
  // itself instead of its digest. Without a trusted comment the tool writes its own.
  std::string sign(const fs::path& file, const std::string& key_name, bool legacy = false,
                   const std::string& trusted_comment = "") {
    fs::path sig = file.string() + ".minisig";
    // An empty trusted comment adds no -t option, so the tool's own default comment is signed
    // instead.
    std::string comment = trusted_comment.empty() ? "" : " -t '" + trusted_comment + "'";
    run("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + (root / (key_name + ".key")).string() + "' -m '" +
        file.string() + "' -x '" + sig.string() + "'" + comment);
    return base64_of(sig);
  }
  // A .tar.gz holding `executable` under the name `entry`.
  fs::path make_package(const std::string& name, const std::string& executable, const std::string& entry = "pell") {
    fs::path folder = root / (name + "-content");
    fs::create_directories(folder);
    write_file(folder / "pell", executable);
    fs::permissions(folder / "pell", fs::perms(0755));
    fs::path package = root / (name + ".tar.gz");
    // Only "pell" and "./pell" archive the file under its own name; any other entry renames the
    // file first, so the package holds no pell at all.
    std::string member = entry == "./pell" ? "./pell" : "pell";
    if (entry == "pell" || entry == "./pell") {
      run("tar czf '" + package.string() + "' -C '" + folder.string() + "' " + member);
    } else {
      fs::rename(folder / "pell", folder / entry);
      run("tar czf '" + package.string() + "' -C '" + folder.string() + "' " + entry);
    }
    return package;
  }
  fs::path root;
  static inline int count = 0;
};

TEST(Minisign, SignaturesOfTheToolVerifyAndAChangedByteOrKeyFails) {
  Workspace ws;
  std::string key_text = ws.make_key("maker");
  std::string other_text = ws.make_key("other");
  auto key = updater::parse_public_key(key_text);
  ASSERT_TRUE(key.ok()) << key.error();
  auto other = updater::parse_public_key(other_text);
  ASSERT_TRUE(other.ok()) << other.error();

  fs::path file = ws.root / "package.bin";
  std::string bytes(100000, '\0');
  // A 100000-byte pattern whose values wrap modulo 256, so the input is not all one byte.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  write_file(file, bytes);
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    std::string signature = ws.sign(file, "maker", legacy);
    EXPECT_TRUE(updater::verify_signature(bytes, signature, *key).ok());
    std::string changed = bytes;
    // Flipping the lowest bit of a single byte deep inside the data must already break
    // verification.
    changed[54321] ^= 1;
    auto tampered = updater::verify_signature(changed, signature, *key);
    ASSERT_FALSE(tampered.ok());
    EXPECT_EQ(tampered.error(), "the update's signature does not match the package");
    auto wrong_key = updater::verify_signature(bytes, signature, *other);
    ASSERT_FALSE(wrong_key.ok());
    EXPECT_EQ(wrong_key.error(), "the update was signed with another key");
    // The reverse pairing, a signature by "other" checked with the maker's key, is refused as
    // well.
    EXPECT_FALSE(updater::verify_signature(bytes, ws.sign(file, "other", legacy), *key).ok());
  }
}

TEST(Minisign, MalformedKeysAndSignaturesAreRefusedWithTheirReason) {
  Workspace ws;
  auto key = updater::parse_public_key(ws.make_key("maker"));
  ASSERT_TRUE(key.ok());
  fs::path file = ws.root / "f";
  write_file(file, "data");
  std::string good = ws.sign(file, "maker");
  struct Case {
    std::string signature;
    const char* message;
  } cases[] = {
      {"not base64 at all!", "the update's signature is not Base64 text"},
      {"aGVsbG8=", "the update's signature is not a minisign signature file"},
      // Four lines of the right shape but a signature line that is no Ed25519 signature.
      {"dW50cnVzdGVkIGNvbW1lbnQ6IHgKQUFBQQp0cnVzdGVkIGNvbW1lbnQ6IHkKQUFBQQo=",
       "the update's signature is not a minisign Ed25519 signature"},
  };
  for (const auto& c : cases) {
    auto verified = updater::verify_signature("data", c.signature, *key);
    ASSERT_FALSE(verified.ok()) << c.signature;
    EXPECT_EQ(verified.error(), c.message);
  }
  EXPECT_TRUE(updater::verify_signature("data", good, *key).ok());
  // An empty key text gets the same refusal as a short non-key text.
  EXPECT_EQ(updater::parse_public_key("aGVsbG8=").error(), "the update public key is not a minisign public-key file");
  EXPECT_EQ(updater::parse_public_key("").error(), "the update public key is not a minisign public-key file");
}

TEST(PackageArchive, FindsTheExecutableAndRefusesOtherData) {
  Workspace ws;
  for (const char* entry : {"pell", "./pell"}) {
    // The names "pp" and "p." keep the two packages and their content folders apart.
    auto found = updater::extract_executable(read_file(ws.make_package(std::string("p") + entry[0], "ELF new", entry)));
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(*found, "ELF new");
  }
  // The renamed entry leaves an archive that is valid but lacks the executable.
  auto missing = updater::extract_executable(read_file(ws.make_package("other", "x", "notes.txt")));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "the update package holds no file named pell");
  auto plain = updater::extract_executable("plain bytes");
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error(), "the update package is not a complete gzip file");
  // Cutting the archive in half leaves an incomplete gzip stream; only the refusal is checked, not
  // its text.
  std::string cut = read_file(ws.make_package("cut", std::string(5000, 'x')));
  EXPECT_FALSE(updater::extract_executable(cut.substr(0, cut.size() / 2)).ok());
}

TEST(SelfReplace, ReplacesTheFileKeepingItsModeAndRefusesAFolderItCannotWrite) {
  Workspace ws;
  fs::path exe = ws.root / "bin" / "pell";
  fs::create_directories(exe.parent_path());
  write_file(exe, "old program");
  fs::permissions(exe, fs::perms(0750));
  ASSERT_TRUE(updater::check_replaceable(exe).ok());
  ASSERT_TRUE(updater::replace_executable(exe, "new program").ok());
  EXPECT_EQ(read_file(exe), "new program");
  // The mode is compared after masking off the file-type bits.
  EXPECT_EQ(fs::status(exe).permissions() & fs::perms::mask, fs::perms(0750));
  // A single entry in the folder means no temporary file is left next to the program.
  EXPECT_EQ(std::distance(fs::directory_iterator(exe.parent_path()), fs::directory_iterator()), 1);

  // A folder no process may create files in, root included.
  Status refused = updater::check_replaceable("/proc/self/pell");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("the program's folder /proc/self cannot be written"), std::string::npos)
      << refused.error();
  // The refusal must also point the user at a package manager.
  EXPECT_NE(refused.error().find("package manager"), std::string::npos);
}

// A folder served over HTTPS by feed_test_server.py, with a certificate for 127.0.0.1.
struct HttpsFolder {
  explicit HttpsFolder(const fs::path& root) : folder(root / "site") {
    fs::create_directories(folder / "app");
    cert = root / "cert.pem";
    fs::path key = root / "cert-key.pem";
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout '" + key.string() + "' -out '" + cert.string() + "'");
    // The child writes its ports as the first line on this pipe, which the parent waits for.
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    pid = ::fork();
    // In the child, stdout goes to the pipe; _exit(127) keeps a failed exec from running the
    // parent's test code in the child.
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      std::string script = std::string(PELL_SOURCE_DIR) + "/host/updater/feed_test_server.py";
      ::execlp("python3", "python3", script.c_str(), folder.c_str(), cert.c_str(), key.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    FILE* lines = ::fdopen(out[0], "r");
    char line[32] = "";
    // The line holds the HTTPS port and then the plain HTTP port; if nothing arrives, port stays 0
    // and the check below fails.
    if (std::fgets(line, sizeof line, lines) != nullptr) std::sscanf(line, "%d %d", &port, &plain_port);
    // fclose also closes out[0], which fdopen took over.
    std::fclose(lines);
    EXPECT_GT(port, 0) << "the feed server did not start";
  }
  ~HttpsFolder() {
    // The server is stopped and reaped so no stray process or zombie outlives the test.
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port) + path; }
  std::string plain_url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(plain_port) + path;
  }
  fs::path folder, cert;
  int pid = -1;
  int port = 0;
  int plain_port = 0;
};

struct UpdaterPluginTest : ::testing::Test {
  // server is declared after ws, so ws.root exists when server is built, and the server is stopped
  // before ws removes the folder.
  UpdaterPluginTest() : server(ws.root) {
    pubkey = ws.make_key("maker");
    // The second key exists only so that publish can sign with "other".
    ws.make_key("other");
    exe = ws.root / "bin" / "pell";
    fs::create_directories(exe.parent_path());
    write_file(exe, kOldProgram);
    fs::permissions(exe, fs::perms(0755));
  }
  // Each call builds a fresh host; the running version is always 0.2.0, and without the test
  // certificate the plugin gets an empty certificate path.
  void start(bool trust_test_certificate = true, std::string endpoint = "",
             std::chrono::milliseconds time_limit = kPackageTimeLimit) {
    AppConfig config;
    config.version = "0.2.0";
    host = std::make_unique<harness::TestHost>(config);
    if (endpoint.empty()) endpoint = server.url("/app/updater.json");
    host->add(make_updater_plugin(
        {{endpoint}, pubkey, trust_test_certificate ? server.cert.string() : "", exe, time_limit}));
    // The window "main" is created so that channel messages have a window to be delivered to.
    ASSERT_TRUE(host->build().ok());
    WindowOptions window;
    window.label = "main";
    ASSERT_TRUE(host->shell.create_window(window).ok());
  }

  Answer invoke(const std::string& command, Json args = Json::object()) {
    return host->call("updater", command, std::move(args));
  }

  // The rid comes from the check's answer, and the channel id chosen here is the one
  // channel_messages later reads.
  Answer install(const Answer& update, uint64_t channel = 5) {
    return invoke("download_and_install",
                  {{"rid", update.value().at("rid")}, {"onEvent", "__CHANNEL__:" + std::to_string(channel)}});
  }

  std::vector<Json> channel_messages(uint64_t id) {
    // Pending work is run first so every queued channel script reaches the window before it is
    // read.
    host->shell.run_pending();
    std::vector<Json> messages;
    std::string prefix = "window.__pellIpc&&window.__pellIpc.channel(" + std::to_string(id) + ",";
    for (const auto& script : host->shell.windows["main"].scripts) {
      if (script.rfind(prefix, 0) != 0) continue;
      // The payload starts after the next comma past the prefix; the last two characters of the
      // script are dropped before the JSON is parsed.
      size_t comma = script.find(',', prefix.size());
      messages.push_back(Json::parse(script.substr(comma + 1, script.size() - comma - 3)));
    }
    return messages;
  }

  // Publishes a package holding `program` as version `version`, signed by
  // `signer` as the maker does, with the version in the trusted comment
  // (`signed_as`, when given, in place of that comment).
  void publish(const std::string& version, const std::string& program, const std::string& signer = "maker",
               std::optional<std::string> signed_as = std::nullopt) {
    // Each publish reuses the name "pkg", so the package and its copy on the server are replaced
    // every time.
    fs::path package = ws.make_package("pkg", program);
    fs::copy_file(package, server.folder / "pell-linux-x86_64.tar.gz", fs::copy_options::overwrite_existing);
    // By default the trusted comment reads "version:V file:pell-V-linux-x86_64.tar.gz" for version
    // V; signed_as replaces that whole comment.
    signature = ws.sign(package, signer, false,
                        signed_as.value_or("version:" + version + " file:pell-" + version + "-linux-x86_64.tar.gz"));
    write_feed(Json{{"version", version},
                    {"notes", "better"},
                    {"pub_date", "2026-12-01T00:00:00Z"},
                    {"platforms",
                     {{"linux-x86_64", {{"url", server.url("/pell-linux-x86_64.tar.gz")}, {"signature", signature}}}}}}
                   .dump());
  }
  void write_feed(const std::string& text) { write_file(server.folder / "app" / "updater.json", text); }
  // The feed of version 0.3.0 with the last signature, its package at `url`.
  void offer(const std::string& url) {
    // The flat feed form with top-level url and signature and no platforms map, reusing the
    // signature from the last publish.
    write_feed(Json{{"version", "0.3.0"}, {"url", url}, {"signature", signature}}.dump());
  }

  static constexpr const char* kOldProgram = "#!/bin/sh\necho old\n";
  Workspace ws;
  HttpsFolder server;
  std::string pubkey, signature;
  fs::path exe;
  std::unique_ptr<harness::TestHost> host;
};

TEST_F(UpdaterPluginTest, ANewerSignedPackageReplacesTheExecutable) {
  start();
  publish("0.3.0", "#!/bin/sh\necho new\n");
  Answer update = invoke("check");
  ASSERT_TRUE(update.ok()) << update.error();
  EXPECT_EQ(update->at("currentVersion"), "0.2.0");
  EXPECT_EQ(update->at("version"), "0.3.0");
  EXPECT_EQ(update->at("date"), "2026-12-01T00:00:00Z");
  EXPECT_EQ(update->at("body"), "better");
  EXPECT_EQ(update->at("rawJson").at("version"), "0.3.0");

  Answer installed = install(update);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(read_file(exe), "#!/bin/sh\necho new\n");
  EXPECT_EQ(fs::status(exe).permissions() & fs::perms::mask, fs::perms(0755));

  std::vector<Json> events = channel_messages(5);
  // At least a Started event and one Progress event are needed for the checks below.
  ASSERT_GE(events.size(), 2u);
  uint64_t size = fs::file_size(server.folder / "pell-linux-x86_64.tar.gz");
  // Started carries the package's byte size, and the chunk lengths of all later events must add up
  // to exactly that size.
  EXPECT_EQ(events[0], (Json{{"event", "Started"}, {"data", {{"contentLength", size}}}}));
  uint64_t total = 0;
  for (size_t i = 1; i < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    total += events[i]["data"]["chunkLength"].get<uint64_t>();
  }
  EXPECT_EQ(total, size);
}

TEST_F(UpdaterPluginTest, NoUpdateWhenTheFeedIsNotNewer) {
  start();
  // Equal, older and a pre-release of the running version, which ranks below 0.2.0 under semantic
  // versioning.
  for (const char* version : {"0.2.0", "0.1.9", "0.2.0-beta.1"}) {
    publish(version, "other");
    Answer update = invoke("check");
    ASSERT_TRUE(update.ok()) << update.error();
    EXPECT_TRUE(update->is_null()) << version;
  }
}

TEST_F(UpdaterPluginTest, BadPackagesAreRefusedAndNothingChanges) {
  start();
  struct Case {
    const char* what;
    std::function<void(UpdaterPluginTest&)> spoil;
    const char* message;
  } cases[] = {
      {"one changed byte",
       [](UpdaterPluginTest& t) {
         std::string bytes = read_file(t.server.folder / "pell-linux-x86_64.tar.gz");
         // Flips one bit of the middle byte of the package the server hands out.
         bytes[bytes.size() / 2] ^= 0x20;
         write_file(t.server.folder / "pell-linux-x86_64.tar.gz", bytes);
       },
       "the update's signature does not match the package"},
      {"another key", [](UpdaterPluginTest& t) { t.publish("0.3.0", "evil", "other"); },
       "the update was signed with another key"},
      // The old build, signed by the maker's key as it was then, offered as a new version.
      {"a signature without a version", [](UpdaterPluginTest& t) { t.publish("0.3.0", "old build", "maker", "file:pell-0.1.0-linux-x86_64.tar.gz"); },
       "the update's signature names no version"},
      {"an older signed version",
       [](UpdaterPluginTest& t) { t.publish("0.3.0", "old build", "maker", "version:0.1.0 file:pell-0.1.0-linux-x86_64.tar.gz"); },
       "the update package is version 0.1.0, not newer than the running version 0.2.0"},
      {"the running version signed again", [](UpdaterPluginTest& t) { t.publish("0.3.0", "same", "maker", "version:0.2.0"); },
       "the update package is version 0.2.0, not newer than the running version 0.2.0"},
      {"a newer version than the feed's", [](UpdaterPluginTest& t) { t.publish("0.3.0", "other", "maker", "version:0.4.0"); },
       "the update package is version 0.4.0 but the feed offers 0.3.0"},
      {"a package past the size limit", [](UpdaterPluginTest& t) { t.offer(t.server.url("/declared-huge")); },
       "the answer is larger than the limit of 256 MiB"},
      {"a package over plain HTTP", [](UpdaterPluginTest& t) { t.offer(t.server.plain_url("/pell-linux-x86_64.tar.gz")); },
       "only HTTPS addresses are used for updates"},
      {"a long plain HTTP address", [](UpdaterPluginTest& t) { t.offer("http://127.0.0.1/" + std::string(100000, 'a')); },
       "only HTTPS addresses are used for updates"},
      {"a redirect to plain HTTP", [](UpdaterPluginTest& t) { t.offer(t.server.url("/to-http/pell-linux-x86_64.tar.gz")); },
       "the server redirects to an address that is not HTTPS"},
      {"a package that is gone", [](UpdaterPluginTest& t) { fs::remove(t.server.folder / "pell-linux-x86_64.tar.gz"); },
       "the server answered HTTP status 404"},
      {"a signature of the wrong form",
       [](UpdaterPluginTest& t) {
         // Passes the Base64 step, judging by the expected message, but is no signature file.
         t.write_feed(Json{{"version", "0.3.0"},
                           {"url", t.server.url("/pell-linux-x86_64.tar.gz")},
                           {"signature", "c2lnbmF0dXJl"}}
                          .dump());
       },
       "the update's signature is not a minisign signature file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Publishing again at each step undoes the previous case, including restoring a deleted
    // package.
    publish("0.3.0", "new program");
    c.spoil(*this);
    Answer update = invoke("check");
    // The feed itself is always acceptable, so every refusal must come from the install step.
    ASSERT_TRUE(update.ok()) << update.error();
    Answer installed = install(update);
    ASSERT_FALSE(installed.ok());
    EXPECT_NE(installed.error().find(c.message), std::string::npos) << installed.error();
    // Keeps every error short even when the feed carries long or hostile text.
    EXPECT_LT(installed.error().size(), 400u) << "the text repeats little of what the feed said";
    EXPECT_EQ(read_file(exe), kOldProgram);
    EXPECT_EQ(std::distance(fs::directory_iterator(exe.parent_path()), fs::directory_iterator()), 1);
  }
}

TEST_F(UpdaterPluginTest, BadFeedsFailTheCheck) {
  start();
  publish("0.3.0", "new program");
  // Replacing the feed leaves the published package in place, so only the feed's form is at fault.
  write_feed("<html>maintenance</html>");
  Answer not_json = invoke("check");
  ASSERT_FALSE(not_json.ok());
  EXPECT_EQ(not_json.error(), "the update feed is not a JSON object");

  fs::remove(server.folder / "app" / "updater.json");
  Answer missing = invoke("check");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("HTTP status 404"), std::string::npos) << missing.error();

  // Id 999 was never handed out by a check, so nothing is downloaded and the program is untouched.
  Answer unknown = invoke("download_and_install", {{"rid", 999}, {"onEvent", "__CHANNEL__:1"}});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "no update with this id was found by a check");
  EXPECT_EQ(read_file(exe), kOldProgram);
}

TEST_F(UpdaterPluginTest, AFeedOnlyOverHttpsAndBoundedInSizeAndTime) {
  publish("0.3.0", "new program");
  struct Case {
    std::string endpoint;
    const char* message;
  } cases[] = {
      {server.plain_url("/app/updater.json"), "only HTTPS addresses are used for updates"},
      {server.url("/to-http/app/updater.json"), "the server redirects to an address that is not HTTPS"},
      {server.url("/endless"), "the answer is larger than the limit of 1 MiB"},
      {server.url("/stall"), "no complete answer within 1 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint);
    // A new host is started for each endpoint with a one-second limit, which the error states as
    // "1 s".
    start(true, c.endpoint, std::chrono::seconds(1));
    Answer update = invoke("check");
    ASSERT_FALSE(update.ok());
    EXPECT_NE(update.error().find(c.message), std::string::npos) << update.error();
  }
}

TEST_F(UpdaterPluginTest, AStallingPackageServerIsGivenUpWithinTheTimeLimit) {
  start(true, "", std::chrono::milliseconds(1500));
  publish("0.3.0", "new program");
  offer(server.url("/stall"));
  Answer update = invoke("check");
  ASSERT_TRUE(update.ok()) << update.error();
  auto began = std::chrono::steady_clock::now();
  Answer installed = install(update);
  ASSERT_FALSE(installed.ok());
  // The same limit given as 1500 ms is reported in milliseconds, unlike the "1 s" form above.
  EXPECT_NE(installed.error().find("no complete answer within 1500 ms"), std::string::npos) << installed.error();
  // Thirty seconds is a loose bound that still catches a download that waits forever.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
  EXPECT_EQ(read_file(exe), kOldProgram);
}

TEST(PackageVersion, TheTrustedCommentNamesOneSemanticVersion) {
  struct Case {
    const char* comment;
    const char* version;  // empty: refused
  } cases[] = {
      {"version:0.3.0 file:pell-0.3.0-linux-x86_64.tar.gz", "0.3.0"},
      {"file:pell.tar.gz\tversion:1.0.0-rc.1", "1.0.0-rc.1"},
      {"timestamp:1700000000\tfile:pell-0.1.0-linux-x86_64.tar.gz\thashed", ""},
      {"", ""},
      {"version:", ""},
      {"version:0.3", ""},
      {"version:0.3.0 version:0.3.0", ""},
      {"myversion:0.3.0", ""},
  };
  for (const auto& c : cases) {
    std::string comment = c.comment;
    auto version = updater::signed_version(comment);
    EXPECT_EQ(version.ok() ? *version : "", c.version) << comment;
  }
  // Arguments are the comment, the feed's version and the running version: the signed version must
  // equal the feed's and be newer than the running one.
  EXPECT_TRUE(updater::check_signed_version("version:0.3.0", "0.3.0", "0.2.0").ok());
  EXPECT_FALSE(updater::check_signed_version("version:0.2.0", "0.2.0", "0.2.0").ok());
  EXPECT_FALSE(updater::check_signed_version("version:0.2.1", "0.3.0", "0.2.0").ok());
}

TEST_F(UpdaterPluginTest, AnUntrustedCertificateFailsTheCheck) {
  // Without the test certificate, the self-signed server is rejected before any feed is read.
  start(/*trust_test_certificate=*/false);
  publish("0.3.0", "new program");
  Answer update = invoke("check");
  ASSERT_FALSE(update.ok());
  EXPECT_NE(update.error().find("certificate"), std::string::npos) << update.error();
}

}  // namespace
}  // namespace pell
