#pragma once
// Key pairs and signatures made by Debian's minisign for the tests of the
// launcher's self-update (on Windows, made in-process in minisign's formats),
// and the small edits that forge a signature file.
#include <filesystem>
#include <string>
#include <string_view>

namespace launcher::test {

class MinisignKeyPair {
 public:
  // Generates a key pair without a password in folder, named after name.
  MinisignKeyPair(const std::filesystem::path& folder, const std::string& name);

  // The public-key file as the launcher's built-in setting holds it: Base64 of the whole file.
  std::string public_key_setting() const;
  // The 8-byte key id as the key line holds it.
  std::string key_id() const;

  // The signature file of file (prehashed, or legacy), with an optional trusted comment.
  std::string sign(const std::filesystem::path& file, bool legacy = false,
                   const std::string& trusted_comment = "") const;

 private:
  std::filesystem::path public_file_;
  std::filesystem::path secret_file_;
};

std::string base64(std::string_view bytes);
std::string unbase64(std::string_view text);

// The signature file's lines, by index (0: untrusted comment, 1: signature,
// 2: trusted comment, 3: global signature).
std::string signature_line(const std::string& minisig, std::size_t index);
std::string with_signature_line(const std::string& minisig, std::size_t index,
                                const std::string& line);

}  // namespace launcher::test
