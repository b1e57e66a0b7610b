#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "client/video_settings_commands.hpp"
#include "core/launcher_state.hpp"
#include "support/invoke_tool.hpp"
#include "support/temp_dir.hpp"
#include "support/unwritten_pipe.hpp"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::invoke_call;
using test::read_file;
using test::run_invoke;
using test::TempDir;
using test::write_file;

// The reply of get_settings for the default record.
constexpr const char* kDefaultReply =
    R"({"resolution":"1920x1080","windowMode":"windowed","textureQuality":"high",)"
    R"("effectQuality":"min","brightness":50,"musicVolume":80,"effectsVolume":80,"fpsCap":60})";

// The bytes of "Config.bin" for the default record.
const std::string kDefaultConfigBin(
    "\x2F\x23\x06\x00\x02\x00\x50\x00\x50\x00\x00\x00\x32\x00\x02\x00"
    "\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00",
    30);

class VideoSettingsCommands : public ::testing::Test {
 protected:
  // With the default configuration and no client executable, the client folder is "Game".
  fs::path client() const { return base_ / "Game"; }

  TempDir base_;
  LauncherState state_{base_.path()};
};

TEST_F(VideoSettingsCommands, PageSavesAndReadsBackThroughTheCommandBridge) {
  const std::string saved =
      R"({"resolution":"1920x1080","windowMode":"windowed","textureQuality":"high",)"
      R"("effectQuality":"min","brightness":100,"musicVolume":80,"effectsVolume":80,"fpsCap":60})";
  const auto save = run_invoke(
      base_.path(),
      {invoke_call("save_settings",
                   R"({"settings":{"resolution":"1920X1080","brightness":300,"fpsCap":90}})")});
  ASSERT_TRUE(save.reply(0).answered) << save.error_output;
  EXPECT_TRUE(save.reply(0).ok);
  EXPECT_EQ(save.reply(0).json, saved);
  EXPECT_EQ(read_file(client() / "postprocess.ini"), "[Performance]\nFPSCap=60\n");

  const auto get = run_invoke(base_.path(), {"get_settings"});
  ASSERT_TRUE(get.reply(0).answered) << get.error_output;
  EXPECT_TRUE(get.reply(0).ok);
  EXPECT_EQ(get.reply(0).json, saved);
}

TEST_F(VideoSettingsCommands, SaveWithoutSettingsTouchesNothing) {
  const auto run = run_invoke(base_.path(), {invoke_call("save_settings", "{}")});
  ASSERT_TRUE(run.reply(0).answered) << run.error_output;
  EXPECT_FALSE(run.reply(0).ok);
  EXPECT_EQ(run.reply(0).json,
            "\"invalid args `settings` for command `save_settings`: "
            "command save_settings missing required key settings\"");
  EXPECT_TRUE(fs::is_empty(base_.path()));
}

TEST_F(VideoSettingsCommands, WithoutClientFilesGivesTheDefaultsAndCreatesNothingThere) {
  const Result<VideoSettings> settings = get_settings(state_);
  ASSERT_TRUE(settings) << settings.error().text();
  EXPECT_EQ(*settings, default_video_settings());
  EXPECT_TRUE(fs::is_directory(client()));
  EXPECT_TRUE(fs::is_empty(client()));
}

TEST_F(VideoSettingsCommands, ReadsTheFirstThirtyBytesOfConfigBin) {
  // Every level at 7 and fullscreen, so that a record read from the file shows.
  std::string record = kDefaultConfigBin;
  record[6] = record[8] = record[12] = 7;
  record[18] = 0;
  VideoSettings from_file = default_video_settings();
  from_file.windowMode = "fullscreen";
  from_file.brightness = from_file.musicVolume = from_file.effectsVolume = 7;

  const struct {
    const char* name;
    std::string content;
    VideoSettings expected;
  } cases[] = {
      {"29 bytes", record.substr(0, 29), default_video_settings()},
      {"30 bytes", record, from_file},
      {"31 bytes", record + "\xFF", from_file},
      {"empty", "", default_video_settings()},
  };
  for (const auto& c : cases) {
    write_file(client() / "Config.bin", c.content);
    const Result<VideoSettings> settings = get_settings(state_);
    ASSERT_TRUE(settings) << c.name << ": " << settings.error().text();
    EXPECT_EQ(*settings, c.expected) << c.name;
  }
}

TEST_F(VideoSettingsCommands, FrameCapComesFromPostprocessElseConfigDx) {
  const struct {
    std::optional<std::string> postprocess;
    std::optional<std::string> config_dx;
    std::uint32_t expected;
  } cases[] = {
      {"FPSCap=120\n", "FPSCap=60\n", 120},
      {"[Performance]\nOther=1\n", "[Performance]\nFPSCap=120\n", 120},
      {std::nullopt, "FPSCap=120\n", 120},
      {"FPSCap=fast\n", "FPSCap=120\n", 60},
      {"FPSCap=60\n", "FPSCap=120\n", 60},
      {std::nullopt, std::nullopt, 60},
  };
  for (const auto& c : cases) {
    fs::remove(client() / "postprocess.ini");
    fs::remove(client() / "config_DX.ini");
    if (c.postprocess)
      write_file(client() / "postprocess.ini", *c.postprocess);
    if (c.config_dx)
      write_file(client() / "config_DX.ini", *c.config_dx);
    const Result<VideoSettings> settings = get_settings(state_);
    ASSERT_TRUE(settings) << settings.error().text();
    EXPECT_EQ(settings->fpsCap, c.expected)
        << c.postprocess.value_or("(none)") << " / " << c.config_dx.value_or("(none)");
  }
}

TEST_F(VideoSettingsCommands, UsesTheFolderOfTheClientExecutable) {
  write_file(client() / "bin" / "vorn.exe", "");
  write_file(client() / "bin" / "postprocess.ini", "FPSCap=120\n");
  write_file(client() / "postprocess.ini", "FPSCap=60\n");
  const Result<VideoSettings> settings = get_settings(state_);
  ASSERT_TRUE(settings) << settings.error().text();
  EXPECT_EQ(settings->fpsCap, 120u);

  ASSERT_TRUE(save_settings(state_, default_video_settings()));
  EXPECT_TRUE(fs::exists(client() / "bin" / "Config.bin"));
  EXPECT_FALSE(fs::exists(client() / "Config.bin"));
}

TEST_F(VideoSettingsCommands, SaveNormalisesAndWritesEveryFile) {
  VideoSettings requested;
  requested.resolution = "1920X1080";
  requested.brightness = 300;
  requested.fpsCap = 90;
  const Result<VideoSettings> saved = save_settings(state_, requested);
  ASSERT_TRUE(saved) << saved.error().text();

  VideoSettings expected = default_video_settings();
  expected.brightness = 100;
  EXPECT_EQ(*saved, expected);

  EXPECT_EQ(read_file(client() / "launcher-video.json"),
            "{\n"
            "  \"resolution\": \"1920x1080\",\n"
            "  \"windowMode\": \"windowed\",\n"
            "  \"textureQuality\": \"high\",\n"
            "  \"effectQuality\": \"min\",\n"
            "  \"brightness\": 100,\n"
            "  \"musicVolume\": 80,\n"
            "  \"effectsVolume\": 80,\n"
            "  \"fpsCap\": 60\n"
            "}");
  std::string config_bin = kDefaultConfigBin;
  config_bin[12] = 100;
  EXPECT_EQ(read_file(client() / "Config.bin"), config_bin);
  EXPECT_EQ(read_file(client() / "postprocess.ini"), "[Performance]\nFPSCap=60\n");
  EXPECT_EQ(read_file(client() / "config_DX.ini"),
            "[Performance]\nFPSCap=60\n\n[3DAnalyze]\nForceWindowed=1\nForceSmallTexture=0\n");

  const Result<VideoSettings> read_back = get_settings(state_);
  ASSERT_TRUE(read_back) << read_back.error().text();
  EXPECT_EQ(*read_back, expected);
}

TEST_F(VideoSettingsCommands, FullscreenAndLowTexturesReachConfigBinButNotTheSmallTextureSwitch) {
  write_file(client() / "config_DX.ini",
             "; tuned by hand\r\n[3DAnalyze]\r\nForceWindowed=1\r\nForceSmallTexture=1\r\n");
  VideoSettings requested;
  requested.resolution = "2560x1440";
  requested.windowMode = "fullscreen";
  requested.textureQuality = "low";
  requested.effectQuality = "max";
  requested.musicVolume = 0;
  requested.fpsCap = 120;
  const Result<VideoSettings> saved = save_settings(state_, requested);
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(*saved, requested);

  const std::string config_bin = read_file(client() / "Config.bin");
  ASSERT_EQ(config_bin.size(), 30u);
  EXPECT_EQ(config_bin[2], 7);   // resolution code
  EXPECT_EQ(config_bin[16], 1);  // effects max
  EXPECT_EQ(config_bin[18], 0);  // windowed flag
  EXPECT_EQ(config_bin[24], 1);  // low textures
  EXPECT_EQ(read_file(client() / "config_DX.ini"),
            "; tuned by hand\n[3DAnalyze]\nForceWindowed=0\nForceSmallTexture=0\n"
            "\n[Performance]\nFPSCap=120\n");

  const Result<VideoSettings> read_back = get_settings(state_);
  ASSERT_TRUE(read_back) << read_back.error().text();
  EXPECT_EQ(*read_back, requested);
}

// The player's arrangement of the client files outlives a save: a file made
// private stays private, and a file that is a link to where it really lives
// stays a link, its target rewritten.
TEST_F(VideoSettingsCommands, SaveKeepsEachFilesPermissionsAndWritesThroughLinks) {
  const fs::path profile = base_ / "perfil";
  fs::create_directories(client());
  fs::create_directories(profile / "ini");
  const struct {
    const char* file;
    fs::path target;     // where the content lives
    fs::path link_text;  // the link in the client folder; empty: the file itself
    fs::perms mode;
  } cases[] = {
      {"config_DX.ini",
       client() / "config_DX.ini",
       {},
       fs::perms::owner_read | fs::perms::owner_write},
      {"postprocess.ini", profile / "ini" / "postprocess.ini", "../perfil/ini/postprocess.ini",
       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read},
      {"Config.bin", profile / "Config.bin", profile / "Config.bin",
       fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read},
  };
  for (const auto& c : cases) {
    write_file(c.target, c.file == std::string("Config.bin") ? kDefaultConfigBin
                                                             : "[Performance]\nFPSCap=120\n");
    fs::permissions(c.target, c.mode);
    if (!c.link_text.empty())
      fs::create_symlink(c.link_text, client() / c.file);
  }

  const auto save =
      run_invoke(base_.path(),
                 {invoke_call("save_settings", R"({"settings":{"brightness":60,"fpsCap":60}})")});
  ASSERT_TRUE(save.reply(0).ok) << save.reply(0).json << save.error_output;

  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(fs::status(c.target).permissions(), c.mode);
    if (!c.link_text.empty()) {
      ASSERT_TRUE(fs::is_symlink(client() / c.file));
      EXPECT_EQ(fs::read_symlink(client() / c.file), c.link_text);
    }
  }
  EXPECT_EQ(read_file(profile / "ini" / "postprocess.ini"), "[Performance]\nFPSCap=60\n");
  EXPECT_EQ(read_file(profile / "Config.bin")[12], 60);
  EXPECT_NE(read_file(client() / "config_DX.ini").find("FPSCap=60"), std::string::npos);
  // No temporary file is left beside a link's target.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(profile / "ini"))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"postprocess.ini"});
}

// INI files as editors on Windows save them (a byte-order mark first), and
// as a save that did not see past the mark left them (the section twice): a
// save through the page changes the value that the next read, and the
// client, take, and keeps the mark.
TEST_F(VideoSettingsCommands, ASaveChangesWhatIsReadInFilesThatBeginWithAByteOrderMark) {
  const std::string mark = "\xEF\xBB\xBF";
  const struct {
    const char* name;
    const char* file;
    std::string before;
    std::string after;
  } cases[] = {
      {"postprocess.ini with a mark", "postprocess.ini", mark + "[Performance]\r\nFPSCap=60\r\n",
       mark + "[Performance]\nFPSCap=120\n"},
      {"postprocess.ini with the section twice", "postprocess.ini",
       mark + "[Performance]\nFPSCap=60\n\n[Performance]\nFPSCap=120\n",
       mark + "[Performance]\nFPSCap=120\n\n[Performance]\nFPSCap=120\n"},
      {"config_DX.ini with a mark", "config_DX.ini",
       mark + "[3DAnalyze]\nForceWindowed=0\nForceSmallTexture=1\n",
       mark + "[3DAnalyze]\nForceWindowed=1\nForceSmallTexture=0\n\n[Performance]\nFPSCap=120\n"},
  };
  const std::string saved =
      R"({"resolution":"1920x1080","windowMode":"windowed","textureQuality":"high",)"
      R"("effectQuality":"min","brightness":50,"musicVolume":80,"effectsVolume":80,"fpsCap":120})";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(client());
    write_file(client() / c.file, c.before);
    const auto save =
        run_invoke(base_.path(), {invoke_call("save_settings", R"({"settings":{"fpsCap":120}})")});
    ASSERT_TRUE(save.reply(0).answered) << save.error_output;
    EXPECT_EQ(save.reply(0).json, saved);
    EXPECT_EQ(read_file(client() / c.file), c.after);
    const auto get = run_invoke(base_.path(), {"get_settings"});
    ASSERT_TRUE(get.reply(0).answered) << get.error_output;
    EXPECT_EQ(get.reply(0).json, saved);
  }
}

// A named pipe in the place of a settings file would keep a read waiting for
// a writer: it is no file to read, so get_settings takes the defaults for it,
// and a save stops at it with the file error where it must read it first.
// ("Config.bin" is written whole without being read: what becomes of the pipe
// is the system's rename's affair.)
TEST_F(VideoSettingsCommands, APipeInPlaceOfASettingsFileIsNeverWaitedOn) {
  const std::string refused = "\"Erro de arquivo: not a regular file\"";
  const struct {
    const char* file;
    std::optional<std::string> save_reply;
  } cases[] = {
      {"Config.bin", std::nullopt},
      {"postprocess.ini", refused},
      {"config_DX.ini", refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove_all(client());
    const test::UnwrittenPipe pipe(client() / c.file);
    const auto get = run_invoke(base_.path(), {"get_settings"});
    ASSERT_TRUE(get.reply(0).answered) << get.error_output;
    EXPECT_EQ(get.reply(0).json, kDefaultReply);
    const auto save =
        run_invoke(base_.path(), {invoke_call("save_settings", R"({"settings":{}})")});
    ASSERT_TRUE(save.reply(0).answered) << save.error_output;
    if (c.save_reply) {
      EXPECT_EQ(save.reply(0).json, *c.save_reply);
    }
    EXPECT_FALSE(pipe.was_waited_on());
  }
}

TEST_F(VideoSettingsCommands, ReadOnlyPostprocessIniStopsTheSaveAfterConfigBin) {
  write_file(client() / "postprocess.ini", "[Performance]\nFPSCap=120\n");
  fs::permissions(client() / "postprocess.ini",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  write_file(client() / "config_DX.ini", "[Performance]\nFPSCap=120\n");

  const Result<VideoSettings> saved = save_settings(state_, default_video_settings());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text(), "Erro de arquivo: Permission denied (os error 13)");
  EXPECT_TRUE(fs::exists(client() / "launcher-video.json"));
  EXPECT_EQ(read_file(client() / "Config.bin"), kDefaultConfigBin);
  EXPECT_EQ(read_file(client() / "postprocess.ini"), "[Performance]\nFPSCap=120\n");
  EXPECT_EQ(read_file(client() / "config_DX.ini"), "[Performance]\nFPSCap=120\n");
}

TEST_F(VideoSettingsCommands, ABrokenConfigurationFailsBothCommandsBeforeAnyClientFile) {
  write_file(base_ / "launcher-config.json", "{");
  const Result<VideoSettings> read = get_settings(state_);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().text().starts_with("Erro JSON: ")) << read.error().text();
  const Result<VideoSettings> saved = save_settings(state_, default_video_settings());
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().text().starts_with("Erro JSON: ")) << saved.error().text();
  EXPECT_FALSE(fs::exists(client()));
}

}  // namespace
}  // namespace launcher
