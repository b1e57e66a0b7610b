// skarnhold-demo-content: writes the sample content that skarnhold-demo-server
// serves, so that the launcher can be tried out without the real content
// server: a game manifest with a base client 1.0.0 and the patches 1.0.1 and
// 1.0.2 (real ZIP packages with their digests and sizes), a repair index for
// 1.0.2 with every file of that version, the three feeds and a launcher update
// description that announces no newer launcher.
//
//   skarnhold-demo-content FOLDER
//
// Addresses of the server itself are written as "{{origin}}" followed by the
// path; the server puts its own origin in their place when it serves them.
//
// The demo client "vorn.exe" is a shell script: started, it appends a line to
// "vorn-demo.log" in its folder and stays a few seconds, like a game would
// (VORN_DEMO_SECONDS in its environment, 5 when not set).
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "folder_argument.hpp"
#include "net/digest.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOrigin = "{{origin}}";
constexpr time_t kPackageDate = 1768478400;  // 2026-01-15 12:00 UTC

struct ClientFile {
  std::string path;
  std::string content;
  bool executable = false;
};

struct Package {
  std::string version;
  std::string url;
  std::string sha256;
  std::uint64_t size = 0;
};

const char* const kClientScript = R"sh(#!/bin/sh
# Demo client of the Skarnhold launcher: shows that it was started.
cd "$(dirname "$0")" || exit 1
echo "Vorn demo iniciado em $(date '+%Y-%m-%d %H:%M:%S') (pid $$)" >> vorn-demo.log
# A second at a time, so that nothing outlives the client when it is closed.
seconds=0
while [ "$seconds" -lt "${VORN_DEMO_SECONDS:-5}" ]; do
  sleep 1
  seconds=$((seconds + 1))
done
)sh";

// Data that does not shrink when zipped, so the packages have a real size and
// the progress bar has something to show.
std::string filler(std::uint32_t seed, std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

[[noreturn]] void fail(const std::string& what) {
  std::cerr << "skarnhold-demo-content: " << what << "\n";
  std::exit(1);
}

void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out)
    fail("cannot write " + path.string());
}

void write_zip(const fs::path& archive, const std::vector<ClientFile>& files) {
  fs::create_directories(archive.parent_path());
  fs::remove(archive);
  int error_code = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_EXCL, &error_code);
  if (zip == nullptr)
    fail("cannot create " + archive.string());
  for (const ClientFile& file : files) {
    zip_source_t* source = zip_source_buffer(zip, file.content.data(), file.content.size(), 0);
    const zip_int64_t index =
        source ? zip_file_add(zip, file.path.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      zip_source_free(source);
      zip_discard(zip);
      fail("cannot add " + file.path + " to " + archive.string());
    }
    // A Unix mode in the entry, so that unpacking keeps the client executable.
    const zip_uint32_t mode = file.executable ? 0100755 : 0100644;
    zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     mode << 16);
    // A fixed date keeps the packages and their digests the same from run to run.
    zip_file_set_mtime(zip, static_cast<zip_uint64_t>(index), kPackageDate, 0);
  }
  if (zip_close(zip) != 0) {
    const std::string message = zip_strerror(zip);
    zip_discard(zip);
    fail("cannot write " + archive.string() + ": " + message);
  }
}

std::string digest_of(const fs::path& path) {
  auto digest = launcher::sha256_file(path);
  if (digest.is_error())
    fail("cannot digest " + path.string() + ": " + digest.error().text());
  return digest.value();
}

Package publish_package(const fs::path& root, const std::string& name, const std::string& version,
                        const std::vector<ClientFile>& files) {
  const std::string relative = "game/packages/" + name + ".zip";
  const fs::path archive = root / relative;
  write_zip(archive, files);
  return {version, std::string(kOrigin) + "/" + relative, digest_of(archive),
          static_cast<std::uint64_t>(fs::file_size(archive))};
}

// One package record; its opening brace stands where the caller put it.
std::string package_json(const Package& package, const std::string& notes,
                         const std::string& indent) {
  return "{\n" + indent + "  \"version\": \"" + package.version + "\",\n" + indent +
         "  \"url\": \"" + package.url + "\",\n" + indent + "  \"sha256\": \"" + package.sha256 +
         "\",\n" + indent + "  \"size\": " + std::to_string(package.size) + ",\n" + indent +
         "  \"extractTo\": null,\n" + indent + "  \"notes\": \"" + notes + "\"\n" + indent + "}";
}

const char* const kNewsFeed = R"({
  "items": [
    {
      "id": "inverno-2026",
      "title": "Temporada de inverno aberta",
      "category": "Eventos",
      "date": "15/01/2026",
      "summary": "Neve sobre Karn, novas missoes diarias e recompensas de temporada ate o fim do mes.",
      "url": "https://www.skarnhold.com.br/noticias/temporada-de-inverno"
    },
    {
      "id": "manutencao-semanal",
      "title": "Manutencao semanal",
      "category": "Servidor",
      "summary": "Toda quarta-feira, das 06:00 as 08:00, o servidor fica fora do ar para manutencao."
    },
    {
      "id": "ruinas-do-sul",
      "name": "Novo mapa: Ruinas do Sul",
      "date": "10/01/2026",
      "description": "Explore as ruinas esquecidas ao sul de Vorn e enfrente seus guardioes.",
      "url": "https://www.skarnhold.com.br/noticias/ruinas-do-sul"
    },
    {
      "id": "boas-vindas",
      "title": "Bem-vindo ao Skarnhold",
      "summary": "Esta noticia fica fora do painel: ele mostra as tres primeiras."
    }
  ]
})";

const char* const kEventsFeed = R"({
  "items": [
    {
      "id": "double-fim-de-semana",
      "type": "double",
      "name": "Double XP",
      "days": ["sabado", "domingo"],
      "times": ["10:00 ate 12:00", "20:00 ate 22:00"]
    },
    {
      "id": "double-fim-de-semana-noite",
      "type": "double",
      "name": "Double XP noturno",
      "days": ["Sabado", "Domingo"],
      "times": ["20:00 ate 22:00", "23:00 ATE 00:00"]
    },
    {
      "id": "hit-arena",
      "type": "hit",
      "name": "Hit na Arena",
      "days": ["segunda", "quarta", "sábado"],
      "time": "21:00"
    },
    {
      "id": "teleporte-misterioso",
      "type": "teleport",
      "name": "Teleporte misterioso",
      "days": ["sexta"]
    },
    {
      "id": "recarga-premiada",
      "type": "Recarga",
      "title": "Recarga Premiada",
      "description": "Bonus de 20% em toda recarga feita no site ate domingo."
    },
    {
      "id": "portal-do-norte",
      "type": "teleport",
      "name": "Portal do Norte",
      "times": ["18:00"]
    }
  ]
})";

const char* const kBossesFeed = R"({
  "items": [
    {
      "id": "gorvath",
      "name": "Gorvath, o Devorador",
      "map": "Cavernas de Karn",
      "times": ["12:00", "18:00", "00:00"]
    },
    {
      "id": "rainha-sylra",
      "name": "Rainha Sylra",
      "description": "Floresta Sombria",
      "times": ["21:30"]
    },
    {
      "id": "colosso-de-ferro",
      "name": "Colosso de Ferro"
    },
    {
      "id": "dragao-ancestral",
      "name": "Dragao Ancestral",
      "map": "Pico do Trovao",
      "times": ["sabado 22:00"]
    }
  ]
})";

// Announces the launcher version that is current, so no launcher update is
// offered; a newer version would also need a signed package per platform.
const char* const kLauncherDescription = R"({
  "version": "0.1.5",
  "notes": "Versao atual do launcher",
  "pub_date": "2026-01-15T12:00:00Z",
  "platforms": {}
})";

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> stop = launcher::tools::refuse_other_than_one_folder(
          argc, argv,
          "usage: skarnhold-demo-content FOLDER\n"
          "Writes the demo content (a client, its patches, the feeds) into FOLDER.\n"))
    return *stop;
  const fs::path root = argv[1];
  std::error_code error;
  fs::remove_all(root / "game", error);
  fs::remove_all(root / "launcher", error);

  // The client as each version leaves it: the base, then what each patch lays over it.
  const std::vector<ClientFile> base = {
      {"vorn.exe", kClientScript, true},
      {"data/world.dat", filler(100, 256 * 1024)},
      {"leia-me.txt", "Vorn - cliente de demonstracao do Skarnhold.\n"},
      {"version.txt", "1.0.0\n"},
  };
  const std::vector<ClientFile> patch_1_0_1 = {
      {"data/world.dat", filler(101, 256 * 1024)},
      {"data/maps/norte.map", filler(102, 48 * 1024)},
      {"version.txt", "1.0.1\n"},
  };
  const std::vector<ClientFile> patch_1_0_2 = {
      {"data/maps/sul.map", filler(103, 64 * 1024)},
      {"leia-me.txt",
       "Vorn - cliente de demonstracao do Skarnhold.\nAgora com as Ruinas do Sul.\n"},
      {"version.txt", "1.0.2\n"},
  };

  const Package base_package = publish_package(root, "base-client-1.0.0", "1.0.0", base);
  const Package patch_1 = publish_package(root, "patch-1.0.1", "1.0.1", patch_1_0_1);
  const Package patch_2 = publish_package(root, "patch-1.0.2", "1.0.2", patch_1_0_2);

  // Version 1.0.2 file by file, each also published on its own for the repair.
  std::map<std::string, ClientFile> files_1_0_2;
  for (const auto* layer : {&base, &patch_1_0_1, &patch_1_0_2}) {
    for (const ClientFile& file : *layer)
      files_1_0_2[file.path] = file;
  }
  std::string repair_files;
  for (const auto& [path, file] : files_1_0_2) {
    const std::string relative = "game/repair/1.0.2/files/" + path;
    write_file(root / relative, file.content);
    if (file.executable)
      fs::permissions(root / relative,
                      fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                      fs::perm_options::add);
    if (!repair_files.empty())
      repair_files += ",\n";
    repair_files += "    {\n      \"path\": \"" + path + "\",\n      \"sha256\": \"" +
                    digest_of(root / relative) +
                    "\",\n      \"size\": " + std::to_string(file.content.size()) +
                    ",\n      \"url\": \"" + std::string(kOrigin) + "/" + relative + "\"\n    }";
  }
  write_file(root / "game/repair/1.0.2/index.json",
             "{\n  \"schemaVersion\": 1,\n  \"gameVersion\": \"1.0.2\",\n  \"files\": [\n" +
                 repair_files + "\n  ]\n}\n");

  const std::string manifest =
      "{\n  \"schemaVersion\": 1,\n  \"gameVersion\": \"1.0.2\",\n"
      "  \"minimumLauncherVersion\": \"0.1.0\",\n  \"baseClient\": " +
      package_json(base_package, "Cliente completo", "  ") + ",\n  \"patches\": [\n    " +
      package_json(patch_1, "Mundo renovado e mapa do norte", "    ") + ",\n    " +
      package_json(patch_2, "Ruinas do Sul", "    ") +
      "\n  ],\n  \"repairIndex\": {\n    \"url\": \"" + std::string(kOrigin) +
      "/game/repair/1.0.2/index.json\",\n    \"sha256\": null\n  }\n}\n";
  write_file(root / "game/manifest.json", manifest);

  write_file(root / "game/content/news.json", kNewsFeed);
  write_file(root / "game/content/events.json", kEventsFeed);
  write_file(root / "game/content/bosses.json", kBossesFeed);
  write_file(root / "launcher/latest.json", kLauncherDescription);

  std::printf("demo content written to %s\n", root.string().c_str());
  return 0;
}
