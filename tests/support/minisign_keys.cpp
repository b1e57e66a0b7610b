#include "support/minisign_keys.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "support/temp_dir.hpp"

namespace launcher::test {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

#ifdef _WIN32
// Windows has no minisign: the keys and signatures are made here, in its
// formats. The secret-key file holds the raw Ed25519 private key.

using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

std::string ed25519_sign(const EVP_PKEY* key, std::string_view message) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  std::string signature(64, '\0');
  std::size_t length = signature.size();
  if (!context ||
      EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, const_cast<EVP_PKEY*>(key)) !=
          1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
    throw std::runtime_error("Ed25519 signing failed");
  return signature;
}

std::string blake2b512(std::string_view bytes) {
  std::string digest(EVP_MAX_MD_SIZE, '\0');
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()),
                 &length, EVP_blake2b512(), nullptr) != 1)
    throw std::runtime_error("BLAKE2b-512 failed");
  digest.resize(length);
  return digest;
}

std::string hex_upper_reversed(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  for (auto at = bytes.rbegin(); at != bytes.rend(); ++at) {
    text.push_back(digits[static_cast<unsigned char>(*at) >> 4]);
    text.push_back(digits[static_cast<unsigned char>(*at) & 15]);
  }
  return text;
}
#else
void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1 </dev/null").c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}

std::string quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}
#endif

}  // namespace

MinisignKeyPair::MinisignKeyPair(const std::filesystem::path& folder, const std::string& name)
    : public_file_(folder / (name + ".pub")), secret_file_(folder / (name + ".key")) {
#ifdef _WIN32
  Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free);
  std::string secret(32, '\0'), public_key(32, '\0'), id(8, '\0');
  std::size_t secret_length = secret.size(), public_length = public_key.size();
  if (!key ||
      EVP_PKEY_get_raw_private_key(key.get(), reinterpret_cast<unsigned char*>(secret.data()),
                                   &secret_length) != 1 ||
      EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(public_key.data()),
                                  &public_length) != 1 ||
      RAND_bytes(reinterpret_cast<unsigned char*>(id.data()), static_cast<int>(id.size())) != 1)
    throw std::runtime_error("Ed25519 key generation failed");
  write_file(secret_file_, secret);
  write_file(public_file_, "untrusted comment: minisign public key " + hex_upper_reversed(id) +
                               "\n" + base64("Ed" + id + public_key) + "\n");
#else
  run("minisign -G -W -p " + quoted(public_file_) + " -s " + quoted(secret_file_));
#endif
}

std::string MinisignKeyPair::public_key_setting() const {
  return base64(read_file(public_file_));
}

std::string MinisignKeyPair::key_id() const {
  return unbase64(lines_of(read_file(public_file_)).at(1)).substr(2, 8);
}

std::string MinisignKeyPair::sign(const std::filesystem::path& file, bool legacy,
                                  const std::string& trusted_comment) const {
#ifdef _WIN32
  const std::string secret = read_file(secret_file_);
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                        reinterpret_cast<const unsigned char*>(secret.data()),
                                        secret.size()),
           EVP_PKEY_free);
  if (!key)
    throw std::runtime_error("unreadable secret key");
  const std::string content = read_file(file);
  const std::string signature = ed25519_sign(key.get(), legacy ? content : blake2b512(content));
  // minisign's own comment when none is given.
  const std::string comment =
      trusted_comment.empty()
          ? "timestamp:1767225600\tfile:" + file.filename().string() + (legacy ? "" : "\thashed")
          : trusted_comment;
  return "untrusted comment: signature from minisign secret key\n" +
         base64(std::string(legacy ? "Ed" : "ED") + key_id() + signature) +
         "\ntrusted comment: " + comment + "\n" +
         base64(ed25519_sign(key.get(), signature + comment)) + "\n";
#else
  std::filesystem::path signature = file;
  signature += ".minisig";
  run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(secret_file_) + " -m " +
      quoted(file) + " -x " + quoted(signature) +
      (trusted_comment.empty() ? "" : " -t '" + trusted_comment + "'"));
  std::string text = read_file(signature);
  std::filesystem::remove(signature);
  return text;
#endif
}

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string unbase64(std::string_view text) {
  std::string out(3 * text.size() / 4 + 3, '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int>(text.size()));
  if (length < 0)
    throw std::runtime_error("not Base64");
  std::size_t size = static_cast<std::size_t>(length);
  if (text.ends_with("=="))
    size -= 2;
  else if (text.ends_with('='))
    size -= 1;
  out.resize(size);
  return out;
}

std::string signature_line(const std::string& minisig, std::size_t index) {
  return lines_of(minisig).at(index);
}

std::string with_signature_line(const std::string& minisig, std::size_t index,
                                const std::string& line) {
  auto lines = lines_of(minisig);
  lines.at(index) = line;
  std::string text;
  for (const auto& each : lines)
    text += each + "\n";
  return text;
}

}  // namespace launcher::test
