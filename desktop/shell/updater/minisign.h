#pragma once
// Minisign signatures: Ed25519 over the file (algorithm "Ed") or over its BLAKE2b-512 hash (algorithm "ED"),
// plus the global signature over the signature and its trusted comment. Verified with libsodium.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lumra/outcome.h"

namespace lumra::desktop::shell {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> keyId{};
    std::array<std::uint8_t, 32> key{};
};

// Accepts the key line (Base64 of 42 bytes), the text of a .pub file, or that text in Base64.
Outcome<MinisignPublicKey> parseMinisignPublicKey(std::string_view text);

// Checks `signature` (the text of a .minisig file, or that text in Base64) for `message`. When it verifies,
// the trusted comment (signed together with the signature); else why not.
Outcome<std::string> verifyMinisign(const MinisignPublicKey& key, std::string_view signature,
                                    std::string_view message);

}  // namespace lumra::desktop::shell
