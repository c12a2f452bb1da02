/*
 * Converts accelerator text by cutting it at "+" with split_plus. Every part but the last must be
 * a modifier name, looked up without regard to case, and the last part must be a key name.
 * Modifiers keep the order they were written in, and a repeated modifier is dropped. The first
 * unknown part stops the conversion with an error that quotes it and the whole text.
 */
#include "accelerator.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <vector>

namespace pell {
namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Trace of "Ctrl++": "Ctrl" builds up and is pushed at the first "+". The second "+" comes while
// current is empty, so it is kept as a character, giving ["Ctrl", "+"]. For "Ctrl+" the last part
// is "", which key_name rejects. The result is never empty, because the last push is
// unconditional.
std::vector<std::string> split_plus(const std::string& text) {
  // "Ctrl++" means the plus key: a trailing empty part after a "+" is the key "+".
  std::vector<std::string> parts;
  std::string current;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+' && !current.empty()) {
      parts.push_back(current);
      current.clear();
    } else {
      current += text[i];
    }
  }
  parts.push_back(current);
  return parts;
}

std::optional<std::string> modifier(const std::string& name) {
  // Looked up on the lowercased name, so "CTRL", "Ctrl" and "ctrl" agree; several spellings share
  // one grab modifier.
  static const std::map<std::string, std::string> modifiers = {
      {"ctrl", "<Ctrl>"},      {"control", "<Ctrl>"}, {"commandorcontrol", "<Ctrl>"}, {"cmdorctrl", "<Ctrl>"},
      {"cmd", "<Super>"},      {"command", "<Super>"}, {"super", "<Super>"},         {"meta", "<Super>"},
      {"alt", "<Alt>"},        {"option", "<Alt>"},    {"shift", "<Shift>"},
  };
  auto it = modifiers.find(lower(name));
  if (it == modifiers.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> key_name(const std::string& key) {
  static const std::map<std::string, std::string> named = {
      {"space", "space"},        {"up", "Up"},           {"down", "Down"},         {"left", "Left"},
      {"right", "Right"},        {"esc", "Escape"},      {"escape", "Escape"},     {"enter", "Return"},
      {"return", "Return"},      {"tab", "Tab"},         {"backspace", "BackSpace"}, {"delete", "Delete"},
      {"insert", "Insert"},      {"home", "Home"},       {"end", "End"},           {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"}, {"=", "equal"},         {"-", "minus"},           {"+", "plus"},
      {",", "comma"},            {".", "period"},        {"/", "slash"},           {";", "semicolon"},
      {"'", "apostrophe"},       {"[", "bracketleft"},   {"]", "bracketright"},    {"\\", "backslash"},
      {"`", "grave"},            {"arrowup", "Up"},      {"arrowdown", "Down"},    {"arrowleft", "Left"},
      {"arrowright", "Right"},
  };
  // Named keys are tried before the single-character rule, so "=" becomes "equal" rather than
  // passing through.
  if (auto it = named.find(lower(key)); it != named.end()) return it->second;
  // A single letter or digit is upper-cased: "k" gives "K", and "1" stays "1".
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) {
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))));
  }
  std::string l = lower(key);
  // Matches "f" plus one or two digits, which also keeps stoi's input small. "f5" gives "F5";
  // "F25" and "f0" have the right shape but fall outside 1..24 and are rejected.
  if (l.size() >= 2 && l.size() <= 3 && l[0] == 'f' && std::all_of(l.begin() + 1, l.end(), ::isdigit)) {
    int n = std::stoi(l.substr(1));
    if (n >= 1 && n <= 24) return "F" + std::to_string(n);
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> to_key_grab_string(const std::string& accelerator) {
  if (accelerator.empty()) return make_error("empty shortcut");
  std::vector<std::string> parts = split_plus(accelerator);
  std::string mods;
  // Stops before the last part, which is the key; parts always holds at least one element, so i +
  // 1 cannot wrap.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    auto m = modifier(parts[i]);
    if (!m) return make_error("unknown modifier `" + parts[i] + "` in shortcut " + accelerator);
    // "Ctrl+Control+K" gives "<Ctrl>K", because both names map to the same "<Ctrl>" text.
    if (mods.find(*m) == std::string::npos) mods += *m;
  }
  auto key = key_name(parts.back());
  if (!key) return make_error("unknown key `" + parts.back() + "` in shortcut " + accelerator);
  return mods + *key;
}

}  // namespace pell
