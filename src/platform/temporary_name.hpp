#pragma once
// The launcher's temporary files, ".<name>.tmp-<process>-<mark>" beside the
// file they become, and the claims that tell a killed writer's file from a
// live writer's and from everyone else's.
//
// Before a writer makes a temporary file it makes the claim,
// "writing-<process>-<mark>" in the launcher's claims folder, and holds it
// under the system's lock until its file has the final name or is gone. A
// claim that no one holds was left by a writer that is gone, whatever process
// has its number now: the number is there for a reader of the folder, never
// asked. The mark is drawn at random, so a file of the temporary form that a
// package or a player put somewhere names no claim and is never taken for the
// launcher's.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/record_lock.hpp"

namespace launcher::platform {

class TemporaryClaim {
 public:
  // A fresh temporary name beside path, claimed in the folder claims. When
  // the claim cannot be made (on a first start the folder is not there yet),
  // the name is fresh all the same and the write goes on; only a kill during
  // it then leaves a file that no sweep removes.
  static TemporaryClaim take(const std::filesystem::path& claims,
                             const std::filesystem::path& path);

  TemporaryClaim(TemporaryClaim&& other) noexcept;
  TemporaryClaim& operator=(TemporaryClaim&&) = delete;
  TemporaryClaim(const TemporaryClaim&) = delete;
  TemporaryClaim& operator=(const TemporaryClaim&) = delete;
  // Removes the claim, then lets go of it. A claim that cannot be removed is
  // held by no one from then on, and the next sweep takes it.
  ~TemporaryClaim();

  const std::filesystem::path& temporary() const { return temporary_; }

 private:
  TemporaryClaim() = default;
  std::filesystem::path temporary_;
  std::filesystem::path claim_;
  std::optional<RecordLock> lock_;
};

// The claim's file name for a temporary file's name (a file name alone);
// nothing for a name of any other form.
std::optional<std::filesystem::path> claim_of_temporary(const std::filesystem::path& name);

// Whether name (a file name alone) has the form of a claim.
bool is_claim_name(const std::filesystem::path& name);

}  // namespace launcher::platform
