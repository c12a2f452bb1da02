/*
 * Parses an absolute URL string into a ParsedUrl (scheme, username, password, host, port, path,
 * query, fragment) by walking its bytes through a state machine modeled on the URL Standard, with
 * no base URL, so inputs without a scheme fail. parse_absolute_url first strips the input, then
 * collects characters into a buffer. When the authority ends, it rewinds and rereads that text as
 * the host. Each host goes to parse_host, which chooses bracketed IPv6, an opaque check for
 * non-special schemes, or percent-decoding plus ICU ToASCII and, when the last label is numeric,
 * IPv4. Whatever follows the host or port is cut into path, query and fragment by split_rest and
 * stored as it stands.
 */
#include "sync/url_parser.h"

#include <unicode/bytestream.h>
#include <unicode/idna.h>

#include <array>
#include <vector>

namespace pell {

namespace {

// Delimiters are ASCII and UTF-8 continuation bytes never are, so the state
// machine walks bytes; only the domain step (ICU) decodes code points.
constexpr int kEof = -1;

// Builds an error whose text is the validation error's name followed by a reason, such as
// "port-invalid: the port contains a character that is not a digit".
Error validation_failure(const char* name, const char* why) { return make_error(std::string(name) + ": " + why); }

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Precondition: c is a hex digit. For letters, OR-ing 0x20 folds 'A'..'F' onto 'a'..'f', so 'C'
// gives 12.
int hex_value(int c) {
  if (is_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}
// Folds only ASCII capitals ('A' is 65, 'a' is 97); bytes of multi-byte UTF-8 pass through
// unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// A special scheme makes a backslash end the authority, requires a non-empty host outside file,
// and sends the host through domain processing instead of the opaque check.
bool is_special_scheme(const std::string& s) {
  return s == "ftp" || s == "file" || s == "http" || s == "https" || s == "ws" || s == "wss";
}
std::optional<uint16_t> default_port(const std::string& s) {
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "ftp") return 21;
  return std::nullopt;
}

bool is_forbidden_host_code_point(uint32_t c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}
// Applied after ToASCII. A '%' that percent_decode could not decode, as in "%zz", fails here, as
// do C0 controls and DEL.
bool is_forbidden_domain_code_point(uint32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- IPv4 ----------------------------------------------------------------

// The standard's IPv4 number parser; values saturate above 2^32, which is out
// of range for every part anyway.
std::optional<uint64_t> parse_ipv4_number(std::string_view input) {
  // An empty part is not a number, which makes both ends_in_a_number and parse_ipv4 reject it.
  if (input.empty()) return std::nullopt;
  int radix = 10;
  // "0x"/"0X" selects hex and a leading 0 in a part of two or more characters selects octal, so
  // "010" is 8 while "0" stays decimal. A bare "0x" leaves no digits and yields 0.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  uint64_t value = 0;
  for (char ch : input) {
    int digit;
    // In hex, is_hex also accepts decimal digits. In octal, '8' and '9' fail the ch - '0' < radix
    // test and make the part non-numeric.
    if (radix == 16 && is_hex(ch))
      digit = hex_value(ch);
    else if (is_digit(ch) && ch - '0' < radix)
      digit = ch - '0';
    else
      return std::nullopt;
    value = value * radix + digit;
    // The cap keeps value * radix far inside 64 bits however long the digit string is, and the
    // capped value still fails every range check in parse_ipv4.
    if (value > (uint64_t{1} << 33)) value = uint64_t{1} << 33;
  }
  return value;
}

// Always returns at least one part: "" gives {""} and "a..b." gives {"a", "", "b", ""}.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// Decides whether a special host is parsed as IPv4. One trailing dot is ignored, so "1.2.3.4."
// tests "4". A last label of plain digits counts even when it is too large, and otherwise the
// label counts if it parses as hex or octal, such as "0x1f".
bool ends_in_a_number(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char ch : last) digits = digits && is_digit(ch);
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  // Only one trailing empty part is dropped; an empty part anywhere else fails as non-numeric.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return validation_failure("IPv4-too-many-parts", "an IPv4 address has at most four parts");
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return validation_failure("IPv4-non-numeric-part", "an IPv4 address part is not a number");
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return validation_failure("IPv4-out-of-range-part", "an IPv4 address part exceeds 255");
  }
  uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) {
    return validation_failure("IPv4-out-of-range-part", "the last IPv4 address part is too large");
  }
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

// ---- IPv6 ----------------------------------------------------------------

std::string serialize_ipv6(const std::array<uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces is compressed.
  int best = -1, best_len = 1;
  // best_len starts at 1, so a single zero piece is never compressed, and the strict > keeps the
  // earlier of equal runs. Example: [1,0,0,2,0,0,0,3] prints "[1:0:0:2::3]".
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best_len) best = i, best_len = j - i;
    i = j;
  }
  static const char* kHex = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    // At index 0 no earlier piece has written a colon, so "::" is needed. Elsewhere the previous
    // piece already ended with ':', and one more makes the pair; a run reaching the end leaves
    // "1::".
    if (i == best) {
      out += (i == 0) ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    std::string piece;
    uint16_t v = a[i];
    // The do-while prints a zero piece as "0" and never writes leading zeros.
    do {
      piece.insert(piece.begin(), kHex[v & 0xF]);
      v >>= 4;
    } while (v != 0);
    out += piece;
    if (i != 7) out += ':';
  }
  return out + "]";
}

// Takes the text between the brackets. compress records the piece index just after a "::"; the
// pieces parsed after it are moved to the end of the array at the close.
Result<std::string> parse_ipv6(std::string_view in) {
  std::array<uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  size_t p = 0;
  auto c = [&](size_t at) -> int { return at < in.size() ? static_cast<unsigned char>(in[at]) : kEof; };

  if (c(p) == ':') {
    if (c(p + 1) != ':')
      return validation_failure("IPv6-invalid-compression", "an IPv6 address starts with a single ':'");
    p += 2;
    compress = ++piece_index;
  }
  while (c(p) != kEof) {
    if (piece_index == 8)
      return validation_failure("IPv6-too-many-pieces", "an IPv6 address has more than eight pieces");
    // The first colon of "::" was already consumed after the previous piece, so a colon seen at
    // the start of a piece is the second one.
    if (c(p) == ':') {
      if (compress != -1)
        return validation_failure("IPv6-multiple-compression", "an IPv6 address has more than one '::'");
      ++p;
      compress = ++piece_index;
      continue;
    }
    uint32_t value = 0;
    int length = 0;
    // Reads at most four hex digits; a fifth digit falls through to the invalid-character error
    // below.
    while (length < 4 && is_hex(c(p))) {
      value = value * 16 + hex_value(c(p));
      ++p;
      ++length;
    }
    // A '.' after digits means an embedded IPv4 address. The cursor rewinds over those digits so
    // they are reread as decimal, and two free pieces are needed, hence the limit of 6.
    if (c(p) == '.') {
      if (length == 0)
        return validation_failure("IPv4-in-IPv6-invalid-code-point", "an embedded IPv4 address is malformed");
      p -= length;
      if (piece_index > 6)
        return validation_failure("IPv4-in-IPv6-too-many-pieces", "no room for an embedded IPv4 address");
      int numbers_seen = 0;
      while (c(p) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (c(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return validation_failure("IPv4-in-IPv6-invalid-code-point", "an embedded IPv4 address is malformed");
        }
        if (!is_digit(c(p)))
          return validation_failure("IPv4-in-IPv6-invalid-code-point", "an embedded IPv4 address is malformed");
        while (is_digit(c(p))) {
          int number = c(p) - '0';
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return validation_failure("IPv4-in-IPv6-invalid-code-point", "an embedded IPv4 part has a leading zero");
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255)
            return validation_failure("IPv4-in-IPv6-out-of-range-part", "an embedded IPv4 part exceeds 255");
          ++p;
        }
        address[piece_index] = static_cast<uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4)
        return validation_failure("IPv4-in-IPv6-too-few-parts", "an embedded IPv4 address has fewer than four parts");
      // The embedded IPv4 loop runs to the end of the input, so it must be the last part of the
      // address.
      break;
    } else if (c(p) == ':') {
      ++p;
      if (c(p) == kEof) return validation_failure("IPv6-invalid-code-point", "an IPv6 address ends with a single ':'");
    } else if (c(p) != kEof) {
      return validation_failure("IPv6-invalid-code-point", "an IPv6 address contains an invalid character");
    }
    address[piece_index++] = static_cast<uint16_t>(value);
  }
  // Example "1::2": the parse leaves address [1,0,2,...], piece_index 3 and compress 2, and the
  // one swap moves the 2 to index 7.
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return validation_failure("IPv6-too-few-pieces", "an IPv6 address has fewer than eight pieces");
  }
  return serialize_ipv6(address);
}

// ---- Domains -------------------------------------------------------------

std::string percent_decode(std::string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    // A malformed escape is kept as typed, so its '%' is later rejected by the domain check.
    // Decoded bytes may be non-ASCII and reach ICU as UTF-8.
    if (in[i] == '%' && i + 2 < in.size() && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
      out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

// UTS 46 ToASCII with the URL Standard's flags: CheckBidi, CheckJoiners and
// nontransitional processing, without the STD3 rules. Created once; ICU's IDNA
// objects are immutable and safe to share between threads.
const icu::IDNA* url_idna() {
  // The function-local static is initialized once, even with concurrent callers. If creation fails
  // it stays nullptr, and every later domain conversion fails.
  static const icu::IDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::IDNA* made = icu::IDNA::createUTS46Instance(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        status);
    return U_SUCCESS(status) ? made : nullptr;
  }();
  return idna;
}

Result<std::string> domain_to_ascii(std::string_view domain) {
  const auto failure = [] { return validation_failure("domain-to-ASCII", "the domain cannot be converted to ASCII"); };
  const icu::IDNA* idna = url_idna();
  if (idna == nullptr) return failure();
  // Hyphen and length errors do not count: the standard's parser is not strict.
  constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                                UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  std::string result;
  icu::StringByteSink<std::string> sink(&result);
  icu::IDNAInfo info;
  UErrorCode status = U_ZERO_ERROR;
  idna->nameToASCII_UTF8(icu::StringPiece(domain.data(), static_cast<int32_t>(domain.size())), sink, info, status);
  // An empty result also fails, so a host that maps to nothing is rejected.
  if (U_FAILURE(status) || (info.getErrors() & ~kIgnored) != 0 || result.empty()) return failure();
  // Without the STD3 rules ToASCII can pass through ASCII such as '%' or controls, and this loop
  // rejects them.
  for (char ch : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(ch))) {
      return validation_failure("domain-invalid-code-point", "the domain contains a forbidden character");
    }
  }
  return result;
}

// ---- Host ----------------------------------------------------------------

Result<std::string> parse_host(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) {
      return validation_failure("IPv6-unclosed", "an IPv6 address lacks its closing ']'");
    }
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  // Non-special schemes keep the host as typed: no lowercasing or decoding, only the forbidden
  // bytes are refused, and '%' is allowed.
  if (opaque) {
    for (char ch : input) {
      if (is_forbidden_host_code_point(static_cast<unsigned char>(ch))) {
        return validation_failure("host-invalid-code-point", "the host contains a forbidden character");
      }
    }
    return std::string(input);
  }
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return ascii;
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// ---- The state machine ---------------------------------------------------

enum class State {
  SchemeStart,
  Scheme,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  PathOrAuthority,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost
};

std::string strip_input(std::string_view input) {
  size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  for (size_t i = begin; i < end; ++i) {
    if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r') out += input[i];
  }
  return out;
}

// The fragment is cut first so that a '?' inside it stays there: "/a?b#c?d" gives path "/a", query
// "b" and fragment "c?d".
void split_rest(std::string_view rest, ParsedUrl& url) {
  size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  url.path = std::string(rest);
}

}  // namespace

// Past the end c() returns kEof, and every state either returns there or rewinds into a state that
// does, so the endless loop always ends. A state that needs the current byte reread decrements p,
// because the loop increments it.
Result<ParsedUrl> parse_absolute_url(std::string_view raw) {
  const std::string in = strip_input(raw);
  ParsedUrl url;
  State state = State::SchemeStart;
  std::string buffer;
  bool at_sign_seen = false, password_token_seen = false, inside_brackets = false, special = false;
  auto c = [&](size_t at) -> int { return at < in.size() ? static_cast<unsigned char>(in[at]) : kEof; };
  auto ends_authority = [&](int ch) {
    return ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special && ch == '\\');
  };
  const auto no_scheme = [] {
    return validation_failure("missing-scheme-non-relative-URL", "the address has no scheme and there is no base URL");
  };

  for (size_t p = 0;; ++p) {
    int ch = c(p);
    switch (state) {
      case State::SchemeStart:
        if (!is_alpha(ch)) return no_scheme();
        buffer += lower(static_cast<char>(ch));
        state = State::Scheme;
        break;
      case State::Scheme:
        if (is_alpha(ch) || is_digit(ch) || ch == '+' || ch == '-' || ch == '.') {
          buffer += lower(static_cast<char>(ch));
        } else if (ch == ':') {
          url.scheme = buffer;
          buffer.clear();
          special = is_special_scheme(url.scheme);
          // file uses its own states. Other special schemes expect "//" and an authority. A
          // non-special scheme followed by '/' may have an authority, and anything else, like
          // "mailto:x", becomes an opaque path.
          if (url.scheme == "file") {
            state = State::File;
          } else if (special) {
            state = State::SpecialAuthoritySlashes;
          } else if (c(p + 1) == '/') {
            state = State::PathOrAuthority;
            ++p;
          } else {
            split_rest(std::string_view(in).substr(p + 1), url);  // opaque path
            return url;
          }
        } else {
          return no_scheme();
        }
        break;
      // Consumes "//" when present and otherwise rewinds so the byte is reread, which makes
      // missing slashes tolerated: "http:h" gets host "h".
      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (ch == '/' && c(p + 1) == '/')
          ++p;
        else
          --p;
        break;
      case State::SpecialAuthorityIgnoreSlashes:
        if (ch != '/' && ch != '\\') {
          state = State::Authority;
          --p;
        }
        break;
      case State::PathOrAuthority:
        if (ch == '/') {
          state = State::Authority;
        } else {
          split_rest(std::string_view(in).substr(p), url);
          return url;
        }
        break;
      case State::Authority:
        // Each '@' closes the credentials gathered so far, split at the first ':'. A later '@'
        // means the earlier one was part of them, so "u:p@q@h" gives username "u" and password
        // "p%40q".
        if (ch == '@') {
          if (at_sign_seen) buffer = "%40" + buffer;
          at_sign_seen = true;
          for (char b : buffer) {
            if (b == ':' && !password_token_seen)
              password_token_seen = true;
            else
              (password_token_seen ? url.password : url.username) += b;
          }
          buffer.clear();
        } else if (ends_authority(ch)) {
          if (at_sign_seen && buffer.empty()) {
            return validation_failure("host-missing", "the address has credentials but no host");
          }
          p -= buffer.size() + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += static_cast<char>(ch);
        }
        break;
      case State::Host:
        // A ':' inside brackets belongs to an IPv6 address; outside them it starts the port.
        if (ch == ':' && !inside_brackets) {
          if (buffer.empty()) return validation_failure("host-missing", "the address has a port but no host");
          auto host = parse_host(buffer, !special);
          if (!host) return std::move(host).take_error();
          url.host = *host;
          buffer.clear();
          state = State::Port;
        } else if (ends_authority(ch)) {
          if (special && buffer.empty()) return validation_failure("host-missing", "the address has no host");
          auto host = parse_host(buffer, !special);
          if (!host) return std::move(host).take_error();
          url.host = *host;
          buffer.clear();
          split_rest(std::string_view(in).substr(p), url);
          return url;
        } else {
          if (ch == '[') inside_brackets = true;
          if (ch == ']') inside_brackets = false;
          buffer += static_cast<char>(ch);
        }
        break;
      case State::Port:
        if (is_digit(ch)) {
          buffer += static_cast<char>(ch);
          // Leading zeros are not counted, so "000080" is still 80, while a sixth significant
          // digit fails at once. The buffer therefore never holds more than five significant
          // digits, which keeps stoul within range.
          if (buffer.size() > 5 && buffer.find_first_not_of('0') != std::string::npos &&
              buffer.size() - buffer.find_first_not_of('0') > 5) {
            return validation_failure("port-out-of-range", "the port is greater than 65535");
          }
        } else if (ends_authority(ch)) {
          if (!buffer.empty()) {
            unsigned long port = std::stoul(buffer);
            if (port > 65535) return validation_failure("port-out-of-range", "the port is greater than 65535");
            if (default_port(url.scheme) != port) url.port = static_cast<uint16_t>(port);
          }
          split_rest(std::string_view(in).substr(p), url);
          return url;
        } else {
          return validation_failure("port-invalid", "the port contains a character that is not a digit");
        }
        break;
      case State::File:
        // A file URL always has a host, empty by default; "file:x" gives the path "x".
        url.host = "";
        if (ch == '/' || ch == '\\') {
          state = State::FileSlash;
        } else {
          split_rest(std::string_view(in).substr(p), url);
          return url;
        }
        break;
      case State::FileSlash:
        if (ch == '/' || ch == '\\') {
          state = State::FileHost;
        } else {
          // Backs up one byte so that the single slash stays in the path: "file:/x" gives path
          // "/x".
          split_rest(std::string_view(in).substr(p - 1), url);
          return url;
        }
        break;
      case State::FileHost:
        if (ch == kEof || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
          bool drive_letter = buffer.size() == 2 && is_alpha(buffer[0]) && (buffer[1] == ':' || buffer[1] == '|');
          if (drive_letter) {  // "file://C:/x" keeps the drive in the path
            split_rest(std::string_view(in).substr(p - 2), url);
            return url;
          }
          if (!buffer.empty()) {
            auto host = parse_host(buffer, false);
            if (!host) return std::move(host).take_error();
            url.host = *host == "localhost" ? "" : *host;
          }
          split_rest(std::string_view(in).substr(p), url);
          return url;
        }
        buffer += static_cast<char>(ch);
        break;
    }
  }
}

}  // namespace pell
