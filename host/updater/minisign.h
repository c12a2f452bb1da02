// Checks a minisign signature (Ed25519, as the minisign tool writes it) with
// libsodium. Both of the tool's forms verify: the legacy one, signed over the
// file itself ("Ed"), and the prehashed one, signed over its BLAKE2b-512 digest
// ("ED"). The trusted comment's own signature is checked as well.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/core/result.h"

namespace pell::updater {

struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

// The key as the build holds it: the Base64 text of a whole public-key file
// (its comment line and its key line). Fails with the reason.
Result<MinisignPublicKey> parse_public_key(std::string_view base64_key_file);

// Fails, with the reason, unless `signature` (the Base64 text of a whole
// .minisig file) is a signature of `message` by `key`; answers its trusted
// comment, whose text the same key signed.
Result<std::string> verify_signature(std::string_view message, std::string_view signature,
                                     const MinisignPublicKey& key);

}  // namespace pell::updater
