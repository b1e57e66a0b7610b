#include "install/digest.hpp"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "platform/file_stream.hpp"

namespace launcher {

namespace {

constexpr std::size_t kReadBlock = 65536;

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

Result<std::string> sha256_file(const std::filesystem::path& path) {
  FileStream file = TRY(FileStream::open_read(path));

  std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return LauncherError::io("SHA-256 indisponivel");
  }
  std::vector<char> buffer(kReadBlock);
  for (;;) {
    const std::size_t count = TRY(file.read(buffer.data(), buffer.size()));
    if (count == 0)
      break;
    EVP_DigestUpdate(context.get(), buffer.data(), count);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);

  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0x0f]);
  }
  return text;
}

bool digest_matches(std::string_view published, std::string_view computed) {
  if (published.size() != computed.size())
    return false;
  for (std::size_t i = 0; i < published.size(); ++i) {
    if (ascii_lower(published[i]) != ascii_lower(computed[i]))
      return false;
  }
  return true;
}

}  // namespace launcher
