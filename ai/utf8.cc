/*
 * Checks, repairs and shortens UTF-8 text by scanning bytes. sequence_length judges the one
 * sequence at a position and, when it is ill-formed, how many bytes to skip. is_valid_utf8 fails
 * at the first ill-formed sequence. lossy_utf8 puts one U+FFFD in place of each maximal ill-formed
 * prefix. shortened uses advance, in which an ill-formed prefix counts as one character, both to
 * find the cut and to count what it leaves out.
 */
#include "utf8.h"

namespace pell::ai {

namespace {
// Length of the well-formed sequence at `i`, or 0 when it is ill-formed; on 0,
// `bad` is the length of the maximal ill-formed prefix to replace.
size_t sequence_length(std::string_view s, size_t i, size_t& bad) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  // A bad lead byte, or a bad second byte, leaves a one-byte prefix to replace.
  bad = 1;
  if (b0 < 0x80) return 1;
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 would only start overlong two-byte forms, and F5 to FF or a stray continuation byte
  // cannot start a sequence, so all of them fall to the ill-formed branch.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    // Only the second byte gets narrowed bounds: E0 needs A0 or above (no overlong three-byte
    // forms), ED at most 9F (no surrogates), F0 at least 90 (no overlong four-byte forms) and F4
    // at most 8F (nothing above U+10FFFF).
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k < need; ++k) {
    // A sequence cut off by the end of the text is ill-formed; bad then covers the bytes that were
    // present.
    if (i + k >= s.size()) return 0;
    unsigned char b = byte(i + k);
    unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) return 0;
    // The prefix grows with each accepted continuation. For E2 82 41, 82 passes and bad becomes 2,
    // then 41 fails, so E2 82 becomes one U+FFFD and 41 is read again as its own character.
    bad = k + 1;
  }
  return need;
}
// The position after `chars` characters from `i`, an ill-formed sequence counting as one.
size_t advance(std::string_view s, size_t i, size_t chars, size_t& counted) {
  counted = 0;
  while (i < s.size() && counted < chars) {
    size_t bad;
    size_t n = sequence_length(s, i, bad);
    i += n != 0 ? n : bad;
    ++counted;
  }
  return i;
}
}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    size_t bad;
    size_t n = sequence_length(bytes, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    size_t bad;
    size_t n = sequence_length(bytes, i, bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string shortened(std::string_view text, size_t max_chars) {
  size_t counted = 0;
  // For a 10-character text with max_chars 4, cut lands after the fourth character, and the next
  // pass counts the remaining 6, giving "…(6 more characters)".
  size_t cut = advance(text, 0, max_chars, counted);
  if (cut >= text.size()) return std::string(text);
  size_t left_out = 0;
  advance(text, cut, text.size(), left_out);
  return std::string(text.substr(0, cut)) + "\u2026 (" + std::to_string(left_out) + " more characters)";
}

}  // namespace pell::ai
