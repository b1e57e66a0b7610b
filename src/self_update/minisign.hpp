#pragma once
// Minisign public keys and signatures, and the check of a file against them.
// A signature is trusted only when its key id is the key's, its signature
// holds over the file (or, in the prehashed form, over the file's BLAKE2b-512
// digest) and its global signature holds over the signature and the trusted
// comment, so that neither the file nor the comment can be swapped.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace launcher {

using MinisignKeyId = std::array<unsigned char, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<unsigned char, 32> key{};  // Ed25519
};

enum class MinisignAlgorithm {
  Legacy,     // "Ed": the signature covers the file itself
  Prehashed,  // "ED": the signature covers the file's BLAKE2b-512 digest
};

struct MinisignSignature {
  MinisignAlgorithm algorithm = MinisignAlgorithm::Prehashed;
  MinisignKeyId key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;  // after "trusted comment: "
  std::array<unsigned char, 64> global_signature{};
};

// Standard Base64 with padding, nothing else (no blanks, no line breaks).
std::optional<std::string> decode_base64(std::string_view text);

// A public-key file ("untrusted comment: …" and the key line) or the key line alone.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);
// A signature file (".minisig"): the untrusted comment, the signature, the
// trusted comment and the global signature, one per line.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// The key id as minisign prints it: 16 upper-case hexadecimal digits.
std::string key_id_text(const MinisignKeyId& key_id);

// A legacy signature covers the file itself, which Ed25519 needs whole in
// memory; packages signed that way are refused above this size.
inline constexpr std::uint64_t kLegacySignedSizeLimit = 1024 * 1024;
LauncherError legacy_signature_too_large();

// Checks the global signature alone: whether the trusted comment is the one
// signed along with the signature, under key. Needs no file.
Result<void> verify_trusted_comment(const MinisignPublicKey& key,
                                    const MinisignSignature& signature);

// Checks file against signature and key, trusted comment included; reads the
// file in pieces for the prehashed form, whole for the legacy one (up to
// kLegacySignedSizeLimit).
Result<void> verify_minisign(const std::filesystem::path& file, const MinisignPublicKey& key,
                             const MinisignSignature& signature);

}  // namespace launcher
