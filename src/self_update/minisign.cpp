#include "self_update/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/file_stream.hpp"

namespace launcher {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// The text's lines without their line ends; a final line end adds no line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r'))
      line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos)
      break;
    start = end + 1;
  }
  return lines;
}

template <std::size_t N>
std::optional<std::array<unsigned char, N>> decode_exact(std::string_view text) {
  auto bytes = decode_base64(text);
  if (!bytes || bytes->size() != N)
    return std::nullopt;
  std::array<unsigned char, N> out{};
  std::memcpy(out.data(), bytes->data(), N);
  return out;
}

LauncherError rejected(std::string reason) {
  return LauncherError::message("Assinatura do launcher recusada: " + std::move(reason));
}

bool ed25519_holds(const MinisignPublicKey& key, const unsigned char* signature,
                   const unsigned char* message, std::size_t length) {
  PkeyPtr pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  MdCtxPtr context(EVP_MD_CTX_new());
  if (!pkey || !context)
    return false;
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return false;
  return EVP_DigestVerify(context.get(), signature, 64, message, length) == 1;
}

Result<std::array<unsigned char, 64>> blake2b512_of(const std::filesystem::path& file) {
  auto stream = TRY(platform::FileStream::open_read(file));
  MdCtxPtr context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_blake2b512(), nullptr) != 1)
    return LauncherError::message("Falha ao calcular o resumo BLAKE2b do pacote.");
  std::vector<char> buffer(256 * 1024);
  while (true) {
    const std::size_t read = TRY(stream.read(buffer.data(), buffer.size()));
    if (read == 0)
      break;
    if (EVP_DigestUpdate(context.get(), buffer.data(), read) != 1)
      return LauncherError::message("Falha ao calcular o resumo BLAKE2b do pacote.");
  }
  std::array<unsigned char, 64> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != digest.size())
    return LauncherError::message("Falha ao calcular o resumo BLAKE2b do pacote.");
  return digest;
}

// The file whole, as long as it is no larger than a legacy signature may cover.
Result<std::string> small_file(const std::filesystem::path& file) {
  auto stream = TRY(platform::FileStream::open_read(file));
  std::string bytes;
  std::vector<char> buffer(64 * 1024);
  while (true) {
    const std::size_t read = TRY(stream.read(buffer.data(), buffer.size()));
    if (read == 0)
      return bytes;
    if (bytes.size() + read > kLegacySignedSizeLimit)
      return legacy_signature_too_large();
    bytes.append(buffer.data(), read);
  }
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0)
    return std::nullopt;
  std::size_t padding = 0;
  if (text.ends_with("=="))
    padding = 2;
  else if (text.ends_with('='))
    padding = 1;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    if (!is_base64_char(text[i]))
      return std::nullopt;
  }
  std::string out(text.size() / 4 * 3, '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int>(text.size()));
  if (length < 0 || static_cast<std::size_t>(length) != out.size())
    return std::nullopt;
  // EVP_DecodeBlock counts the padding as decoded zero bytes.
  out.resize(out.size() - padding);
  return out;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  const auto lines = split_lines(text);
  std::size_t index = 0;
  if (!lines.empty() && lines[0].starts_with(kUntrustedPrefix))
    index = 1;
  const auto invalid = LauncherError::message("Chave publica de atualizacao invalida.");
  if (index >= lines.size())
    return invalid;
  for (std::size_t i = index + 1; i < lines.size(); ++i) {
    if (!lines[i].empty())
      return invalid;
  }
  auto bytes = decode_exact<42>(lines[index]);
  if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return invalid;
  MinisignPublicKey key;
  std::copy_n(bytes->begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(bytes->begin() + 10, key.key.size(), key.key.begin());
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  auto lines = split_lines(text);
  while (!lines.empty() && lines.back().empty())
    lines.pop_back();
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return rejected("o arquivo de assinatura nao esta no formato minisign.");
  }
  auto signature = decode_exact<74>(lines[1]);
  auto global = decode_exact<64>(lines[3]);
  if (!signature || !global)
    return rejected("o arquivo de assinatura nao esta no formato minisign.");

  MinisignSignature out;
  const unsigned char first = (*signature)[0];
  const unsigned char second = (*signature)[1];
  if (first == 'E' && second == 'd')
    out.algorithm = MinisignAlgorithm::Legacy;
  else if (first == 'E' && second == 'D')
    out.algorithm = MinisignAlgorithm::Prehashed;
  else
    return rejected("algoritmo de assinatura desconhecido.");
  std::copy_n(signature->begin() + 2, out.key_id.size(), out.key_id.begin());
  std::copy_n(signature->begin() + 10, out.signature.size(), out.signature.begin());
  out.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  out.global_signature = *global;
  return out;
}

std::string key_id_text(const MinisignKeyId& key_id) {
  // minisign prints the id as a little-endian 64-bit number.
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (auto byte = key_id.rbegin(); byte != key_id.rend(); ++byte) {
    text.push_back(kDigits[*byte >> 4]);
    text.push_back(kDigits[*byte & 0x0F]);
  }
  return text;
}

LauncherError legacy_signature_too_large() {
  return rejected("assinatura legada (sem pre-hash) so e aceita para pacotes de ate " +
                  std::to_string(kLegacySignedSizeLimit) +
                  " bytes; o pacote deve ser assinado no formato pre-hash do minisign.");
}

Result<void> verify_trusted_comment(const MinisignPublicKey& key,
                                    const MinisignSignature& signature) {
  std::string global_message(reinterpret_cast<const char*>(signature.signature.data()),
                             signature.signature.size());
  global_message += signature.trusted_comment;
  if (!ed25519_holds(key, signature.global_signature.data(),
                     reinterpret_cast<const unsigned char*>(global_message.data()),
                     global_message.size())) {
    return rejected("o comentario confiavel nao confere com a assinatura.");
  }
  return {};
}

Result<void> verify_minisign(const std::filesystem::path& file, const MinisignPublicKey& key,
                             const MinisignSignature& signature) {
  if (signature.key_id != key.key_id) {
    return rejected("a assinatura e da chave " + key_id_text(signature.key_id) +
                    ", mas o launcher confia apenas na chave " + key_id_text(key.key_id) + ".");
  }
  bool holds = false;
  if (signature.algorithm == MinisignAlgorithm::Prehashed) {
    const auto digest = TRY(blake2b512_of(file));
    holds = ed25519_holds(key, signature.signature.data(), digest.data(), digest.size());
  } else {
    const std::string bytes = TRY(small_file(file));
    holds = ed25519_holds(key, signature.signature.data(),
                          reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }
  if (!holds)
    return rejected("a assinatura nao confere com o pacote baixado.");
  return verify_trusted_comment(key, signature);
}

}  // namespace launcher
