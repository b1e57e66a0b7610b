#include "platform/temporary_name.hpp"

#include <chrono>
#include <random>
#include <string>
#include <utility>

#include "platform/folder_tree.hpp"
#include "platform/process_presence.hpp"

namespace launcher::platform {
namespace {

using Char = std::filesystem::path::value_type;
using Text = std::basic_string_view<Char>;

constexpr std::string_view kClaimPrefix = "writing-";

// Takes the decimal number off the end of text; false when there are no
// digits or the number does not fit.
bool number_before(Text& text) {
  std::size_t start = text.size();
  while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9')
    --start;
  if (start == text.size() || text.size() - start > 19)
    return false;
  text = text.substr(0, start);
  return true;
}

bool drop_suffix(Text& text, std::string_view suffix) {
  if (text.size() < suffix.size())
    return false;
  const Text end = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (end[i] != static_cast<Char>(suffix[i]))
      return false;
  }
  text = text.substr(0, text.size() - suffix.size());
  return true;
}

// Takes "<number>-<number>" off the end of text and gives it; nothing when
// text does not end so.
std::optional<Text> mark_at_end(Text& text) {
  const std::size_t size = text.size();
  Text rest = text;
  if (!number_before(rest) || !drop_suffix(rest, "-") || !number_before(rest))
    return std::nullopt;
  text = rest;
  return Text(text.data() + rest.size(), size - rest.size());
}

// The writer's process number, then a number no one can foresee: drawn from
// the system's random source, so that no file put beside the launcher's ahead
// of time can name a claim it will make.
std::string fresh_mark() {
  thread_local std::mt19937_64 draw = [] {
    std::random_device system;
    std::seed_seq seed{
        system(), system(), system(), system(),
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
    return std::mt19937_64(seed);
  }();
  return std::to_string(own_process_id()) + "-" + std::to_string(draw() >> 2);
}

}  // namespace

TemporaryClaim TemporaryClaim::take(const std::filesystem::path& claims,
                                    const std::filesystem::path& path) {
  TemporaryClaim claim;
  // A mark whose claim file was there already, or was taken by a sweep the
  // moment it was made, is another's: a file under that mark could be taken
  // with the claim.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string mark = fresh_mark();
    std::filesystem::path name(".");
    name += path.filename();
    name += ".tmp-" + mark;
    claim.temporary_ = path.parent_path() / name;
    claim.claim_ = claims / (std::string(kClaimPrefix) + mark);
    Result<std::optional<RecordLock>> lock = RecordLock::take_new(claim.claim_);
    if (lock.is_error())
      break;
    if (lock.value()) {
      claim.lock_.emplace(std::move(*lock.value()));
      break;
    }
  }
  return claim;
}

TemporaryClaim::TemporaryClaim(TemporaryClaim&& other) noexcept
    : temporary_(std::move(other.temporary_)),
      claim_(std::move(other.claim_)),
      lock_(std::move(other.lock_)) {
  other.lock_.reset();
}

TemporaryClaim::~TemporaryClaim() {
  // Removed while still held, so that no sweep takes it before its name is
  // gone. Failing that, the next sweep removes it as a claim of no one.
  if (lock_)
    (void)remove_entry(claim_);
}

std::optional<std::filesystem::path> claim_of_temporary(const std::filesystem::path& name) {
  Text text = name.native();
  const std::optional<Text> mark = mark_at_end(text);
  // "." and at least one character of the file's own name before ".tmp-".
  if (!mark || !drop_suffix(text, ".tmp-") || text.size() < 2 || text[0] != '.')
    return std::nullopt;
  std::filesystem::path claim(kClaimPrefix);
  claim += std::filesystem::path::string_type(*mark);
  return claim;
}

bool is_claim_name(const std::filesystem::path& name) {
  Text text = name.native();
  return mark_at_end(text) && text.size() == kClaimPrefix.size() && drop_suffix(text, kClaimPrefix);
}

}  // namespace launcher::platform
