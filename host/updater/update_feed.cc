/*
 * Parses the update feed's JSON and orders semantic versions. parse_semver drops build metadata
 * and splits the core into three numbers without leading zeros, and the pre-release into
 * identifiers. compare_semver orders the core numbers, then the pre-release identifiers through
 * compare_pre_part. parse_update_feed requires a valid version, takes the package from the
 * platform entry or the top level, and requires a URL and a signature. It keeps the parsed
 * document as raw. expand_endpoint fills an endpoint's placeholders.
 */
#include "update_feed.h"

#include <charconv>
#include <vector>

namespace pell::updater {
namespace {

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
};

bool numeric(std::string_view part) {
  return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<uint64_t> number(std::string_view part) {
  // "01" is refused and "0" is accepted. from_chars fails on a value above the uint64_t range, so
  // such a number is refused too.
  if (!numeric(part) || (part.size() > 1 && part[0] == '0')) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return value;
}

// Empty parts are kept: "1..2" gives "1", "", "2", and "" gives one empty part, so such texts fail
// the later checks.
std::vector<std::string_view> split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t at = text.find(by);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::optional<SemVer> parse_semver(std::string_view text) {
  text = text.substr(0, text.find('+'));  // build metadata plays no part
  size_t dash = text.find('-');
  // Only the first dash splits the version, so "1.0.0-rc-1" has the one pre-release identifier
  // "rc-1".
  auto core = split(text.substr(0, dash), '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  SemVer version{*major, *minor, *patch, {}};
  if (dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      // An empty identifier, as in "1.0.0-" or "1.0.0-a..b", or any character outside letters,
      // digits and '-' makes the whole version invalid.
      if (part.empty() || part.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") !=
                              std::string_view::npos) {
        return std::nullopt;
      }
      version.pre.emplace_back(part);
    }
  }
  return version;
}

int compare_pre_part(const std::string& a, const std::string& b) {
  bool na = numeric(a), nb = numeric(b);
  if (na && nb) {
    // Numbers are compared by length and then by text, so "10" ranks above "2" without conversion
    // or overflow.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
  }
  // A numeric identifier ranks below an alphanumeric one: "1" < "beta".
  if (na != nb) return na ? -1 : 1;  // numeric identifiers come first
  return a.compare(b);
}

std::optional<std::string> optional_text(const Json& feed, const char* key) {
  auto it = feed.find(key);
  if (it == feed.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains the placeholder is
  // not expanded again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::optional<int> compare_semver(std::string_view a, std::string_view b) {
  auto x = parse_semver(a), y = parse_semver(b);
  if (!x || !y) return std::nullopt;
  for (auto [p, q] : {std::pair{x->major, y->major}, {x->minor, y->minor}, {x->patch, y->patch}}) {
    if (p != q) return p < q ? -1 : 1;
  }
  // A version without a pre-release ranks above one with it: "1.0.0" > "1.0.0-beta.1".
  if (x->pre.empty() || y->pre.empty()) return x->pre.empty() == y->pre.empty() ? 0 : x->pre.empty() ? 1 : -1;
  for (size_t i = 0; i < std::min(x->pre.size(), y->pre.size()); ++i) {
    if (int c = compare_pre_part(x->pre[i], y->pre[i]); c != 0) return c < 0 ? -1 : 1;
  }
  if (x->pre.size() == y->pre.size()) return 0;
  // When all shared identifiers are equal, more identifiers rank higher: "1.0.0-alpha" <
  // "1.0.0-alpha.1".
  return x->pre.size() < y->pre.size() ? -1 : 1;
}

Result<UpdateFeed> parse_update_feed(std::string_view body, std::string_view platform) {
  // With exceptions off, a parse error gives a discarded value instead of throwing.
  Json feed = Json::parse(body, nullptr, false);
  if (feed.is_discarded() || !feed.is_object()) return make_error("the update feed is not a JSON object");
  auto version = optional_text(feed, "version");
  if (!version) return make_error("the update feed names no version");
  if (!parse_semver(*version)) return make_error("the update feed's version is not a semantic version: " + *version);

  // The platform entry wins; a feed for one platform may give the package at the top.
  const Json* package = &feed;
  // A missing platforms object, a missing platform entry, or an entry that is not an object all
  // leave the top level in use. The errors below still name the platform.
  if (auto platforms = feed.find("platforms"); platforms != feed.end() && platforms->is_object()) {
    if (auto entry = platforms->find(std::string(platform)); entry != platforms->end() && entry->is_object()) {
      package = &*entry;
    }
  }
  auto url = optional_text(*package, "url");
  if (!url || url->empty()) return make_error("the update feed has no package URL for " + std::string(platform));
  auto signature = optional_text(*package, "signature");
  if (!signature || signature->empty()) {
    return make_error("the update feed has no package signature for " + std::string(platform));
  }
  // The version, notes and date always come from the top level, whichever object supplied the URL
  // and signature.
  return UpdateFeed{*version, optional_text(feed, "notes"), optional_text(feed, "pub_date"), *url, *signature,
                    std::move(feed)};
}

std::string expand_endpoint(std::string endpoint, std::string_view current_version) {
  replace_all(endpoint, "{{current_version}}", current_version);
  // The target and arch are fixed for this build, whatever the endpoint.
  replace_all(endpoint, "{{target}}", "linux");
  replace_all(endpoint, "{{arch}}", "x86_64");
  return endpoint;
}

}  // namespace pell::updater
