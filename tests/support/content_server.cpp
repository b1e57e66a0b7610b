#include "support/content_server.hpp"

#include <openssl/evp.h>

#include <stdexcept>

#include "base/json/writer.hpp"
#include "core/paths.hpp"
#include "core/records/launcher_config.hpp"
#include "support/zip_builder.hpp"

namespace launcher::test {

std::string sha256_hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("sha256 failed");
  }
  static const char* hex = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(hex[digest[i] >> 4]);
    text.push_back(hex[digest[i] & 15]);
  }
  return text;
}

ContentServer::ContentServer() {
  http_.serve_folder("/files", files_.path());
}

PackageRef ContentServer::publish_package(const std::string& name, const std::string& version,
                                          const FileTree& files) {
  ZipBuilder zip;
  for (const auto& [path, content] : files)
    zip.file(path, content);
  return publish_package(name, version, zip);
}

PackageRef ContentServer::publish_package(const std::string& name, const std::string& version,
                                          const ZipBuilder& zip) {
  const std::string bytes = zip.bytes();
  write_file(files_ / (name + ".zip"), bytes);
  PackageRef package;
  package.version = version;
  package.url = http_.url("/files/" + name + ".zip");
  package.sha256 = sha256_hex(bytes);
  package.size = bytes.size();
  return package;
}

std::string ContentServer::publish_file(const std::string& path, const std::string& content) {
  write_file(files_ / path, content);
  return http_.url("/files/" + path);
}

std::string ContentServer::package_json(const PackageRef& package) {
  std::string text = "{\"version\":" + json::quote(package.version) +
                     ",\"url\":" + json::quote(package.url) +
                     ",\"sha256\":" + json::quote(package.sha256);
  if (package.size.has_value())
    text += ",\"size\":" + std::to_string(*package.size);
  return text + "}";
}

void ContentServer::publish_manifest(const PackageRef& base_client,
                                     const std::vector<PackageRef>& patches,
                                     const std::string& repair_index_url,
                                     const std::string& game_version) {
  std::string text = "{\"schemaVersion\":1,\"gameVersion\":" +
                     json::quote(game_version.empty() ? base_client.version : game_version) +
                     ",\"baseClient\":" + package_json(base_client) + ",\"patches\":[";
  for (std::size_t i = 0; i < patches.size(); ++i) {
    if (i > 0)
      text += ",";
    text += package_json(patches[i]);
  }
  text += "]";
  if (!repair_index_url.empty()) {
    text += ",\"repairIndex\":{\"url\":" + json::quote(repair_index_url) + ",\"sha256\":\"\"}";
  }
  text += "}";
  http_.route("/game/manifest.json", HttpResponse::json(text));
}

void ContentServer::write_launcher_config(const std::filesystem::path& base,
                                          std::uint64_t timeout_ms) const {
  LauncherConfig config = default_launcher_config();
  config.manifestUrl = manifest_url();
  config.contentUrls = {http_.url("/game/content/news.json"),
                        http_.url("/game/content/events.json"),
                        http_.url("/game/content/bosses.json")};
  config.requestTimeoutMs = timeout_ms;
  write_file(config_file(base), launcher_config_file_text(config));
}

}  // namespace launcher::test
