#include "net/digest.hpp"

#include <openssl/evp.h>

#include <vector>

#include "base/text.hpp"
#include "platform/file_stream.hpp"

namespace launcher {

namespace {

constexpr std::size_t kReadBlock = 65536;

}  // namespace

void Sha256Stream::ContextFree::operator()(void* context) const {
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context));
}

Result<Sha256Stream> Sha256Stream::start() {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  Sha256Stream stream(context);
  if (context == nullptr || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
    return LauncherError::io("SHA-256 indisponivel");
  }
  return stream;
}

void Sha256Stream::add(std::string_view bytes) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_.get()), bytes.data(), bytes.size());
}

std::string Sha256Stream::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_.get()), digest, &length);

  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0x0f]);
  }
  return text;
}

Result<std::string> sha256_file(const std::filesystem::path& path) {
  platform::FileStream file = TRY(platform::FileStream::open_read(path));
  Sha256Stream digest = TRY(Sha256Stream::start());
  std::vector<char> buffer(kReadBlock);
  for (;;) {
    const std::size_t count = TRY(file.read(buffer.data(), buffer.size()));
    if (count == 0)
      break;
    digest.add(std::string_view(buffer.data(), count));
  }
  return digest.finish();
}

bool digest_matches(std::string_view published, std::string_view computed) {
  return equals_ascii_case_insensitive(published, computed);
}

}  // namespace launcher
