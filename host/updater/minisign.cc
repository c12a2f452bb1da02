/*
 * Parses minisign key and signature files, each given as the Base64 of the whole file text, and
 * checks Ed25519 signatures with libsodium. file_lines decodes that outer Base64 and splits the
 * result into lines, and each line that holds binary data is decoded again with decode_base64.
 * parse_public_key takes the key id and the key from the second line. verify_signature checks the
 * key id, then the signature over the message or over its BLAKE2b digest, then the global
 * signature over the signature and the trusted comment. The comment is returned only after all
 * these checks pass.
 */
#include "minisign.h"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace pell::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// Each 4 characters decode to at most 3 bytes, and the extra 3 bytes cover an unpadded tail. CR
// and LF are skipped, and `end` must reach the end of the text, so trailing characters that are
// not Base64 fail the decode instead of being dropped.
std::optional<std::vector<uint8_t>> decode_base64(std::string_view text) {
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), "\r\n", &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// Splits on LF, removes one trailing CR from each line, then drops empty lines at the end:
// "a\r\nb\n\n" gives "a" and "b". Empty lines in the middle stay, and empty text gives no lines.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The decoded file text of a Base64 field, split into lines.
Result<std::vector<std::string>> file_lines(std::string_view base64_file, const char* what) {
  auto decoded = decode_base64(base64_file);
  if (!decoded) return make_error(std::string(what) + " is not Base64 text");
  std::string text(decoded->begin(), decoded->end());
  std::vector<std::string> lines;
  // The lines point into `text`, so each is copied into its own string before `text` goes away.
  for (auto line : split_lines(text)) lines.emplace_back(line);
  return lines;
}

// sodium_init returns 1 when it has already run, so any value of 0 or more counts as ready.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

Result<MinisignPublicKey> parse_public_key(std::string_view base64_key_file) {
  auto lines = file_lines(base64_key_file, "the update public key");
  if (!lines) return std::move(lines).take_error();
  // Exactly two lines, the comment and the key; any extra line rejects the file.
  if (lines->size() != 2 || !lines->at(0).starts_with(kUntrusted)) {
    return make_error("the update public key is not a minisign public-key file");
  }
  auto key = decode_base64(lines->at(1));
  // 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the Ed25519 key.
  if (!key || key->size() != 42 || (*key)[0] != 'E' || (*key)[1] != 'd') {
    return make_error("the update public key is not a minisign Ed25519 key");
  }
  MinisignPublicKey parsed;
  std::memcpy(parsed.key_id.data(), key->data() + 2, 8);
  std::memcpy(parsed.key.data(), key->data() + 10, 32);
  return parsed;
}

Result<std::string> verify_signature(std::string_view message, std::string_view signature,
                                     const MinisignPublicKey& key) {
  if (!sodium_ready()) return make_error("the signature library could not start");
  auto lines = file_lines(signature, "the update's signature");
  if (!lines) return std::move(lines).take_error();
  // untrusted comment, signature line, trusted comment, global signature
  if (lines->size() != 4 || !lines->at(0).starts_with(kUntrusted) || !lines->at(2).starts_with(kTrusted)) {
    return make_error("the update's signature is not a minisign signature file");
  }
  auto sig = decode_base64(lines->at(1));
  auto global = decode_base64(lines->at(3));
  // 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the signature. "Ed" marks a
  // signature over the message itself, and "ED" one over its digest.
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES || (*sig)[0] != 'E' ||
      ((*sig)[1] != 'd' && (*sig)[1] != 'D')) {
    return make_error("the update's signature is not a minisign Ed25519 signature");
  }
  // Checking the key id first gives a clearer reason than a failed signature check would.
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0) {
    return make_error("the update was signed with another key");
  }
  const uint8_t* signature_bytes = sig->data() + 10;
  bool prehashed = (*sig)[1] == 'D';
  std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
  const uint8_t* signed_bytes = reinterpret_cast<const uint8_t*>(message.data());
  size_t signed_size = message.size();
  if (prehashed) {
    // An unkeyed BLAKE2b hash at its 64-byte maximum output, so the digest takes the message's
    // place.
    crypto_generichash(digest.data(), digest.size(), signed_bytes, signed_size, nullptr, 0);
    signed_bytes = digest.data();
    signed_size = digest.size();
  }
  if (crypto_sign_verify_detached(signature_bytes, signed_bytes, signed_size, key.key.data()) != 0) {
    return make_error("the update's signature does not match the package");
  }
  // The trusted comment is signed together with the signature it follows.
  std::string_view comment = std::string_view(lines->at(2)).substr(kTrusted.size());
  // The global signature covers the 64 signature bytes followed by the comment text without its
  // prefix, so editing the comment makes this check fail.
  std::vector<uint8_t> global_message(signature_bytes, signature_bytes + crypto_sign_BYTES);
  global_message.insert(global_message.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), global_message.data(), global_message.size(), key.key.data()) !=
      0) {
    return make_error("the update signature's trusted comment does not match");
  }
  return std::string(comment);
}

}  // namespace pell::updater
