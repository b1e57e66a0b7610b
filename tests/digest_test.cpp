#include "net/digest.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "install/digests_ahead.hpp"
#include "net/digest_beside.hpp"
#include "support/os_error_texts.hpp"
#include "support/temp_dir.hpp"

namespace launcher {
namespace {

using test::TempDir;

// Content byte i is i * 7 mod 251, so a block boundary never falls on a repeat.
std::string patterned(std::size_t size) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    content[i] = static_cast<char>((i * 7) % 251);
  return content;
}

TEST(Sha256File, DigestsFilesAroundTheReadBlockSize) {
  struct Case {
    std::size_t size;
    const char* digest;
  };
  // Worked out once with sha256sum over the same content.
  const Case cases[] = {
      {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {65536, "de3f3404598736bd6abece44ed40b347febf99becf1a476f0d18fdc9a32a6166"},
      {65537, "4777864940199a04146ef4ed977bc01fa6e98ddb60eed9c1d44eb2e3da0404ad"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const auto path = dir / ("f" + std::to_string(c.size));
    test::write_file(path, patterned(c.size));
    const auto digest = sha256_file(path);
    ASSERT_TRUE(digest.has_value()) << digest.error().text();
    EXPECT_EQ(*digest, c.digest) << c.size << " bytes";
  }
}

TEST(Sha256Stream, PiecesGiveTheDigestOfTheWholeFile) {
  // Pieces that split the content anywhere, as a download hands them over;
  // digested in place and on a thread of their own.
  const std::string content = patterned(200000);
  TempDir dir;
  test::write_file(dir / "whole", content);
  const auto expected = sha256_file(dir / "whole");
  ASSERT_TRUE(expected.has_value());
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{63}, std::size_t{65536}, std::size_t{65537}, content.size()}) {
    auto stream = Sha256Stream::start();
    ASSERT_TRUE(stream.has_value());
    for (std::size_t at = 0; at < content.size(); at += piece)
      stream->add(std::string_view(content).substr(at, piece));
    EXPECT_EQ(stream->finish(), *expected) << "pieces of " << piece;

    // Filled again in whatever buffer comes back, as the download does: a
    // buffer given back still queued, or not emptied, spoils the digest.
    auto beside = DigestBeside::start();
    ASSERT_TRUE(beside.has_value());
    std::string buffer;
    for (std::size_t at = 0; at < content.size(); at += piece) {
      buffer.append(std::string_view(content).substr(at, piece));
      buffer = (*beside)->hand_over(std::move(buffer));
    }
    EXPECT_EQ((*beside)->finish(), *expected) << "pieces of " << piece << ", beside";
  }
}

TEST(Sha256File, MissingFileIsAFileError) {
  TempDir dir;
  const auto digest = sha256_file(dir / "absent.zip");
  ASSERT_TRUE(digest.is_error());
  EXPECT_EQ(digest.error().text(), test::file_error_text(test::FileFault::Missing));
}

TEST(DigestMatches, FoldsOnlyAsciiLetterCaseAndTrimsNothing) {
  const std::string computed = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  std::string upper = computed;
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(digest_matches(computed, computed));
  EXPECT_TRUE(digest_matches(upper, computed));
  EXPECT_FALSE(digest_matches(computed + " ", computed));
  EXPECT_FALSE(digest_matches(" " + computed, computed));
  EXPECT_FALSE(digest_matches(computed.substr(1), computed));
  EXPECT_FALSE(digest_matches("", computed));
  std::string flipped = computed;
  flipped.back() = '4';
  EXPECT_FALSE(digest_matches(flipped, computed));
}

// The workers run at most `ahead` files past the owner and keep only those
// outcomes, so a list longer than that must still give every file its own.
TEST(DigestsAhead, EveryFileGetsItsOwnOutcomeInListOrder) {
  TempDir dir;
  constexpr std::size_t kFiles = 40;
  std::vector<std::filesystem::path> files;
  for (std::size_t i = 0; i < kFiles; ++i) {
    files.push_back(dir.path() / ("f" + std::to_string(i)));
    if (i % 3 != 1)  // every third file is missing
      test::write_file(files.back(), patterned(i * 100));
  }
  std::filesystem::create_directory(files[7]);  // unreadable: an error of its own
  const std::size_t aheads[] = {1, 3, kFiles, 4096};
  for (std::size_t ahead : aheads) {
    SCOPED_TRACE(ahead);
    DigestsAhead digests(
        kFiles, [&files](std::size_t i) { return files[i]; }, ahead);
    for (std::size_t i = 0; i < kFiles; ++i) {
      SCOPED_TRACE(i);
      auto outcome = digests.take(i);
      if (i == 7) {
        EXPECT_TRUE(outcome.is_error());
      } else if (i % 3 == 1) {
        ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
        EXPECT_FALSE(outcome.value().has_value());
      } else {
        ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
        EXPECT_EQ(outcome.value(), sha256_file(files[i]).value());
      }
    }
  }
}

// A repair index may list millions of files: the workers stop at the window
// past the owner, whatever the length of the list, until the owner takes one.
TEST(DigestsAhead, WorkersWaitAtTheWindowWhileTheOwnerTakesNothing) {
  TempDir dir;
  constexpr std::size_t kFiles = 3 * kDigestsAhead;
  std::mutex mutex;
  std::condition_variable asked;
  std::size_t calls = 0;
  std::size_t furthest = 0;
  // Files that do not exist: each digest is a quick "not there".
  DigestsAhead digests(kFiles, [&](std::size_t i) {
    std::lock_guard lock(mutex);
    ++calls;
    furthest = std::max(furthest, i);
    asked.notify_all();
    return dir.path() / ("missing" + std::to_string(i));
  });
  {
    std::unique_lock lock(mutex);
    // With a single core there are no workers, and nothing is asked ahead.
    asked.wait_for(lock, std::chrono::seconds(10), [&] { return calls >= kDigestsAhead; });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  {
    std::lock_guard lock(mutex);
    EXPECT_LE(calls, kDigestsAhead);
    EXPECT_LT(furthest, kDigestsAhead);
  }
  auto first = digests.take(0);
  ASSERT_TRUE(first.has_value()) << first.error().text();
  EXPECT_FALSE(first.value().has_value());
}

}  // namespace
}  // namespace launcher
