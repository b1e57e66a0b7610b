// Signatures of launcher packages come from the server next to the package.
// Reading must take any text; and whatever is read, the check holds only for
// the signature the key's owner made, whatever else changes around it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "self_update/minisign.hpp"

namespace {

namespace fs = std::filesystem;
using namespace launcher;

void check(bool condition) {
  if (!condition)
    std::abort();
}

// A key pair made once with minisign for these targets; only the public half
// is kept. Both signatures below are its owner's, over kPackage.
constexpr std::string_view kPublicKey =
    "untrusted comment: minisign public key 7E27E93A812BC81\n"
    "RWSBvBKok37iB1HUGxoj6N+rkaEet5J2CkTHxhSgyL4wqhBibH3j0XIH\n";
constexpr std::string_view kPackage = "skarnhold launcher 0.1.6\n";
constexpr std::string_view kPrehashedSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RUSBvBKok37iB8yIGEShnDdYAHPJLBG328jWYkVKg0+moYADJmzF2eqOz2RlMjiJpb0+stHqPszV9RwqrcE2N7w0ezOKP6"
    "3uRQw=\n"
    "trusted comment: timestamp:1700000000 file:package.bin\n"
    "DDVlJASljjIFgPAkysYc6Qu7HyezmuVkTQdUlj3tQyIR5bLoJu2vPMILqDLCnrJBStGp1NlLSUvIIsLvX292Dw==\n";
constexpr std::string_view kLegacySignature =
    "untrusted comment: signature from minisign secret key\n"
    "RWSBvBKok37iB0vsSBVIEbouks8MuEF40UyE65XK+UL1OzY0aIRr4WK+zf9aqJbr4kxKNQGkiE60YtJaWBy4e2FRdEJd5W"
    "rbRQw=\n"
    "trusted comment: legacy\n"
    "6K3lMCBLgVOaiVga/iZBbTVqLV53tmF64lCselnNdrVIrwMaYQo7iZ15vdMeyZRIyFpFY2q+bvjy+BjMKTS8Aw==\n";

struct Fixture {
  MinisignPublicKey key;
  MinisignSignature prehashed, legacy;
  fs::path package = fs::temp_directory_path() / ("minisign-fuzz-" + std::to_string(::getpid()));

  Fixture() {
    key = parse_minisign_public_key(kPublicKey).value();
    prehashed = parse_minisign_signature(kPrehashedSignature).value();
    legacy = parse_minisign_signature(kLegacySignature).value();
    std::ofstream(package, std::ios::binary) << kPackage;
    check(verify_minisign(package, key, prehashed).has_value());
    check(verify_minisign(package, key, legacy).has_value());
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove(package, ignored);
  }
};

bool same_signed_part(const MinisignSignature& a, const MinisignSignature& b) {
  return a.algorithm == b.algorithm && a.key_id == b.key_id && a.signature == b.signature &&
         a.trusted_comment == b.trusted_comment && a.global_signature == b.global_signature;
}

std::string encode_base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size())
      group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size())
      group |= static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[(group >> 18) & 63];
    out += kDigits[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Fixture fixture;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto bytes = decode_base64(text)) {
    // Unused bits of the last digit may be set; the bytes are what count.
    const std::string spelled = encode_base64(*bytes);
    check(spelled.size() == text.size());
    check(decode_base64(spelled) == bytes);
  }
  (void)parse_minisign_public_key(text);

  const auto signature = parse_minisign_signature(text);
  if (!signature.has_value())
    return 0;
  const Result<void> verified = verify_minisign(fixture.package, fixture.key, signature.value());
  if (verified.has_value()) {
    check(same_signed_part(signature.value(), fixture.prehashed) ||
          same_signed_part(signature.value(), fixture.legacy));
  }
  return 0;
}
