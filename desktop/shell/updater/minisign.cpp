/*
 * Parses minisign public keys and verifies minisign signatures with libsodium. Both entry points
 * pass their text through unwrapFileText, which undoes an optional Base64 layer around a whole
 * file, split it with lines, and decode the Base64 lines with decodeBase64. A key yields its
 * 8-byte key id and 32-byte Ed25519 key; verification matches that id against the signature's,
 * checks the Ed25519 signature over the message or its BLAKE2b-512 hash, then checks the global
 * signature over the signature bytes plus the trusted comment before returning that comment.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace lumra::desktop::shell {
namespace {

constexpr std::size_t kAlgorithmSize = 2;
constexpr std::size_t kKeyIdSize = 8;
constexpr std::size_t kPublicKeySize = crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSignatureSize = crypto_sign_BYTES;
// A packed key is 2 algorithm bytes, 8 key-id bytes and 32 key bytes, 42 in all; a packed
// signature is 2 + 8 + 64 = 74.
constexpr std::size_t kPackedKeySize = kAlgorithmSize + kKeyIdSize + kPublicKeySize;
constexpr std::size_t kPackedSignatureSize = kAlgorithmSize + kKeyIdSize + kSignatureSize;
constexpr std::size_t kPrehashSize = crypto_generichash_blake2b_BYTES_MAX;
constexpr std::string_view kKeyAlgorithm = "Ed";
constexpr std::string_view kPlainAlgorithm = "Ed";
constexpr std::string_view kPrehashedAlgorithm = "ED";
constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

static_assert(kPrehashSize == 64, "minisign prehashes with BLAKE2b-512");

// Strips trailing carriage returns, spaces and tabs and leading spaces and tabs; newlines are left
// for the callers.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
    text = trim(text);
    // Base64 decodes to fewer bytes than its text, so a buffer of text.size() bytes is large
    // enough; it is shrunk to the decoded size afterwards.
    std::vector<std::uint8_t> out(text.size());
    std::size_t size = 0;
    const char* end = nullptr;
    // Newlines, carriage returns and spaces inside the text are skipped; end must reach the last
    // character, so trailing garbage fails instead of being ignored.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), "\n\r ", &size, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(size);
    return out;
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Empty lines are dropped, so the line indexes the callers use count only lines with
        // content.
        if (!line.empty()) out.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

// A Base64 wrapper around a whole minisign file is unwrapped; anything else is taken as the file's text.
std::string unwrapFileText(std::string_view text) {
    // A plain file is returned as is; only text that decodes to something starting with the
    // untrusted-comment prefix is unwrapped.
    if (trim(text).starts_with(kUntrustedPrefix)) return std::string(text);
    const auto decoded = decodeBase64(text);
    if (decoded && decoded->size() > kUntrustedPrefix.size() &&
        std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size())
            .starts_with(kUntrustedPrefix)) {
        return std::string(decoded->begin(), decoded->end());
    }
    return std::string(text);
}

bool ensureSodium() {
    // sodium_init returns 0 on first success and 1 when already initialised, so both mean ready;
    // it is called before every verification.
    return sodium_init() >= 0;
}

}  // namespace

Outcome<MinisignPublicKey> parseMinisignPublicKey(std::string_view text) {
    const auto fileText = unwrapFileText(text);
    const auto fileLines = lines(fileText);
    std::string_view keyLine = trim(fileText);
    // With a comment line the key is on the next non-empty line; without one the whole trimmed
    // text must be the bare key line.
    if (!fileLines.empty() && fileLines.front().starts_with(kUntrustedPrefix)) {
        if (fileLines.size() < 2)
            return Outcome<MinisignPublicKey>::failure("public key file has no key line");
        keyLine = fileLines[1];
    }
    const auto packed = decodeBase64(keyLine);
    if (!packed || packed->size() != kPackedKeySize) {
        return Outcome<MinisignPublicKey>::failure("public key is not a minisign key");
    }
    if (std::memcmp(packed->data(), kKeyAlgorithm.data(), kAlgorithmSize) != 0) {
        return Outcome<MinisignPublicKey>::failure("public key uses an unknown algorithm");
    }
    MinisignPublicKey key;
    std::copy_n(packed->begin() + kAlgorithmSize, kKeyIdSize, key.keyId.begin());
    std::copy_n(packed->begin() + kAlgorithmSize + kKeyIdSize, kPublicKeySize, key.key.begin());
    return Outcome<MinisignPublicKey>::success(key);
}

Outcome<std::string> verifyMinisign(const MinisignPublicKey& key, std::string_view signature,
                                    std::string_view message) {
    using R = Outcome<std::string>;
    if (!ensureSodium()) return R::failure("the signature library failed to start");
    const auto fileText = unwrapFileText(signature);
    const auto sigLines = lines(fileText);
    // A signature file has exactly four non-empty lines: untrusted comment, signature, trusted
    // comment, global signature.
    if (sigLines.size() != 4 || !sigLines[0].starts_with(kUntrustedPrefix) ||
        !sigLines[2].starts_with(kTrustedPrefix)) {
        return R::failure("signature is not a minisign signature");
    }
    const auto packed = decodeBase64(sigLines[1]);
    const auto globalSignature = decodeBase64(sigLines[3]);
    if (!packed || packed->size() != kPackedSignatureSize || !globalSignature ||
        globalSignature->size() != kSignatureSize) {
        return R::failure("signature is not a minisign signature");
    }
    const std::string_view algorithm(reinterpret_cast<const char*>(packed->data()), kAlgorithmSize);
    if (algorithm != kPlainAlgorithm && algorithm != kPrehashedAlgorithm)
        return R::failure("signature uses an unknown algorithm");
    // Bytes 2 to 9 of the packed signature hold the id of the key that made it, which must equal
    // this key's id.
    if (!std::equal(key.keyId.begin(), key.keyId.end(), packed->begin() + kAlgorithmSize)) {
        return R::failure("signature was made with a different key");
    }
    const std::uint8_t* sig = packed->data() + kAlgorithmSize + kKeyIdSize;

    std::array<std::uint8_t, kPrehashSize> digest{};
    const auto* signedBytes = reinterpret_cast<const std::uint8_t*>(message.data());
    std::size_t signedSize = message.size();
    // For ED the signed bytes are the 64-byte BLAKE2b-512 hash of the message, not the message
    // itself.
    if (algorithm == kPrehashedAlgorithm) {
        crypto_generichash(digest.data(), digest.size(), signedBytes, signedSize, nullptr, 0);
        signedBytes = digest.data();
        signedSize = digest.size();
    }
    if (crypto_sign_verify_detached(sig, signedBytes, signedSize, key.key.data()) != 0) {
        return R::failure("signature does not match the file");
    }

    const auto trustedComment = sigLines[2].substr(kTrustedPrefix.size());
    // The global signature covers the 64 raw signature bytes followed by the trusted comment text
    // after its prefix, so the comment is bound to this signature.
    std::vector<std::uint8_t> global(sig, sig + kSignatureSize);
    global.insert(global.end(), trustedComment.begin(), trustedComment.end());
    if (crypto_sign_verify_detached(globalSignature->data(), global.data(), global.size(), key.key.data()) !=
        0) {
        return R::failure("signature's trusted comment does not verify");
    }
    return R::success(std::string(trustedComment));
}

}  // namespace lumra::desktop::shell
