#include "support/minisign_keys.hpp"

#include <openssl/evp.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "support/temp_dir.hpp"

namespace launcher::test {
namespace {

void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1 </dev/null").c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}

std::string quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

}  // namespace

MinisignKeyPair::MinisignKeyPair(const std::filesystem::path& folder, const std::string& name)
    : public_file_(folder / (name + ".pub")), secret_file_(folder / (name + ".key")) {
  run("minisign -G -W -p " + quoted(public_file_) + " -s " + quoted(secret_file_));
}

std::string MinisignKeyPair::public_key_setting() const {
  return base64(read_file(public_file_));
}

std::string MinisignKeyPair::key_id() const {
  return unbase64(lines_of(read_file(public_file_)).at(1)).substr(2, 8);
}

std::string MinisignKeyPair::sign(const std::filesystem::path& file, bool legacy,
                                  const std::string& trusted_comment) const {
  std::filesystem::path signature = file;
  signature += ".minisig";
  run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(secret_file_) + " -m " +
      quoted(file) + " -x " + quoted(signature) +
      (trusted_comment.empty() ? "" : " -t '" + trusted_comment + "'"));
  std::string text = read_file(signature);
  std::filesystem::remove(signature);
  return text;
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
