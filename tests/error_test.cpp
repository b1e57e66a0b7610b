// The launcher error's text forms and the JSON string a failed command answers with.
#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "base/error.hpp"
#include "base/json/reader.hpp"
#include "core/records/local_version.hpp"
#include "platform/os_error.hpp"
#include "support/os_error_texts.hpp"

namespace launcher {
namespace {

TEST(LauncherError, EachCaseHasItsTextForm) {
  const struct {
    LauncherError error;
    std::string text;
  } cases[] = {
      {LauncherError::message("O launcher ja esta executando uma tarefa."),
       "O launcher ja esta executando uma tarefa."},
      // The system's code 2 is a missing file on both systems.
      {platform::io_error_from_errno(2), test::file_error_text(test::FileFault::Missing)},
      // A fault named the portable way reads as the system's own code for it.
      {platform::io_error_from(std::make_error_code(std::errc::permission_denied)),
       test::file_error_text(test::FileFault::ReadOnlyWritten)},
      {platform::io_error_from(std::make_error_code(std::errc::not_a_directory)),
       test::file_error_text(test::FileFault::FileOnTheWay)},
      {LauncherError::io("stream did not contain valid UTF-8"),
       "Erro de arquivo: stream did not contain valid UTF-8"},
      {LauncherError::http("operation timed out"), "Erro HTTP: operation timed out"},
      {LauncherError::json("trailing characters at line 1 column 3"),
       "Erro JSON: trailing characters at line 1 column 3"},
      {LauncherError::zip("invalid Zip archive"), "Erro ZIP: invalid Zip archive"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(error_to_json(c.error), "\"" + c.text + "\"");
  }
}

TEST(LauncherError, AReaderFaultReachesThePageWithItsPosition) {
  auto parsed = parse_local_version("{\n  \"installedVersion\": \"1\"\n}");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(error_to_json(to_launcher_error(parsed.error())),
            R"("Erro JSON: missing field `lastUpdateAt` at line 3 column 1")");
}

TEST(LauncherError, CausesWithQuotesBackslashesAndLineBreaksStayIntact) {
  const LauncherError error =
      LauncherError::message("Falha ao acessar \"C:\\Jogos\\x.json\":\nlinha 2\tfim");
  const std::string reply = error_to_json(error);
  EXPECT_EQ(reply, R"("Falha ao acessar \"C:\\Jogos\\x.json\":\nlinha 2\tfim")");
  auto back = parse_json(reply);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->as_string(), error.text());
}

// Some of the system's messages name what they are about by a placeholder
// ("%1 is not a valid Win32 application."); the error text never shows one.
// The codes are Win32 codes whose messages have them (elsewhere they are mere
// numbers, and the rule holds all the same).
TEST(OsErrorText, NoPlaceholderOfTheSystemsMessagesReachesTheText) {
  const int codes[] = {34, 107, 129, 182, 188, 191, 192, 193, 201, 216, 317};
  for (const int code : codes) {
    const std::string text = platform::os_error_text(code);
    EXPECT_TRUE(text.ends_with(" (os error " + std::to_string(code) + ")")) << text;
    for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
      EXPECT_FALSE(at + 1 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9')
          << code << ": " << text;
    }
    EXPECT_EQ(text.find("  "), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace launcher
