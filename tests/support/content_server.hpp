#pragma once
// A content server for command tests: real ZIP packages, a manifest, a repair
// index and single files, served over loopback by HttpTestServer.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/records/game_manifest.hpp"
#include "support/http_test_server.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace launcher::test {

using FileTree = std::map<std::string, std::string>;  // relative path -> content

class ContentServer {
 public:
  ContentServer();

  HttpTestServer& http() { return http_; }
  std::string url(std::string_view path) const { return http_.url(path); }
  std::string manifest_url() const { return http_.url("/game/manifest.json"); }

  // Builds a ZIP of files, publishes it as /files/{name}.zip and describes it.
  PackageRef publish_package(const std::string& name, const std::string& version,
                             const FileTree& files);
  // The same for an archive built by the caller (its entries in its order).
  PackageRef publish_package(const std::string& name, const std::string& version,
                             const ZipBuilder& zip);
  // Publishes one file as /files/{path}; gives its address.
  std::string publish_file(const std::string& path, const std::string& content);

  void publish_manifest(const PackageRef& base_client, const std::vector<PackageRef>& patches,
                        const std::string& repair_index_url = "",
                        const std::string& game_version = "");

  // "launcher-config.json" in base with the manifest address of this server.
  void write_launcher_config(const std::filesystem::path& base,
                             std::uint64_t timeout_ms = 10000) const;

  static std::string package_json(const PackageRef& package);
  // Where a published file lies on disk ("base.zip", "data/a.pak").
  std::filesystem::path published(const std::string& relative) const { return files_ / relative; }

 private:
  TempDir files_;
  HttpTestServer http_;
};

// Lower-case hexadecimal SHA-256 of data.
std::string sha256_hex(std::string_view data);

}  // namespace launcher::test
